/*
 * Draws a model download's track, its eased fill and, beneath them, the percentage and time
 * remaining, all in one paintEvent under one opacity. setProgress clamps the value, retargets the
 * 300 ms linear fill animation and calls refresh, which rereads the estimate from ModelDownloads.
 * Each animation frame repaints the widget. The percentage text follows the stored progress at
 * once, while the fill slides behind it.
 */
#include "DownloadProgressBar.h"

#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "ModelDownloads.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBarHeight = 4;
constexpr int kSpacing = 6;

double clampedProgress(double progress)
{
    // NaN and infinities become 0; 1.3 becomes 1 and -0.2 becomes 0.
    return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

} // namespace

DownloadProgressBar::DownloadProgressBar(const QString &modelIdentifier, double progress, ModelDownloads &downloads,
                                         QWidget *parent)
    : QWidget(parent)
    , m_model(modelIdentifier)
    , m_progress(clampedProgress(progress))
    , m_downloads(downloads)
    , m_fill(new EasedAnimation(300, QEasingCurve::Linear, m_progress, this))
{
    setObjectName(QStringLiteral("downloadProgress.") + modelIdentifier);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // qOverload picks update() without arguments, since QWidget::update is overloaded.
    connect(m_fill, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QString DownloadProgressBar::percentage(double progress)
{
    // Truncating means 0.999 shows "99%"; "100%" appears only at full progress.
    return QString::number(static_cast<int>(std::trunc(clampedProgress(progress) * 100))) + QLatin1Char('%');
}

QFont DownloadProgressBar::percentageFont() const
{
    return DesignSystem::monospacedSystemFont(10, QFont::Medium);
}

QFont DownloadProgressBar::timeFont() const
{
    return DesignSystem::systemFont(10);
}

QSize DownloadProgressBar::sizeHint() const
{
    const qreal text = std::max(QFontMetricsF(percentageFont()).height(), QFontMetricsF(timeFont()).height());
    // Height is the 4 px bar, 6 px of spacing and the taller text line, rounded up. The 200 width
    // is only a hint, since the bar expands.
    return QSize(200, kBarHeight + kSpacing + int(std::ceil(text)));
}

QSize DownloadProgressBar::minimumSizeHint() const
{
    // The bar may shrink to any width but never below its full height.
    return QSize(0, sizeHint().height());
}

void DownloadProgressBar::setProgress(double progress)
{
    m_progress = clampedProgress(progress);
    m_fill->setTarget(m_progress);
    refresh();
}

void DownloadProgressBar::refresh()
{
    m_timeRemaining = m_downloads.estimatedTimeRemaining(m_model).value_or(QString());
    update();
}

void DownloadProgressBar::setOpacity(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

QRectF DownloadProgressBar::trackRect() const
{
    return QRectF(0, 0, width(), kBarHeight);
}

double DownloadProgressBar::fillWidth() const
{
    const double w = trackRect().width();
    // The animated fraction is kept within the track, from 0 to its full width.
    return std::max(0.0, std::min(w, w * m_fill->value()));
}

void DownloadProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything painted after this shares the opacity, so setOpacity fades the whole widget
    // together.
    painter.setOpacity(m_opacity);
    const QRectF track = trackRect();
    painter.fillPath(DesignSystem::continuousRoundedRect(track, 3),
                     DesignSystem::withAlpha(DesignSystem::color(DesignSystem::NamedColor::gray, this), 0.2));
    // No fill is drawn at zero width.
    if (const double w = fillWidth(); w > 0) {
        QRectF fill = track;
        fill.setWidth(w);
        painter.fillPath(DesignSystem::continuousRoundedRect(fill, 3), DesignSystem::accent(palette()));
    }
    // The percentage on the left, the time remaining on the right.
    const QRectF row(0, kBarHeight + kSpacing, width(), height() - kBarHeight - kSpacing);
    painter.setPen(DesignSystem::secondaryLabel(palette()));
    painter.setFont(percentageFont());
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, percentageText());
    // With no estimate, the right side stays blank.
    if (!m_timeRemaining.isEmpty()) {
        painter.setFont(timeFont());
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, m_timeRemaining);
    }
}
