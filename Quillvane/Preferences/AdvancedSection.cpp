/*
 * Builds the Advanced preferences section as four cards, each with a header, a description and a
 * toggle switch. Three switches write straight to the shortcut manager and one to the settings
 * store. Signals from those sources flow back into the switches, so the switches follow changes
 * made elsewhere. The Live Translate and AI Magic cards gain an extra block while their setting is
 * on: a target-language picker with a connection notice, or an enhancement type selector.
 * updateTranslationBlock and updateEnhancementBlock build or delete these blocks, and both run
 * once at the end of construction.
 */
#include "AdvancedSection.h"

#include "Controls/DesignSystem.h"
#include "Controls/LiquidToggleStyle.h"
#include "Controls/LiquidToggleView.h"
#include "Controls/SettingsCard.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Core/LanguageInfo.h"
#include "Dictation/ShortcutManager.h"
#include "EnhancementTypeSelector.h"
#include "Platform/SettingsStore.h"
#include "SearchableLanguagePicker.h"
#include "SectionDivider.h"
#include "SectionHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// "Requires an active internet connection" on a faint blue, outlined box. It only informs.
class ConnectionNotice : public QWidget
{
public:
    explicit ConnectionNotice(QWidget *parent)
        : QWidget(parent)
    {
        using namespace DesignSystem;
        setObjectName(QStringLiteral("connectionNotice"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        row->addWidget(new SymbolView(QStringLiteral("info.circle.fill"), QSize(14, 14),
                                      SymbolView::named(NamedColor::blue), this),
                       0, Qt::AlignVCenter);
        row->addWidget(new StyledLabel(AdvancedSection::tr("Requires an active internet connection"),
                                       DesignSystem::font(TextStyle::subheadline, QFont::Medium), NamedColor::blue,
                                       this),
                       0, Qt::AlignVCenter);
        // A Maximum horizontal policy keeps the notice no wider than its symbol and text.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    // The background is drawn by hand. The rect is inset by half a pixel so the 1-pixel outline
    // lands on whole pixels. It is filled with blue at alpha 0.1 and outlined at 0.3, with corner
    // radius 8.
    void paintEvent(QPaintEvent *) override
    {
        using namespace DesignSystem;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor blue = color(NamedColor::blue, this);
        const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
        painter.fillPath(shape, withAlpha(blue, 0.1));
        painter.setPen(QPen(withAlpha(blue, 0.3), 1));
        painter.drawPath(shape);
    }
};

LiquidToggleView *makeSwitch(bool isOn, std::function<void(bool)> write, const QString &label, const QString &name)
{
    // A 50 by 28 toggle built from the style, starting at isOn and given write as its setter.
    LiquidToggleView *toggle = LiquidToggleStyle{50, 28}.makeBody({isOn, std::move(write)});
    // The label is the switch's name for assistive technology; the style draws no caption.
    toggle->setAccessibleName(label);
    toggle->setObjectName(name);
    return toggle;
}

} // namespace

AdvancedSection::AdvancedSection(ShortcutManager &shortcutManager, SettingsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    // The lambdas capture raw pointers, so the manager and store must outlive the switches.
    ShortcutManager *m = &m_shortcutManager;
    SettingsStore *store = &settings;
    // The switches are made before the cards so that makeCard can reparent each one into its card.
    m_translateSwitch = makeSwitch(
        m->isAdvancedTranslationEnabled(), [m](bool on) { m->setIsAdvancedTranslationEnabled(on); },
        tr("Enable Live Translate"), QStringLiteral("liveTranslateSwitch"));
    m_enhancementSwitch = makeSwitch(
        m->isAIEnhancementEnabled(), [m](bool on) { m->setIsAIEnhancementEnabled(on); }, tr("Enable AI Magic"),
        QStringLiteral("aiMagicSwitch"));
    m_autoCleanSwitch = makeSwitch(
        m->autoDeleteFiles(), [m](bool on) { m->setAutoDeleteFiles(on); }, tr("Enable Auto Clean"),
        QStringLiteral("autoCleanSwitch"));
    // The sound cues read their switch from the store on every cue and follow its changes.
    m_soundSwitch = makeSwitch(
        store->value(SettingsKeys::soundFeedbackEnabled),
        [store](bool on) { store->setValue(SettingsKeys::soundFeedbackEnabled, on); }, tr("Enable Sound Feedback"),
        QStringLiteral("soundFeedbackSwitch"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(DesignSystem::Spacing::extraLarge);
    // The translate and enhancement cards are kept as members because the update methods add their
    // blocks to them; the other two are locals.
    m_translateCard =
        makeCard(QStringLiteral("translate"), tr("Live Translate"),
                 tr("Get instant, high-quality translations using DeepL for perfect idiomatic expressions."),
                 m_translateSwitch, QStringLiteral("liveTranslateCard"));
    m_enhancementCard = makeCard(
        QStringLiteral("brain.head.profile"), tr("AI Magic"),
        tr("Transform your transcriptions into professional emails, structured notes, and summaries with Claude AI."),
        m_enhancementSwitch, QStringLiteral("aiMagicCard"));
    SettingsCard *autoClean =
        makeCard(QStringLiteral("trash"), tr("Auto Clean"),
                 tr("Keep your system clean by automatically removing audio files after transcription."),
                 m_autoCleanSwitch, QStringLiteral("autoCleanCard"));
    SettingsCard *soundCard = makeCard(QStringLiteral("speaker.wave.2"), tr("Sound Feedback"),
                                       tr("Play subtle audio cues when the recording HUD appears and disappears."),
                                       m_soundSwitch, QStringLiteral("soundFeedbackCard"));
    layout->addWidget(m_translateCard);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(m_enhancementCard);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(autoClean);
    layout->addWidget(new SectionDivider(this));
    layout->addWidget(soundCard);

    // The switches and blocks follow the settings, whoever changes them.
    connect(m, &ShortcutManager::isAdvancedTranslationEnabledChanged, this, &AdvancedSection::updateTranslationBlock);
    connect(m, &ShortcutManager::isAIEnhancementEnabledChanged, this, &AdvancedSection::updateEnhancementBlock);
    // Auto Clean has no block, so its signal drives the switch directly.
    connect(m, &ShortcutManager::autoDeleteFilesChanged, m_autoCleanSwitch, &LiquidToggleView::setIsOn);
    // The store reports the changed key's name, and only the sound feedback key is acted on. With
    // the switch as the context object, the connection ends when the switch is destroyed.
    connect(store, &SettingsStore::valueChanged, m_soundSwitch, [store, toggle = m_soundSwitch](const QString &key) {
        if (key == SettingsStore::nameOf(SettingsKeys::soundFeedbackEnabled))
            toggle->setIsOn(store->value(SettingsKeys::soundFeedbackEnabled));
    });
    // The picker exists only inside the translation block; the QPointer check skips the refresh
    // while the block is off.
    connect(m, &ShortcutManager::translationTargetLanguageCodeChanged, this, [this] {
        if (m_picker)
            m_picker->refresh();
    });
    // Run once so the switches and blocks match the settings at construction.
    updateTranslationBlock();
    updateEnhancementBlock();
}

SettingsCard *AdvancedSection::makeCard(const QString &icon, const QString &title, const QString &description,
                                        LiquidToggleView *toggle, const QString &name)
{
    using namespace DesignSystem;
    // The toggle is reparented into the card and placed left-aligned under the description.
    auto *card = new SettingsCard(Spacing::medium, true, this);
    card->setObjectName(name);
    QVBoxLayout *content = card->contentLayout();
    content->addWidget(sectionHeader(icon, title, card));
    auto *text = new StyledLabel(description, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, card);
    text->setWordWrap(true);
    content->addWidget(text);
    toggle->setParent(card);
    content->addWidget(toggle, 0, Qt::AlignLeft);
    return card;
}

// Syncs the switch first, then compares the setting with whether a block exists. If they agree
// there is nothing to do: for example, on with a block already built, or off with none.
void AdvancedSection::updateTranslationBlock()
{
    const bool on = m_shortcutManager.isAdvancedTranslationEnabled();
    m_translateSwitch->setIsOn(on);
    if (on == !m_translationBlock.isNull())
        return;
    if (!on) {
        // Deleting the block takes the picker with it and nulls both QPointers, so a later on
        // builds a fresh block.
        delete m_translationBlock;
        return;
    }
    using namespace DesignSystem;
    // Parented to the card, so the block is destroyed with it even if never turned off.
    auto *block = new QWidget(m_translateCard);
    block->setObjectName(QStringLiteral("liveTranslateBlock"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::medium);

    auto *group = new QVBoxLayout;
    group->setContentsMargins(0, 8, 0, 0);
    group->setSpacing(8);
    group->addWidget(new StyledLabel(tr("Translation Target Language"),
                                     DesignSystem::font(TextStyle::subheadline, QFont::Medium), QPalette::WindowText,
                                     block));
    group->addWidget(new StyledLabel(tr("Choose the language to translate your speech into."),
                                     DesignSystem::font(TextStyle::caption), QPalette::PlaceholderText, block));
    // The picker reads and writes the target code through the manager, so the chosen language
    // survives the block being deleted and rebuilt.
    SearchableLanguagePicker::Binding binding;
    ShortcutManager *m = &m_shortcutManager;
    binding.read = [m] { return m->translationTargetLanguageCode(); };
    binding.write = [m](const std::optional<QString> &code) { m->setTranslationTargetLanguageCode(code); };
    // The list is read afresh each time the block is built.
    m_picker =
        new SearchableLanguagePicker(QString(), binding, LanguageInfo::loadWhisperLanguages(), false, QString(), block);
    m_picker->setObjectName(QStringLiteral("targetLanguagePicker"));
    group->addWidget(m_picker);
    layout->addLayout(group);
    layout->addWidget(new ConnectionNotice(block), 0, Qt::AlignLeft);

    // Stored only once the block is complete, so the early-return test above sees a finished block
    // or none.
    m_translationBlock = block;
    m_translateCard->contentLayout()->addWidget(block);
    // At once, not when the layout gets round to it: the block is there as soon as the setting is on.
    block->show();
}

// Same pattern as the translation block: sync the switch, and return if the selector's existence
// already matches the setting.
void AdvancedSection::updateEnhancementBlock()
{
    const bool on = m_shortcutManager.isAIEnhancementEnabled();
    m_enhancementSwitch->setIsOn(on);
    if (on == !m_selector.isNull())
        return;
    if (!on) {
        // Deleting the selector removes it from the card and nulls the QPointer.
        delete m_selector;
        return;
    }
    // The selector is given the manager and keeps no choice of its own, so the rewrite type
    // persists across off and on.
    m_selector = new EnhancementTypeSelector(m_shortcutManager, m_enhancementCard);
    m_enhancementCard->contentLayout()->addWidget(m_selector);
    // Shown explicitly because the card may already be visible, and a new child stays hidden until
    // shown.
    m_selector->show();
}
