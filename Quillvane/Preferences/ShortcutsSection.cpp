/*
 * Builds the Shortcuts preferences page as a column of four cards separated by dividers, and keeps
 * the parts that mirror ShortcutManager in step with it. The two recorders take the shared manager
 * and handle shortcuts themselves. This class wires the push-to-talk switch to the manager in both
 * directions, shows the current shortcut as a keycap, and adds or removes the translation target
 * line. makeCard builds each card's header and description, makeRecorderRow wraps a recorder, and
 * updateTargetLine reruns whenever the translation shortcut or its target language changes.
 */
#include "ShortcutsSection.h"

#include "Controls/DesignSystem.h"
#include "Controls/LiquidToggleStyle.h"
#include "Controls/LiquidToggleView.h"
#include "Controls/SettingsCard.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Core/LanguageInfo.h"
#include "Dictation/ShortcutManager.h"
#include "SectionDivider.h"
#include "ShortcutRecorder.h"
#include "TranslateShortcutRecorder.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A rounded box in one of the palette's background colours.
class RoundedBox : public QWidget
{
public:
    // window picks the window background, otherwise the control background.
    RoundedBox(bool window, QWidget *parent)
        : QWidget(parent)
        , m_window(window)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(DesignSystem::continuousRoundedRect(QRectF(rect()), 8),
                         m_window ? DesignSystem::windowBackground(palette())
                                  : DesignSystem::controlBackground(palette()));
    }

private:
    bool m_window;
};

} // namespace

ShortcutsSection::ShortcutsSection(ShortcutManager &shortcutManager, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    auto *layout = new QVBoxLayout(this);
    // Zero margins so the cards reach the section's edges; the space between cards comes from the
    // large spacing.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::large);

    // 1: the dictation shortcut, with room above it.
    SettingsCard *custom = makeCard(20, QStringLiteral("keyboard"), tr("Custom Shortcut"),
                                    tr("Click the field below and press your desired key combination."), true, false,
                                    QStringLiteral("customShortcutCard"));
    // The recorder gets the shared manager; makeRecorderRow then reparents it into a row inside
    // the card.
    m_recorder = new ShortcutRecorder(m_shortcutManager, custom);
    custom->contentLayout()->addWidget(makeRecorderRow(m_recorder, custom));

    // 2: push-to-talk, the one card that lifts under the pointer.
    m_pushToTalkCard = makeCard(Spacing::medium, QStringLiteral("hand.tap"), tr("Push to Talk"),
                                tr("Records only while the keyboard shortcut is held down."), false, true,
                                QStringLiteral("pushToTalkCard"));
    // A raw pointer so lambdas and connect calls can capture the manager by value; like the
    // reference member, it needs the manager to outlive this section.
    ShortcutManager *m = &m_shortcutManager;
    // The toggle starts from the manager's current value and writes changes back through
    // setIsPushToTalkEnabled; the connection at the end of the constructor pushes outside changes
    // back to the toggle.
    m_pushToTalk = LiquidToggleStyle{50, 28}.makeBody(
        {m->isPushToTalkEnabled(), [m](bool on) { m->setIsPushToTalkEnabled(on); }}, m_pushToTalkCard);
    m_pushToTalk->setObjectName(QStringLiteral("pushToTalkSwitch"));
    m_pushToTalk->setAccessibleName(tr("Enable Push to Talk mode"));
    // Left-aligned rather than stretched over the card's width.
    m_pushToTalkCard->contentLayout()->addWidget(m_pushToTalk, 0, Qt::AlignLeft);

    // 3: the translation shortcut and where it translates to.
    m_translateCard = makeCard(20, QStringLiteral("globe"), tr("Translation Shortcut"),
                               tr("Configure a separate shortcut for automatic translation. Click the field and press "
                                  "your desired key combination."),
                               true, false, QStringLiteral("translationShortcutCard"));
    m_translateRecorder = new TranslateShortcutRecorder(m_shortcutManager, m_translateCard);
    m_translateCard->contentLayout()->addWidget(makeRecorderRow(m_translateRecorder, m_translateCard));

    // 4: the current shortcut as a keycap.
    SettingsCard *current = makeCard(12, QStringLiteral("info.circle"), tr("Current Shortcut"),
                                     tr("This is your active global shortcut for recording."), false, false,
                                     QStringLiteral("currentShortcutCard"));
    // An outer box on the window background holds an inner keycap box on the control background,
    // so the keycap stands apart from its row.
    auto *shortcutRow = new RoundedBox(true, current);
    auto *rowLayout = new QHBoxLayout(shortcutRow);
    rowLayout->setContentsMargins(12, 12, 12, 12);
    auto *keycap = new RoundedBox(false, shortcutRow);
    auto *keycapLayout = new QHBoxLayout(keycap);
    keycapLayout->setContentsMargins(16, 8, 16, 8);
    // The shortcut's own text, not looked up.
    m_keycap =
        new StyledLabel(QString(), DesignSystem::font(TextStyle::title, QFont::Bold), QPalette::WindowText, keycap);
    m_keycap->setObjectName(QStringLiteral("keycap"));
    keycapLayout->addWidget(m_keycap);
    rowLayout->addWidget(keycap, 0, Qt::AlignVCenter);
    // The stretch pushes the "Start/Stop Recording" label to the row's right edge.
    rowLayout->addStretch();
    rowLayout->addWidget(new StyledLabel(tr("Start/Stop Recording"), DesignSystem::font(TextStyle::title3),
                                         QPalette::PlaceholderText, shortcutRow),
                         0, Qt::AlignVCenter);
    current->contentLayout()->addWidget(shortcutRow);

    // Extra space above the first card only.
    layout->addSpacing(Spacing::extraLarge);
    layout->addWidget(custom);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(m_pushToTalkCard);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(m_translateCard);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(current);

    // Reads through the manager on every call, so the keycap shows the latest shortcut; it runs
    // once now and then on each currentShortcutChanged.
    const auto showKeycap = [this] { m_keycap->setText(m_shortcutManager.currentShortcut().displayString()); };
    showKeycap();
    // Shows or leaves out the target line before any signal arrives.
    updateTargetLine();
    connect(m, &ShortcutManager::currentShortcutChanged, this, showKeycap);
    connect(m, &ShortcutManager::isPushToTalkEnabledChanged, m_pushToTalk, &LiquidToggleView::setIsOn);
    // Both a new target language and a set or cleared translation shortcut can add, change or
    // remove the target line.
    connect(m, &ShortcutManager::translationTargetLanguageCodeChanged, this, &ShortcutsSection::updateTargetLine);
    connect(m, &ShortcutManager::translateShortcutChanged, this, &ShortcutsSection::updateTargetLine);
}

