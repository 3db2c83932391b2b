/*
 * Builds the dashboard panel: a title, then the Time Saved and Speed cards side by side with equal
 * stretch. Four total-changed signals of the statistics manager each call refresh. refresh
 * rewrites both cards' values and subtitles from the manager's current totals. paintEvent draws
 * the rounded panel and then each card's shadow, clipped to the area outside that card.
 */
#include "DashboardViewFullWidth.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Services/StatsManager.h"
#include "StatCardFullWidth.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// These invitations stand in for the count until the first transcription.
const QString kTimeSavedInvitation = QStringLiteral("Start saving time!");
const QString kSpeedInvitation = QStringLiteral("Discover your speed!");

} // namespace

DashboardViewFullWidth::DashboardViewFullWidth(StatsManager &statsManager, QWidget *parent)
    : QWidget(parent)
    , m_statsManager(statsManager)
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("dashboard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(new StyledLabel(tr("📊 Your Productivity"), DesignSystem::font(TextStyle::title, QFont::Bold),
                                      QPalette::WindowText, this));

    // The value and subtitle start empty and are filled by refresh. Where the Speed card passes
    // its average-typing line, this card passes nothing.
    m_timeSaved = new StatCardFullWidth(QStringLiteral("clock.fill"), QStringLiteral("Time Saved"), QString(),
                                        QString(), NamedColor::blue, std::nullopt, this);
    m_timeSaved->setObjectName(QStringLiteral("timeSavedCard"));
    m_speed = new StatCardFullWidth(QStringLiteral("speedometer"), QStringLiteral("Speed"), QString(), QString(),
                                    NamedColor::green, QStringLiteral("Average typing: 40 wpm"), this);
    m_speed->setObjectName(QStringLiteral("speedCard"));
    auto *cards = new QHBoxLayout;
    cards->setSpacing(16);
    cards->addWidget(m_timeSaved, 1, Qt::AlignVCenter);
    cards->addWidget(m_speed, 1, Qt::AlignVCenter);
    layout->addLayout(cards);

    // Every published total, whichever changes.
    connect(&m_statsManager, &StatsManager::totalTimeSavedSecondsChanged, this, &DashboardViewFullWidth::refresh);
    connect(&m_statsManager, &StatsManager::totalWordCountChanged, this, &DashboardViewFullWidth::refresh);
    connect(&m_statsManager, &StatsManager::totalAudioDurationSecondsChanged, this, &DashboardViewFullWidth::refresh);
    connect(&m_statsManager, &StatsManager::totalTranscriptionsChanged, this, &DashboardViewFullWidth::refresh);
    // Fills the cards now; the signals only cover later changes.
    refresh();
}

QString DashboardViewFullWidth::subtitle(qint64 transcriptions, const QString &invitation)
{
    // Examples: 0 or a negative count gives the invitation, 1 gives "1 transcription", and 3 gives
    // "3 transcriptions".
    if (transcriptions < 1)
        return invitation;
    return QString::number(transcriptions) + QStringLiteral(" transcription") +
           (transcriptions > 1 ? QStringLiteral("s") : QString());
}

void DashboardViewFullWidth::refresh()
{
    // The count is read once, so both subtitles show the same number.
    const qint64 count = m_statsManager.totalTranscriptions();
    m_timeSaved->setValue(m_statsManager.formattedTimeSaved());
    m_timeSaved->setSubtitle(subtitle(count, kTimeSavedInvitation));
    m_speed->setValue(m_statsManager.formattedSpeed());
    m_speed->setSubtitle(subtitle(count, kSpeedInvitation));
}

void DashboardViewFullWidth::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel is painted first, so the shadows lie on top of it.
    painter.fillPath(DesignSystem::continuousRoundedRect(rect(), DesignSystem::CornerRadius::card),
                     DesignSystem::controlBackground(palette()));
    // The cards' shadows fall around the cards, on the panel; their tinted fill stays clear of them.
    for (const StatCardFullWidth *card : {m_timeSaved, m_speed}) {
        QPainterPath around;
        around.addRect(rect());
        painter.save();
        // save and restore keep one card's clip from narrowing the next card's shadow.
        painter.setClipPath(around.subtracted(card->shadowShape()));
        DesignSystem::paintShadow(painter, card->shadowShape(), card->shadowColor(), StatCardFullWidth::kShadowRadius,
                                  StatCardFullWidth::kShadowOffset);
        painter.restore();
    }
}
