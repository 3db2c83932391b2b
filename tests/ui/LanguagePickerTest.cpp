/*
 * Tests the searchable language picker: its static filter and display-name helpers, the open
 * popup's rows, selection, accessibility and search, and its wiring into the General section. The
 * picker reads and writes its choice through a Binding of two callbacks, which the fixture points
 * at an optional code and a write counter, so each test can see exactly what was written and how
 * often. Rows are found by object name, and the optional system row comes first in the list. The
 * last test binds the picker to a dictation controller's manager through GeneralSectionFullWidth,
 * where an older language setting and a language code both feed the picker.
 */
#include "Core/LanguageInfo.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/GeneralSectionFullWidth.h"
#include "Preferences/LanguagePickerRow.h"
#include "Preferences/SearchableLanguagePicker.h"
#include "support/DesktopServices.h"
#include "support/FakeDictationController.h"
#include "support/ScopedLocale.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeoutMs = 5000;

// Six entries: Frisian has no native name, and "qq" is a code the locale cannot name, so the
// fallbacks are exercised.
const QList<LanguageInfo> kLanguages = {
    {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English")},
    {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("Français")},
    {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("Deutsch")},
    {QStringLiteral("ko"), QStringLiteral("Korean"), QStringLiteral("한국어")},
    {QStringLiteral("fy"), QStringLiteral("Frisian"), std::nullopt},
    {QStringLiteral("qq"), QStringLiteral("Nowhere"), QStringLiteral("Nulle part")},
};

// Reduces a language list to its codes, in order, so whole filter results compare as one list.
QStringList codes(const QList<LanguageInfo> &languages)
{
    QStringList list;
    for (const LanguageInfo &language : languages)
        list << language.code;
    return list;
}

struct FilterCase
{
    const char *name;
    const char *query;
    QStringList expected;
};

class LanguageFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(LanguageFilter, KeepsLanguagesWhoseNamesOrCodeContainTheQuery)
{
    const FilterCase c = GetParam();
    // The query is passed as typed: no trimming and no accent folding, so "french " and "francais"
    // match nothing.
    EXPECT_EQ(codes(SearchableLanguagePicker::filteredLanguages(kLanguages, QString::fromUtf8(c.query))), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Queries, LanguageFilter, ::testing::Values(
    FilterCase{"Empty", "", {"en", "fr", "de", "ko", "fy", "qq"}},
    FilterCase{"UpperCase", "FR", {"fr", "fy"}},                 // French, Français; Frisian
    FilterCase{"TrailingBlankIsSearched", "french ", {}},
    FilterCase{"InnerBlank", "nulle p", {"qq"}},
    FilterCase{"AccentMustMatch", "francais", {}},
    FilterCase{"Accent", "ç", {"fr"}},
    FilterCase{"NativeScript", "한국", {"ko"}},
    FilterCase{"Code", "qq", {"qq"}},
    FilterCase{"NoMatch", "xyz", {}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(LanguageDisplayName, NamesKnownCodesAndFallsBackToTheCode)
{
    EXPECT_EQ(SearchableLanguagePicker::displayName(QStringLiteral("fr")), QStringLiteral("French"));
    EXPECT_EQ(SearchableLanguagePicker::displayName(QStringLiteral("ko")), QStringLiteral("Korean"));
    EXPECT_EQ(SearchableLanguagePicker::displayName(QStringLiteral("qq")), QStringLiteral("qq"));
    // An empty code gives an empty name rather than a fallback.
    EXPECT_EQ(SearchableLanguagePicker::displayName(QString()), QString());
}

class LanguagePickerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(DesktopServices::requireDisplay()); }

    SearchableLanguagePicker &makePicker(bool showSystemOption, const QString &systemLabel)
    {
        SearchableLanguagePicker::Binding binding;
        // Reading returns the fixture's optional code; each write stores it and counts one, so
        // tests can check a choice wrote exactly once or not at all.
        binding.read = [this] { return selected; };
        binding.write = [this](const std::optional<QString> &code) {
            selected = code;
            ++writes;
        };
        // The picker and the layout are children of host, which owns them and deletes them with
        // it.
        picker = new SearchableLanguagePicker(QString(), binding, kLanguages, showSystemOption, systemLabel, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(picker);
        // The stretch keeps the picker at the top of the 560 × 120 host.
        layout->addStretch();
        host.setPalette(DesignSystem::palette(DesignSystem::Appearance::light));
        host.resize(560, 120);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *picker;
    }

    void open()
    {
        // Clicking the closed control opens the popup, which must be exposed before its rows are
        // clicked.
        QTest::mouseClick(picker->control(), Qt::LeftButton);
        ASSERT_TRUE(picker->isOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->popup()));
    }

    LanguagePickerRow *row(const QString &code) const
    {
        // Linear search by object name "languagePicker.row." plus the code; nullptr when the row
        // is filtered out or absent.
        for (LanguagePickerRow *r : picker->rows()) {
            if (r->objectName() == QStringLiteral("languagePicker.row.") + code)
                return r;
        }
        return nullptr;
    }

    QWidget host;
    SearchableLanguagePicker *picker = nullptr;
    std::optional<QString> selected;
    int writes = 0;
};

TEST_F(LanguagePickerTest, ChoosingARowWritesTheCodeClosesAndNamesIt)
{
    makePicker(true, QStringLiteral("Auto Detect"));
    EXPECT_EQ(picker->closedText(), QStringLiteral("Auto Detect"));
    open();
    // One row per language plus the system row.
    ASSERT_EQ(picker->rows().size(), kLanguages.size() + 1);
    EXPECT_TRUE(picker->rows().first()->isSelected()); // the system row, while no code is chosen
    LanguagePickerRow *french = row(QStringLiteral("fr"));
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->primary(), QStringLiteral("French"));
    EXPECT_EQ(french->shownSecondary(), QStringLiteral("Français"));
    EXPECT_EQ(french->shownCode(), QStringLiteral("FR"));
    // The second line is hidden when it would repeat the first, as for English.
    EXPECT_EQ(row(QStringLiteral("en"))->shownSecondary(), std::nullopt); // same as the first line
    EXPECT_TRUE(WidgetProbes::saveScreenshot(picker->popup(), QStringLiteral("language-picker-open")));

    QTest::mouseClick(french, Qt::LeftButton, {}, french->rect().center());
    EXPECT_EQ(selected, QStringLiteral("fr"));
    EXPECT_EQ(writes, 1);
    // The picker closes after the write, so this polls for up to kTimeoutMs.
    EXPECT_TRUE(TestWait::sleepUntil([&] { return !picker->isOpen(); }, kTimeoutMs));
    EXPECT_EQ(picker->closedText(), QStringLiteral("French"));

    // The system row writes no code.
    open();
    EXPECT_TRUE(row(QStringLiteral("fr"))->isSelected());
    // What the accessibility bridge hands screen readers: one choice each, checked for the language in use.
    for (const auto &[code, name, checked] :
         {std::tuple{"fr", "French, Français, FR", true}, std::tuple{"en", "English, EN", false}}) {
        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(row(QString::fromLatin1(code)));
        ASSERT_NE(described, nullptr) << code;
        EXPECT_EQ(described->role(), QAccessible::RadioButton) << code;
        EXPECT_EQ(described->text(QAccessible::Name), QString::fromUtf8(name)) << code;
        EXPECT_TRUE(described->state().checkable) << code;
        EXPECT_EQ(bool(described->state().checked), checked) << code;
    }
    QTest::mouseClick(picker->rows().first(), Qt::LeftButton);
    // The system row writes an empty code, and the closed control falls back to the system label.
    EXPECT_EQ(selected, std::nullopt);
    EXPECT_EQ(picker->closedText(), QStringLiteral("Auto Detect"));
}

TEST_F(LanguagePickerTest, SearchTextStaysWhenTheListIsClosedAndOpenedAgain)
{
    makePicker(true, QStringLiteral("Auto Detect"));
    open();
    QTest::keyClicks(picker->searchField(), QStringLiteral("xyz"));
    // With a query matching no language, the system row alone stays.
    ASSERT_EQ(picker->rows().size(), 1); // only the system row matches nothing
    picker->setOpen(false);
    open();
    EXPECT_EQ(picker->query(), QStringLiteral("xyz"));
    EXPECT_EQ(picker->rows().size(), 1);
    // Return with no language row to choose neither closes the popup nor writes.
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_TRUE(picker->isOpen());
    EXPECT_EQ(writes, 0);
}

TEST_F(LanguagePickerTest, AnUnlistedCodeStillNamesItselfWithNoRowMarked)
{
    // The stored code is set before the picker is made, so its first read sees "xx".
    selected = QStringLiteral("xx");
    makePicker(false, QString());
    EXPECT_EQ(picker->closedText(), QStringLiteral("xx"));
    open();
    // Without the system option, the rows are exactly the languages.
    ASSERT_EQ(picker->rows().size(), kLanguages.size());
    for (LanguagePickerRow *r : picker->rows())
        EXPECT_FALSE(r->isSelected()) << qPrintable(r->objectName());
    // A code the locale cannot name shows itself, and in capitals below.
    EXPECT_EQ(row(QStringLiteral("qq"))->primary(), QStringLiteral("qq"));
    EXPECT_EQ(row(QStringLiteral("qq"))->shownCode(), QStringLiteral("QQ"));
    picker->setOpen(false);

    // With no code and no system row: the empty label, nothing marked.
    selected.reset();
    // The binding is read again, now returning no code.
    picker->refresh();
    EXPECT_EQ(picker->closedText(), QString());
}

// The rows, the closed control and the search speak the user's language, whatever the window's English.
TEST_F(LanguagePickerTest, NamesEachLanguageInTheUsersLanguage)
{
    // German locale for this test only; the language list itself stays as given.
    ScopedLocale german("de_DE.UTF-8");
    const struct
    {
        const char *code;
        const char *name;
    } names[] = {{"fr", "Französisch"}, {"en", "Englisch"}, {"ko", "Koreanisch"}, {"qq", "qq"}, {"", ""}};
    for (const auto &c : names)
        EXPECT_EQ(SearchableLanguagePicker::displayName(QString::fromUtf8(c.code)), QString::fromUtf8(c.name));

    makePicker(true, QStringLiteral("Auto Detect"));
    open();
    LanguagePickerRow *french = row(QStringLiteral("fr"));
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->primary(), QStringLiteral("Französisch"));
    EXPECT_EQ(french->shownSecondary(), QStringLiteral("Français"));
    // The German name and the native name are both "Deutsch", so the second line is hidden.
    EXPECT_EQ(row(QStringLiteral("de"))->shownSecondary(), std::nullopt); // "Deutsch" twice
    // Only its German name holds "franz".
    QTest::keyClicks(picker->searchField(), QStringLiteral("franz"));
    // The system row plus French, whose German name is the only one to contain "franz".
    ASSERT_EQ(picker->rows().size(), 2);
    QTest::mouseClick(picker->rows().last(), Qt::LeftButton);
    EXPECT_EQ(selected, QStringLiteral("fr"));
    EXPECT_EQ(picker->closedText(), QStringLiteral("Französisch"));
}

TEST(GeneralSectionLanguage, ReadsTheOlderSettingAndWritesTheCodeWithAutoDetect)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    TemporaryEnvironment env;
    FakeDictationController controller;
    ShortcutManager &manager = *controller.manager;
    manager.setSelectedLanguage(TranscriptionLanguage::french);
    // Built without stats or downloads; only the language picker is used here.
    GeneralSectionFullWidth section(manager, nullptr, nullptr);
    SearchableLanguagePicker *picker = section.languagePicker();
    // With no code set, the picker names the language from the older setting.
    EXPECT_EQ(picker->closedText(), QStringLiteral("French"));

    manager.setSelectedLanguageCode(QStringLiteral("ko"));
    // A language code, once set, is what the picker shows.
    EXPECT_EQ(picker->closedText(), QStringLiteral("Korean"));
    manager.setSelectedLanguageCode(std::nullopt);
    manager.setSelectedLanguage(TranscriptionLanguage::autoDetect);
    EXPECT_EQ(picker->closedText(), QStringLiteral("Auto Detect"));

    section.show();
    picker->setOpen(true);
    // Changed while the popup is open; the click below must still store the code and reset the
    // older setting.
    manager.setSelectedLanguage(TranscriptionLanguage::spanish);
    LanguagePickerRow *korean = nullptr;
    for (LanguagePickerRow *r : picker->rows())
        if (r->objectName() == QStringLiteral("languagePicker.row.ko"))
            korean = r;
    ASSERT_NE(korean, nullptr);
    QTest::mouseClick(korean, Qt::LeftButton);
    EXPECT_EQ(manager.selectedLanguageCode(), QStringLiteral("ko"));
    // Choosing a row stores its code and sets the older setting to auto detect.
    EXPECT_EQ(manager.selectedLanguage(), TranscriptionLanguage::autoDetect);
    picker->setOpen(true);
    QTest::mouseClick(picker->rows().first(), Qt::LeftButton);
    // The system row clears the code and also leaves auto detect.
    EXPECT_EQ(manager.selectedLanguageCode(), std::nullopt);
    EXPECT_EQ(manager.selectedLanguage(), TranscriptionLanguage::autoDetect);
}

} // namespace
