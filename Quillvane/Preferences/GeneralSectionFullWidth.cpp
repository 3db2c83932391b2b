/*
 * Builds the General section as a column: a dashboard when a stats manager is given, the
 * spoken-language picker, and the engine cards when a download manager is given. The picker and
 * the cards write their choice to the ShortcutManager and are updated back from its change
 * signals, so their marks follow the manager wherever the setting changes.
 */
#include "GeneralSectionFullWidth.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "DashboardViewFullWidth.h"
#include "Core/LanguageInfo.h"
#include "Dictation/ShortcutManager.h"
#include "EngineSelectionCard.h"
#include "Recognition/ModelCatalogue.h"
#include "SearchableLanguagePicker.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

GeneralSectionFullWidth::GeneralSectionFullWidth(ShortcutManager &shortcutManager, StatsManager *statsManager,
                                                 ModelDownloads *downloads, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // Without a stats manager the section has no dashboard.
    if (statsManager) {
        m_dashboard = new DashboardViewFullWidth(*statsManager, this);
        layout->addWidget(m_dashboard);
    }

    // The spoken language. The older language setting still names a code when no code is set.
    auto *languageBlock = new QWidget(this);
    auto *language = new QVBoxLayout(languageBlock);
    language->setContentsMargins(0, 0, 0, 0);
    language->setSpacing(10);
    language->addWidget(makeBlockHeader(QStringLiteral("globe"), QStringLiteral("Output Language")));
    language->addWidget(new StyledLabel(QStringLiteral("Select transcription language"),
                                        DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, languageBlock));
    SearchableLanguagePicker::Binding binding;
    binding.read = [this]() -> std::optional<QString> {
        if (const auto code = m_shortcutManager.selectedLanguageCode())
            return code;
        return m_shortcutManager.selectedLanguage().code();
    };
    // Resetting the older setting to autoDetect keeps its code from showing through read: writing
    // no code then reads back as the auto-detect code, not a stale language.
    binding.write = [this](const std::optional<QString> &code) {
        m_shortcutManager.setSelectedLanguageCode(code);
        m_shortcutManager.setSelectedLanguage(TranscriptionLanguage::autoDetect);
    };
    m_picker = new SearchableLanguagePicker(
        QString(), binding, LanguageInfo::loadWhisperLanguages(), true,
        QCoreApplication::translate("GeneralSectionFullWidth", "Auto Detect", "auto detect language"), languageBlock);
    language->addWidget(m_picker);
    layout->addWidget(languageBlock);

    // Both signals refresh the picker because read depends on both settings.
    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageCodeChanged, m_picker,
            &SearchableLanguagePicker::refresh);
    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageChanged, m_picker,
            &SearchableLanguagePicker::refresh);

    // Without a download manager the section has no engine choice.
    if (downloads)
        layout->addWidget(makeEngineBlock(*downloads));
}

QWidget *GeneralSectionFullWidth::makeEngineBlock(ModelDownloads &downloads)
{
    using namespace DesignSystem;
    struct Choice
    {
        TranscriptionEngine engine;
        EngineSelectionCard::Engine card;
    };
    // Card fields follow Engine's order, so 5, 4 are Ultra Fast's speed and accuracy ratings.
    const Choice choices[] = {
        {TranscriptionEngine::parakeetV3,
         {QStringLiteral("Quillvane Ultra Fast"), QStringLiteral("Insanely fast. Almost real-time."), 5, 4,
          QString::fromLatin1(ModelCatalogue::kParakeetIdentifier)}},
        {TranscriptionEngine::whisperCpp,
         {QStringLiteral("Quillvane Efficient"),
          QStringLiteral("Slower but more accurate. Best for high-quality transcriptions."), 3, 5,
          QString::fromLatin1(ModelCatalogue::kWhisperLargeIdentifier)}},
        {TranscriptionEngine::whisperCppSmall,
         {QStringLiteral("Quillvane Small"),
          QStringLiteral("Smaller model. Friendly for less powerful computers. Fast but less accurate."), 4, 3,
          QString::fromLatin1(ModelCatalogue::kWhisperSmallIdentifier)}},
    };

    auto *block = new QWidget(this);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(makeBlockHeader(QStringLiteral("waveform"), QStringLiteral("Transcription Engine")));
    layout->addWidget(new StyledLabel(QStringLiteral("Choose transcription engine"),
                                      DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, block));
    // The cards keep room for their shadows, which makes the gap between them.
    auto *cards = new QVBoxLayout;
    cards->setSpacing(0);
    // Kept in the same order as m_cards, which the selection handler relies on to pair each card
    // with its engine.
    QList<TranscriptionEngine> engines;
    for (const Choice &choice : choices) {
        engines.append(choice.engine);
        const TranscriptionEngine engine = choice.engine;
        auto *card = new EngineSelectionCard(
            choice.card, m_shortcutManager.selectedEngine() == engine,
            [this, engine] { m_shortcutManager.setSelectedEngine(engine); }, downloads, block);
        m_cards.append(card);
        cards->addWidget(card);
    }
    layout->addLayout(cards);
    // Tied to the block, so the connection ends when the block is destroyed.
    connect(&m_shortcutManager, &ShortcutManager::selectedEngineChanged, block,
            [this, engines](TranscriptionEngine now) {
                // Exactly the card at the new engine's index is selected: whisperCppSmall selects
                // the third card and deselects the other two.
                for (int i = 0; i < m_cards.size(); ++i)
                    m_cards[i]->setSelected(engines[i] == now);
            });
    return block;
}

QWidget *GeneralSectionFullWidth::makeBlockHeader(const QString &icon, const QString &title)
{
    using namespace DesignSystem;
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The icon is square, as tall as title2 text.
    const int size = pixelSize(TextStyle::title2);
    layout->addWidget(new SymbolView(icon, QSize(size, size), SymbolView::role(QPalette::PlaceholderText), row), 0,
                      Qt::AlignVCenter);
    layout->addWidget(
        new StyledLabel(title, DesignSystem::font(TextStyle::title, QFont::Bold), QPalette::WindowText, row), 0,
        Qt::AlignVCenter);
    // The stretch keeps icon and title together at the left.
    layout->addStretch();
    return row;
}
