/*
 * Builds a selectable card for one transcription engine: title, subtitle and ratings on the left,
 * and on the right one of four status widgets that status() picks from the selection flag and
 * ModelDownloads. refresh runs on construction, on each real selection change and on every
 * downloadsChanged. It switches those widgets, shows any failure, creates or updates the progress
 * bar and retargets the reveal animation. applyReveal grows or shrinks the bar's holder and
 * deletes the bar once it is fully hidden and its download is over. Clicks, activation keys and
 * the accessible action all go through choose.
 */
#include "EngineSelectionCard.h"

#include "Controls/AccessibleControl.h"
#include "Controls/PushButton.h"
#include "Controls/ActivityIndicator.h"
#include "Controls/DesignSystem.h"
#include "Controls/EasedAnimation.h"
#include "Controls/HoverEffect.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "DownloadProgressBar.h"
#include "ModelDownloads.h"
#include "RatingView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The focus ring is drawn with the same corner radius as the card.
constexpr qreal kCornerRadius = 12;
// Room around the card for its shadow (2 below it, radius 4) and its hover growth.
constexpr QMargins kShadowMargins{6, 2, 6, 8};

} // namespace

EngineSelectionCard::EngineSelectionCard(Engine engine, bool isSelected, std::function<void()> action,
                                         ModelDownloads &downloads, QWidget *parent)
    : QWidget(parent)
    , m_engine(std::move(engine))
    , m_isSelected(isSelected)
    , m_action(std::move(action))
    , m_downloads(downloads)
    , m_selection(new EasedAnimation(200, QEasingCurve::InOutQuad, isSelected ? 1.0 : 0.0, this))
    , m_reveal(new EasedAnimation(200, QEasingCurve::InOutQuad,
                                  downloads.isDownloading(m_engine.modelIdentifier) ? 1.0 : 0.0, this))
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("engineCard.") + m_engine.modelIdentifier);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab focus only: clicking the card does not take keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    // The accessible action goes through choose, so it obeys the same downloaded-only rule as a
    // click.
    AccessibleControl::Description description =
        AccessibleControl::choice<EngineSelectionCard>([](EngineSelectionCard *card) { card->choose(); });
    // Its download and cancel buttons are controls of their own.
    description.hidesParts = false;
    AccessibleControl::describe<EngineSelectionCard>(description);
    setAccessibleName(m_engine.title);
    setAccessibleDescription(m_engine.subtitle);
    auto *outer = new QVBoxLayout(this);
    // These margins leave room for the shadow and the hover growth; cardRect removes them again
    // for drawing and hit tests.
    outer->setContentsMargins(kShadowMargins);
    outer->setSpacing(0);

    // The main row: texts and ratings, then the model's state.
    auto *mainRow = new QHBoxLayout;
    mainRow->setContentsMargins(14, 14, 14, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *title = new StyledLabel(m_engine.title, DesignSystem::font(TextStyle::title3, QFont::Medium),
                                  QPalette::WindowText, this);
    texts->addWidget(title);
    auto *subtitle =
        new StyledLabel(m_engine.subtitle, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, this);
    subtitle->setWordWrap(true);
    // The subtitle wraps, but is cut off at two lines.
    subtitle->setMaximumHeight(2 * subtitle->fontMetrics().lineSpacing());
    texts->addWidget(subtitle);
    auto *ratings = new QHBoxLayout;
    ratings->setContentsMargins(0, 4, 0, 0);
    ratings->setSpacing(8);
    ratings->addWidget(
        new RatingView(QStringLiteral("Speed"), m_engine.speedRating, 5, NamedColor::green, NamedColor::gray, this));
    ratings->addWidget(new RatingView(QStringLiteral("Accuracy"), m_engine.accuracyRating, 5, NamedColor::green,
                                      NamedColor::gray, this));
    ratings->addStretch();
    texts->addLayout(ratings);
    mainRow->addLayout(texts, 1);
    mainRow->addSpacing(8);

    m_statusArea = new QWidget(this);
    auto *status = new QHBoxLayout(m_statusArea);
    status->setContentsMargins(0, 0, 0, 0);
    // The checkmark is as tall as the title text style's pixel size.
    const int check = pixelSize(TextStyle::title);
    m_checkmark = new SymbolView(QStringLiteral("checkmark.circle.fill"), QSize(check, check),
                                 SymbolView::named(NamedColor::blue), m_statusArea);
    m_checkmark->setObjectName(QStringLiteral("selectedMark"));
    status->addWidget(m_checkmark);

    m_downloading = new QWidget(m_statusArea);
    auto *downloading = new QHBoxLayout(m_downloading);
    downloading->setContentsMargins(0, 0, 0, 0);
    downloading->setSpacing(8);
    m_cancelButton = new PushButton(tr("Cancel"), PushButton::Look::borderless, NamedColor::red, m_downloading);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Borderless: as wide as its text.
    m_cancelButton->setFixedWidth(m_cancelButton->fontMetrics().horizontalAdvance(m_cancelButton->text()) + 12);
    downloading->addWidget(m_cancelButton);
    // A small spinner: 0.7 of the standard 16.
    m_spinner = new ActivityIndicator(11, m_downloading);
    downloading->addWidget(m_spinner);
    status->addWidget(m_downloading);

    // The prominent look: filled with the accent colour.
    m_downloadButton = new PushButton(tr("Download"), PushButton::Look::prominent, NamedColor::blue, m_statusArea);
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    // Without auto-default, the Download button never becomes the dialog's default button when it
    // takes focus, so Return does not press it.
    m_downloadButton->setAutoDefault(false);
    status->addWidget(m_downloadButton);

    m_downloaded = new StyledLabel(tr("Downloaded"), DesignSystem::font(TextStyle::caption, QFont::Medium),
                                   NamedColor::green, m_statusArea);
    m_downloaded->setObjectName(QStringLiteral("downloadedLabel"));
    status->addWidget(m_downloaded);
    mainRow->addWidget(m_statusArea, 0, Qt::AlignVCenter);
    outer->addLayout(mainRow);

    m_failure = new StyledLabel(QString(), DesignSystem::font(TextStyle::caption), NamedColor::red, this);
    m_failure->setObjectName(QStringLiteral("downloadFailure"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(14, 0, 14, 10);
    outer->addWidget(m_failure);

    // The progress bar's place, filled only while downloading.
    m_progressHolder = new QWidget(this);
    auto *holder = new QVBoxLayout(m_progressHolder);
    holder->setContentsMargins(14, 0, 14, 10);
    holder->setAlignment(Qt::AlignTop);
    outer->addWidget(m_progressHolder);

    const QString model = m_engine.modelIdentifier;
    // The model is captured by value. The buttons only ask the manager; the card changes when the
    // manager emits downloadsChanged.
    connect(m_downloadButton, &QPushButton::clicked, this, [this, model] { m_downloads.startDownload(model); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this, model] { m_downloads.cancelDownload(model); });
    connect(&m_downloads, &ModelDownloads::downloadsChanged, this, &EngineSelectionCard::refresh);
    // Each selection frame repaints the crossfaded fill and the outline.
    connect(m_selection, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_reveal, &EasedAnimation::valueChanged, this, &EngineSelectionCard::applyReveal);
    // The hover growth over 0.15 s, without a shadow of its own: the card draws one.
    HoverEffect::installEased(this, 1.02, 0, 150);
    // Sets the initial status widgets, progress bar and reveal state.
    refresh();
}

bool EngineSelectionCard::isHovered() const
{
    // The cast fails when the hover effect is missing or replaced; the card then counts as not
    // hovered, at scale 1.
    const auto *effect = qobject_cast<const HoverEffect *>(graphicsEffect());
    return effect && effect->isHovered();
}

double EngineSelectionCard::currentScale() const
{
    const auto *effect = qobject_cast<const HoverEffect *>(graphicsEffect());
    return effect ? effect->currentScale() : 1.0;
}

void EngineSelectionCard::setSelected(bool selected)
{
    // Repeating the current value does nothing: no animation restart and no accessibility notice.
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    m_selection->setTarget(selected ? 1.0 : 0.0);
    refresh();
    // Only the checked flag is reported as changed.
    QAccessible::State changed;
    changed.checked = true;
    AccessibleControl::notifyState(this, changed);
}

EngineSelectionCard::Status EngineSelectionCard::status() const
{
    const QString &model = m_engine.modelIdentifier;
    const bool downloaded = m_downloads.isDownloaded(model);
    // Order matters. A selected model that is not downloaded falls through to downloading or
    // download, so a selected model mid-download shows the spinner. A downloaded model that is not
    // selected shows "Downloaded".
    if (m_isSelected && downloaded)
        return Status::selected;
    if (m_downloads.isDownloading(model))
        return Status::downloading;
    if (!downloaded)
        return Status::download;
    return Status::downloaded;
}

void EngineSelectionCard::refresh()
{
    const Status now = status();
    // Exactly one of the four status widgets is visible.
    m_checkmark->setVisible(now == Status::selected);
    m_downloading->setVisible(now == Status::downloading);
    m_downloadButton->setVisible(now == Status::download);
    m_downloaded->setVisible(now == Status::downloaded);

    const QString &model = m_engine.modelIdentifier;
    // A failure shows only in the download state, so a retry that is under way hides the old
    // message.
    const std::optional<QString> failure = now == Status::download ? m_downloads.failureMessage(model) : std::nullopt;
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
    const bool downloading = m_downloads.isDownloading(model);
    // A bar is created only when none exists; later refreshes pass it the new progress.
    if (downloading && !m_progressBar) {
        m_progressBar =
            new DownloadProgressBar(model, m_downloads.downloadProgress(model), m_downloads, m_progressHolder);
        m_progressHolder->layout()->addWidget(m_progressBar);
    } else if (downloading) {
        m_progressBar->setProgress(m_downloads.downloadProgress(model));
    }
    // The bar fades in moving down from the main row, and fades out moving back up before it goes.
    m_reveal->setTarget(downloading ? 1.0 : 0.0);
    // Applied at once as well, so the holder matches the current reveal value before the next
    // animation frame.
    applyReveal();
    update();
}

bool EngineSelectionCard::isProgressBarShown() const
{
    return m_progressBar && m_downloads.isDownloading(m_engine.modelIdentifier);
}

void EngineSelectionCard::applyReveal()
{
    const double shown = m_reveal->value();
    // The bar goes only when it is fully hidden and no download runs; a download that restarts
    // mid-fade keeps and reuses the same bar.
    if (shown <= 0.0 && m_progressBar && !m_downloads.isDownloading(m_engine.modelIdentifier)) {
        delete m_progressBar;
        m_progressBar = nullptr;
    }
    m_progressHolder->setVisible(m_progressBar != nullptr);
    if (!m_progressBar)
        return;
    // Example: a full height of 30 at a reveal of 0.5 gives a 15 px holder. The layout aligns to
    // the top, so the bar is cut from below.
    const int full = m_progressHolder->layout()->sizeHint().height();
    m_progressHolder->setFixedHeight(int(std::round(full * std::clamp(shown, 0.0, 1.0))));
    m_progressBar->setOpacity(shown);
}

QRectF EngineSelectionCard::cardRect() const
{
    // The card's own area without the shadow room; both painting and hit tests use it.
    return QRectF(rect().marginsRemoved(kShadowMargins));
}

// Passed to the focus ring. Any selection value below 1, including mid-fade, counts as unselected
// here.
QColor EngineSelectionCard::fillColor() const
{
    // At rest: the tint when selected, the control background otherwise.
    return m_selection->value() >= 1.0 ? DesignSystem::Colors::selectionBackground(DesignSystem::appearance(this))
                                       : DesignSystem::controlBackground(palette());
}

QColor EngineSelectionCard::outlineColor() const
{
    // The outline's alpha follows the selection animation: none when unselected, full blue when
    // selected.
    return DesignSystem::withAlpha(DesignSystem::color(DesignSystem::NamedColor::blue, this), m_selection->value());
}

void EngineSelectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect().adjusted(1, 1, -1, -1); // the 2-wide outline stays inside
    const QPainterPath shape = DesignSystem::continuousRoundedRect(card, kCornerRadius);
    // The shadow goes first, so the fill covers it inside the card.
    DesignSystem::paintShadow(painter, shape, DesignSystem::Shadows::card, 4, QPointF(0, 2));
    // Unselected: the control background; selected: the translucent blue tint alone. Between them, each faded.
    const double selection = m_selection->value();
    painter.save();
    // Example: at a selection of 0.25, the background is painted at 0.75 opacity and the tint at
    // 0.25.
    painter.setOpacity(1.0 - selection);
    painter.fillPath(shape, DesignSystem::controlBackground(palette()));
    painter.setOpacity(selection);
    painter.fillPath(shape, DesignSystem::Colors::selectionBackground(DesignSystem::appearance(this)));
    painter.restore();
    if (const QColor outline = outlineColor(); outline.alpha() > 0)
        painter.strokePath(shape, QPen(outline, 2));
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, cardRect(), kCornerRadius, fillColor(), palette(), 4);
}

void EngineSelectionCard::mousePressEvent(QMouseEvent *event)
{
    // Only a left press inside the card, not in the shadow margins, arms a click. The event is
    // accepted, so it does not reach the parent.
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position());
    event->accept();
}

void EngineSelectionCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Both the press and the release must fall inside the card; releasing outside cancels the
    // click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && cardRect().contains(event->position());
    m_pressed = false;
    event->accept();
    if (click)
        choose();
}

void EngineSelectionCard::keyPressEvent(QKeyEvent *event)
{
    // Activation keys choose the card; all other keys go to the base class, Tab navigation
    // included.
    if (AccessibleControl::isActivation(event)) {
        choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EngineSelectionCard::choose()
{
    // Only an engine whose model is on disk can be chosen; otherwise the click does nothing at all.
    if (m_downloads.isDownloaded(m_engine.modelIdentifier) && m_action)
        m_action();
}
