#include "DownloadProgressBar.h"

#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "Controls/StyledLabel.h"
#include "ModelDownloads.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBarHeight = 4;

double clampedProgress(double progress)
{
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
    using namespace DesignSystem;
    setObjectName(QStringLiteral("downloadProgress.") + modelIdentifier);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addSpacing(kBarHeight); // the bar is painted here
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_percentage = new StyledLabel(QString(), monospacedSystemFont(10, QFont::Medium), QPalette::PlaceholderText, this);
    m_percentage->setObjectName(QStringLiteral("percentage"));
    m_timeRemaining = new StyledLabel(QString(), systemFont(10), QPalette::PlaceholderText, this);
    m_timeRemaining->setObjectName(QStringLiteral("timeRemaining"));
    row->addWidget(m_percentage);
    row->addStretch();
    row->addWidget(m_timeRemaining);
    layout->addLayout(row);
    connect(m_fill, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QString DownloadProgressBar::percentage(double progress)
{
    return QString::number(static_cast<int>(std::trunc(clampedProgress(progress) * 100))) + QLatin1Char('%');
}

void DownloadProgressBar::setProgress(double progress)
{
    m_progress = clampedProgress(progress);
    m_fill->setTarget(m_progress);
    refresh();
}

void DownloadProgressBar::refresh()
{
    m_percentage->setText(percentage(m_progress));
    const std::optional<QString> remaining = m_downloads.estimatedTimeRemaining(m_model);
    m_timeRemaining->setText(remaining.value_or(QString()));
    m_timeRemaining->setVisible(remaining.has_value());
}

QRectF DownloadProgressBar::trackRect() const
{
    return QRectF(0, 0, width(), kBarHeight);
}

double DownloadProgressBar::fillWidth() const
{
    const double w = trackRect().width();
    return std::max(0.0, std::min(w, w * m_fill->value()));
}

QString DownloadProgressBar::percentageText() const
{
    return m_percentage->text();
}

QString DownloadProgressBar::timeRemainingText() const
{
    return m_timeRemaining->isVisibleTo(this) ? m_timeRemaining->text() : QString();
}

void DownloadProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    painter.fillPath(DesignSystem::continuousRoundedRect(track, 3),
                     DesignSystem::withAlpha(DesignSystem::color(DesignSystem::NamedColor::gray, this), 0.2));
    if (const double w = fillWidth(); w > 0) {
        QRectF fill = track;
        fill.setWidth(w);
        painter.fillPath(DesignSystem::continuousRoundedRect(fill, 3), DesignSystem::accent(palette()));
    }
}
