#include "GeneralSectionFullWidth.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"
#include "Dictation/LanguageInfo.h"
#include "Dictation/ShortcutManager.h"
#include "SearchableLanguagePicker.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

GeneralSectionFullWidth::GeneralSectionFullWidth(ShortcutManager &shortcutManager, StatsManager *statsManager,
                                                 ModelDownloadManager *downloadManager, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    Q_UNUSED(statsManager);
    Q_UNUSED(downloadManager);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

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
    binding.write = [this](const std::optional<QString> &code) {
        m_shortcutManager.setSelectedLanguageCode(code);
        m_shortcutManager.setSelectedLanguage(TranscriptionLanguage::autoDetect);
    };
    m_picker = new SearchableLanguagePicker(
        QString(), binding, LanguageInfo::loadWhisperLanguages(), true,
        QCoreApplication::translate("GeneralSectionFullWidth", "Auto Detect", "auto detect language"), languageBlock);
    language->addWidget(m_picker);
    layout->addWidget(languageBlock);

    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageCodeChanged, m_picker,
            &SearchableLanguagePicker::refresh);
    connect(&m_shortcutManager, &ShortcutManager::selectedLanguageChanged, m_picker,
            &SearchableLanguagePicker::refresh);
}

QWidget *GeneralSectionFullWidth::makeBlockHeader(const QString &icon, const QString &title)
{
    using namespace DesignSystem;
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const int size = pixelSize(TextStyle::title2);
    layout->addWidget(new SymbolView(icon, QSize(size, size), SymbolView::role(QPalette::PlaceholderText), row), 0,
                      Qt::AlignVCenter);
    layout->addWidget(
        new StyledLabel(title, DesignSystem::font(TextStyle::title, QFont::Bold), QPalette::WindowText, row), 0,
        Qt::AlignVCenter);
    layout->addStretch();
    return row;
}