// Creates a card parented to this section with a header row (symbol and title) over a wrapping
// description; callers add their own widgets below through contentLayout(). liftsOnHover goes to
// the card and name becomes its object name.
SettingsCard *ShortcutsSection::makeCard(int spacing, const QString &icon, const QString &title,
                                         const QString &description, bool fullWidth, bool liftsOnHover,
                                         const QString &name)
{
    using namespace DesignSystem;
    auto *card = new SettingsCard(spacing, liftsOnHover, this);
    card->setObjectName(name);
    auto *header = new QWidget(card);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(8);
    const int size = pixelSize(TextStyle::title2);
    // Only the globe card gets a green symbol, matching the translation field's green; every other
    // symbol uses the placeholder colour.
    const bool green = icon == QLatin1String("globe");
    headerLayout->addWidget(
        new SymbolView(icon, QSize(size, size),
                       green ? SymbolView::named(NamedColor::green) : SymbolView::role(QPalette::PlaceholderText),
                       header),
        0, Qt::AlignVCenter);
    headerLayout->addWidget(
        new StyledLabel(title, DesignSystem::font(TextStyle::title2, QFont::DemiBold), QPalette::WindowText, header), 0,
        Qt::AlignVCenter);
    headerLayout->addStretch();
    card->contentLayout()->addWidget(header);
    auto *text = new StyledLabel(description, DesignSystem::font(TextStyle::title3), QPalette::PlaceholderText, card);
    text->setWordWrap(true);
    card->contentLayout()->addWidget(text);
    Q_UNUSED(fullWidth); // every card spans the section's width in this layout
    return card;
}

QWidget *ShortcutsSection::makeRecorderRow(QWidget *recorder, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Room for the field (300 by 45) and its error line under it.
    recorder->setParent(row);
    // 90 is twice the field's 45-pixel height; the width is capped at 400 so the stretch takes the
    // rest of a wide card.
    recorder->setMinimumHeight(90);
    recorder->setMaximumWidth(400);
    layout->addWidget(recorder, 1, Qt::AlignVCenter);
    layout->addStretch();
    return row;
}

// Either step can end in none: no code at all, or a code with no entry in the list from
// loadWhisperLanguages. For example, a code whose entry has the English name French gives "Will
// translate to: French".
std::optional<QString> ShortcutsSection::targetLineText(const std::optional<QString> &targetCode)
{
    if (!targetCode)
        return std::nullopt;
    // The language list is loaded again on every call.
    const std::optional<LanguageInfo> language = LanguageInfo::find(*targetCode, LanguageInfo::loadWhisperLanguages());
    if (!language)
        return std::nullopt;
    return QCoreApplication::translate("ShortcutsSection", "Will translate to: %1").arg(language->englishName);
}

QString ShortcutsSection::keycapText() const
{
    return m_keycap->text();
}

QString ShortcutsSection::targetLineText() const
{
    // Empty while no target line exists.
    return m_targetText ? m_targetText->text() : QString();
}

void ShortcutsSection::updateTargetLine()
{
    using namespace DesignSystem;
    // Without a translation shortcut nothing translates through this card.
    const std::optional<QString> text = m_shortcutManager.translateShortcut()
                                            ? targetLineText(m_shortcutManager.translationTargetLanguageCode())
                                            : std::nullopt;
    // No text means no line. Deleting the line also deletes its label, so both pointers are
    // cleared to keep targetLine() and targetLineText() from reading freed widgets.
    if (!text) {
        delete m_targetLine;
        m_targetLine = nullptr;
        m_targetText = nullptr;
        return;
    }
    // Built only the first time it is needed and reused afterwards, when just the label's text
    // changes.
    if (!m_targetLine) {
        m_targetLine = new QWidget(m_translateCard);
        m_targetLine->setObjectName(QStringLiteral("translationTargetLine"));
        auto *line = new QHBoxLayout(m_targetLine);
        line->setContentsMargins(0, 8, 0, 0);
        const int size = pixelSize(TextStyle::body);
        line->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), QSize(size, size),
                                       SymbolView::named(NamedColor::green), m_targetLine),
                        0, Qt::AlignVCenter);
        m_targetText =
            new StyledLabel(QString(), DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, m_targetLine);
        line->addWidget(m_targetText, 0, Qt::AlignVCenter);
        line->addStretch();
        // Appended after the recorder row, so the line sits at the bottom of the translation card.
        m_translateCard->contentLayout()->addWidget(m_targetLine);
        // Shown explicitly because a child added to an already visible parent stays hidden until
        // shown.
        m_targetLine->show();
    }
    m_targetText->setText(*text);
}
