/*
 * Drives the Preferences sections the way a user or the rest of the application would. A user acts
 * through clicks and native key presses on the widgets; the application acts through setter calls
 * on the ShortcutManager of a FakeDictationController. The fixture owns a temporary environment,
 * the fake controller, fake sound players and a SoundManager over the standard settings store.
 * show() places each section in a SectionWindow and replaces any earlier window. Tests check
 * binding in both directions, that blocks are created and destroyed with their settings, and that
 * screenshots in both appearances keep every label whole.
 */
#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/SettingsStore.h"
#include "Preferences/AboutSection.h"
#include "Preferences/AdvancedSection.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/HoverEffect.h"
#include "Preferences/Controls/LiquidToggleView.h"
#include "Preferences/Controls/PlainButton.h"
#include "Preferences/Controls/SettingsCard.h"
#include "Preferences/Controls/StyledLabel.h"
#include "Preferences/EnhancementTypeRow.h"
#include "Preferences/EnhancementTypeSelector.h"
#include "Preferences/LanguagePickerRow.h"
#include "Preferences/SearchableLanguagePicker.h"
#include "Preferences/ShortcutRecorder.h"
#include "Preferences/ShortcutsSection.h"
#include "Preferences/StatusRow.h"
#include "Preferences/StorageSection.h"
#include "Preferences/TranslateShortcutRecorder.h"
#include "Shell/SoundManager.h"
#include "support/Appearances.h"
#include "support/DesktopServices.h"
#include "support/FakeDictationController.h"
#include "support/FakeSoundPlayers.h"
#include "support/ManualAnimationDriver.h"
#include "support/ShortcutManagerTestAccess.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/UrlCapture.h"
#include "support/WidgetProbes.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

// The Shortcuts, Advanced, About and Storage sections as real widgets on the test desktop, over a real dictation
// controller with fake platform services.
namespace {

using namespace std::chrono_literals;
using namespace WidgetProbes;
using DesignSystem::Appearance;
using DesignSystem::NamedColor;

// Bound for every TestWait::sleepUntil poll in this file.
constexpr int kTimeoutMs = 5000;

// Clicks the widget's centre. A null or hidden widget fails the test, with the object name in the
// message, instead of a click going to whatever lies there.
void click(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    // Pending layouts first: the click goes to whatever is at that place on screen.
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A window like the preferences panel: the section in a scroll area, at the panel's width.
class SectionWindow : public QWidget
{
public:
    // The scroll area takes the section and, being resizable, sizes it to the viewport width. The
    // window is 780 by 900 with the light palette until a test changes it.
    explicit SectionWindow(QWidget *section)
    {
        setPalette(DesignSystem::palette(Appearance::light));
        auto *layout = new QVBoxLayout(this);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setWidget(section);
        layout->addWidget(scroll);
        resize(780, 900);
    }
};

class PreferencesSectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        // A new SoundManager for each test, playing through the fake players; the Advanced tests
        // check its enabled state and its stored setting.
        sound = std::make_unique<SoundManager>(SettingsStore::standard(), SoundCueFiles{}, players.factory());
    }

    // Assigning window deletes the previous SectionWindow and the section in it, so a section
    // pointer returned here is valid only until the next show().
    template <typename Section> Section *show(Section *section)
    {
        window = std::make_unique<SectionWindow>(section);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return section;
    }

    // Reads controller.manager on every call; after controller.recreate() the test reads
    // controller.manager again instead of keeping an older reference.
    ShortcutManager &manager() { return *controller.manager; }

    TemporaryEnvironment env;
    FakeDictationController controller;
    FakeSoundPlayers players;
    std::unique_ptr<SoundManager> sound;
    std::unique_ptr<SectionWindow> window;
};

// --- Shortcuts ----------------------------------------------------------------------------------------------------

TEST_F(PreferencesSectionsTest, RecordingANewDictationShortcutChangesTheKeycapAtOnce)
{
    // The keycap must match the manager's display string both before and after recording.
    ShortcutsSection *section = show(new ShortcutsSection(manager()));
    EXPECT_EQ(section->keycapText(), manager().currentShortcut().displayString());
    const QString before = section->keycapText();

    ShortcutRecorderField *field = section->shortcutRecorder()->field();
    click(field);
    ASSERT_TRUE(field->isRecording());
    // Ctrl+Alt+D is sent with both the Qt key and modifiers and the native X keycode and modifier
    // mask.
    pressNativeKey(field, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, X::keycodeOf(KEY_D), X::control | X::alt);
    // The keycap changes after the press is handled, so the test polls for any change before
    // comparing the exact text.
    ASSERT_TRUE(TestWait::sleepUntil([&] { return section->keycapText() != before; }, kTimeoutMs));
    EXPECT_EQ(section->keycapText(), manager().currentShortcut().displayString());
    EXPECT_EQ(section->keycapText(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(field->shortcut(), manager().currentShortcut());
}

// Only codes of the list, written exactly, give a line: fr gives French, while the region variant
// fr-CA and the upper-case FR give none.
TEST_F(PreferencesSectionsTest, TheTargetLineNamesOnlyALanguageOfTheListWithExactlyThatCode)
{
    // A null code is no target; a null line, no line.
    const struct
    {
        const char *code;
        const char *line;
    } cases[] = {
        {"fr", "Will translate to: French"},
        {"en", "Will translate to: English"},
        {"fr-CA", nullptr},
        {"FR", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    // The line belongs to a translation shortcut.
    manager().updateTranslateShortcut(CustomShortcut(17, CustomShortcut::ctrlModifier | CustomShortcut::shiftModifier));
    ShortcutsSection *section = show(new ShortcutsSection(manager()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code ? c.code : "<none>");
        // A null code becomes nullopt. The static text function is checked first, then the line
        // the shown section displays after the manager changes.
        const std::optional<QString> code = c.code ? std::optional(QString::fromLatin1(c.code)) : std::nullopt;
        const QString line = c.line ? QString::fromLatin1(c.line) : QString();
        EXPECT_EQ(ShortcutsSection::targetLineText(code).value_or(QString()), line);
        EXPECT_EQ(ShortcutsSection::targetLineText(code).has_value(), c.line != nullptr);
        // Changed from outside while the section is shown: the line follows.
        manager().setTranslationTargetLanguageCode(code);
        // A code without a line leaves no line widget at all, not an empty one.
        EXPECT_EQ(section->targetLine() != nullptr, c.line != nullptr);
        EXPECT_EQ(section->targetLineText(), line);
        // The rest of the card stays.
        EXPECT_TRUE(section->translateShortcutRecorder()->isVisible());
    }
}

TEST_F(PreferencesSectionsTest, WithoutATranslationShortcutTheCardSaysNoneIsSetUntilOneIsRecorded)
{
    // The fake controller starts with no translation shortcut and English as the target.
    ASSERT_EQ(manager().translateShortcut(), std::nullopt);
    ASSERT_EQ(manager().translationTargetLanguageCode(), QStringLiteral("en"));
    ShortcutsSection *section = show(new ShortcutsSection(manager()));
    ShortcutRecorderField *field = section->translateShortcutRecorder()->field();
    EXPECT_EQ(field->shortcut(), std::nullopt);
    EXPECT_EQ(field->displayedText(), QStringLiteral("Not set"));
    EXPECT_EQ(section->targetLine(), nullptr);
    // No translation hot key is registered while no shortcut exists.
    EXPECT_FALSE(manager().isTranslateHotKeyRegistered());

    click(field);
    ASSERT_TRUE(field->isRecording());
    // Recording Alt+G registers the hot key, updates the field text and brings in the target line
    // with the default English.
    pressNativeKey(field, Qt::Key_G, Qt::AltModifier, X::keycodeOf(KEY_G), X::alt);
    EXPECT_TRUE(manager().isTranslateHotKeyRegistered());
    EXPECT_EQ(field->displayedText(), QStringLiteral("Alt+G"));
    ASSERT_NE(section->targetLine(), nullptr);
    EXPECT_EQ(section->targetLineText(), QStringLiteral("Will translate to: English"));
}

TEST_F(PreferencesSectionsTest, ThePushToTalkSwitchAndTheControllerFollowEachOther)
{
    ShortcutsSection *section = show(new ShortcutsSection(manager()));
    LiquidToggleView *toggle = section->pushToTalkSwitch();
    EXPECT_EQ(toggle->objectName(), QStringLiteral("pushToTalkSwitch"));
    EXPECT_FALSE(toggle->isOn());

    // A click writes the manager, and the switch shows the written value.
    click(toggle);
    EXPECT_TRUE(manager().isPushToTalkEnabled());
    EXPECT_TRUE(toggle->isOn());
    // Elsewhere (the tray menu): the switch moves.
    manager().setIsPushToTalkEnabled(false);
    EXPECT_FALSE(toggle->isOn());
    manager().setIsPushToTalkEnabled(true);
    EXPECT_TRUE(toggle->isOn());
    click(toggle);
    EXPECT_FALSE(manager().isPushToTalkEnabled());

    // Only the push-to-talk card lifts under the pointer.
    EXPECT_NE(section->pushToTalkCard()->hoverEffect(), nullptr);
    // Every SettingsCard other than the push-to-talk card must have no hover effect.
    for (SettingsCard *card : section->findChildren<SettingsCard *>()) {
        if (card != section->pushToTalkCard()) {
            EXPECT_EQ(card->hoverEffect(), nullptr) << qPrintable(card->objectName());
        }
    }
}

// --- Advanced -----------------------------------------------------------------------------------------------------

TEST_F(PreferencesSectionsTest, EachSwitchWritesItsSettingAndOnlySoundFeedbackIsStored)
{
    struct Case
    {
        const char *name;
        std::function<LiquidToggleView *(AdvancedSection *)> toggle;
        std::function<bool()> read;
        bool initial;
    };
    // Each switch is reached through its AdvancedSection accessor, checked by object name, and
    // read through its owner before and after one click. Only sound feedback starts on.
    const Case cases[] = {
        {"liveTranslateSwitch", &AdvancedSection::liveTranslateSwitch,
         [&] { return manager().isAdvancedTranslationEnabled(); }, false},
        {"aiMagicSwitch", &AdvancedSection::aiMagicSwitch, [&] { return manager().isAIEnhancementEnabled(); }, false},
        {"autoCleanSwitch", &AdvancedSection::autoCleanSwitch, [&] { return manager().autoDeleteFiles(); }, false},
        {"soundFeedbackSwitch", &AdvancedSection::soundFeedbackSwitch, [&] { return sound->isEnabled(); }, true},
    };
    AdvancedSection *section = show(new AdvancedSection(manager(), SettingsStore::standard()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiquidToggleView *toggle = c.toggle(section);
        EXPECT_EQ(toggle->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(toggle->isOn(), c.initial);
        EXPECT_EQ(c.read(), c.initial);
        click(toggle);
        EXPECT_EQ(c.read(), !c.initial);
        EXPECT_EQ(toggle->isOn(), !c.initial);
    }
    // Sound feedback is stored at once; the controller's switches live in memory only.
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::soundFeedbackEnabled));
    // value() reads false and contains() shows the key was written, so false is the stored value
    // and not the default for a missing key.
    EXPECT_TRUE(SettingsStore::standard().contains(SettingsStore::nameOf(SettingsKeys::soundFeedbackEnabled)));
    // Turned on by the sound cues themselves, the switch follows.
    sound->setIsEnabled(true);
    EXPECT_TRUE(section->soundFeedbackSwitch()->isOn());
    // The recreated controller reads all three in-memory switches as off again.
    controller.recreate();
    EXPECT_FALSE(controller.manager->isAdvancedTranslationEnabled());
    EXPECT_FALSE(controller.manager->isAIEnhancementEnabled());
    EXPECT_FALSE(controller.manager->autoDeleteFiles());
}

TEST_F(PreferencesSectionsTest, TheBlocksFollowTheirSettingsWhoeverChangesThem)
{
    AdvancedSection *section = show(new AdvancedSection(manager(), SettingsStore::standard()));
    EXPECT_EQ(section->translationBlock(), nullptr);
    EXPECT_EQ(section->enhancementTypeSelector(), nullptr);

    // The controller turns translation on for one dictation (the translation shortcut) and off again.
    manager().setIsAdvancedTranslationEnabled(true);
    // The QPointer observes the block's deletion when translation turns off.
    QPointer<QWidget> block = section->translationBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(section->liveTranslateSwitch()->isOn());
    EXPECT_TRUE(block->isVisible());
    EXPECT_NE(block->findChild<QWidget *>(QStringLiteral("connectionNotice")), nullptr);
    manager().setIsAdvancedTranslationEnabled(false);
    EXPECT_TRUE(block.isNull()) << "the block is destroyed, not hidden";
    EXPECT_FALSE(section->liveTranslateSwitch()->isOn());

    manager().setIsAIEnhancementEnabled(true);
    // The same for the enhancement selector, which exists only while enhancement is on.
    QPointer<EnhancementTypeSelector> selector = section->enhancementTypeSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->isVisible());
    manager().setIsAIEnhancementEnabled(false);
    EXPECT_TRUE(selector.isNull());
}

TEST_F(PreferencesSectionsTest, TheTargetLanguageSurvivesTurningLiveTranslateOffAndOn)
{
    AdvancedSection *section = show(new AdvancedSection(manager(), SettingsStore::standard()));
    // Turning live translation on builds the block that holds the target picker, which shows
    // English by default.
    click(section->liveTranslateSwitch());
    SearchableLanguagePicker *picker = section->targetLanguagePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->closedText(), QStringLiteral("English"));

    click(picker->control());
    ASSERT_TRUE(picker->isOpen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker->popup()));
    QTest::keyClicks(picker->searchField(), QStringLiteral("French"));
    LanguagePickerRow *french = nullptr;
    // Polls because typing changes the rows; the search for the fr row is redone from scratch on
    // every pass.
    ASSERT_TRUE(TestWait::sleepUntil(
        [&] {
            // The rows shown now; those of earlier keystrokes wait hidden for their deletion.
            french = nullptr;
            for (LanguagePickerRow *row : picker->rows()) {
                if (row->objectName() == QStringLiteral("languagePicker.row.fr"))
                    french = row;
            }
            return french && french->isVisible();
        },
        kTimeoutMs));
    click(french);
    EXPECT_EQ(manager().translationTargetLanguageCode(), QStringLiteral("fr"));

    // Off destroys the picker, and on builds a new one with a different pointer that still shows
    // French, so the choice is kept by the manager and not by the widget.
    click(section->liveTranslateSwitch());
    EXPECT_EQ(section->targetLanguagePicker(), nullptr);
    click(section->liveTranslateSwitch());
    ASSERT_NE(section->targetLanguagePicker(), nullptr);
    EXPECT_NE(section->targetLanguagePicker(), picker);
    EXPECT_EQ(section->targetLanguagePicker()->closedText(), QStringLiteral("French"));
}

TEST_F(PreferencesSectionsTest, ExactlyOneEnhancementTypeIsMarkedAndAClickChoosesIt)
{
    // Created in the test so the rows' outline animations advance only by hand.
    ManualAnimationDriver clock;
    AdvancedSection *section = show(new AdvancedSection(manager(), SettingsStore::standard()));
    click(section->aiMagicSwitch());
    EnhancementTypeSelector *selector = section->enhancementTypeSelector();
    ASSERT_NE(selector, nullptr);
    // Three enhancement types, and Email is the only one marked at first.
    ASSERT_EQ(selector->rows().size(), 3);

    const auto marked = [&] {
        QStringList names;
        for (EnhancementTypeRow *row : selector->rows()) {
            if (row->isSelected())
                names.append(row->type().rawValue());
        }
        return names;
    };
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Email")});
    const QColor blue = DesignSystem::color(NamedColor::blue, Appearance::light);

    // summary twice: clicking the row that is already chosen keeps it the only one marked, and
    // then note moves the mark.
    for (EnhancementType type : {EnhancementType::summary, EnhancementType::summary, EnhancementType::note}) {
        SCOPED_TRACE(type.rawValue().toStdString());
        EnhancementTypeRow *row =
            selector->findChild<EnhancementTypeRow *>(QStringLiteral("enhancementTypeRow.") + type.rawValue());
        ASSERT_NE(row, nullptr);
        click(row);
        EXPECT_EQ(manager().selectedEnhancementType(), type);
        EXPECT_EQ(marked(), QStringList{type.rawValue()});
        // 200 ms finishes the outline animation. The selected row then has width 2, within 6 of
        // the light-appearance blue.
        clock.advance(200ms);
        EXPECT_FALSE(row->isAnimating());
        EXPECT_DOUBLE_EQ(row->outlineWidth(), 2.0);
        EXPECT_TRUE(colorNear(row->outlineColor().rgb(), blue.rgb(), 6));
    }
    // Chosen elsewhere: the mark follows.
    manager().setSelectedEnhancementType(EnhancementType::email);
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Email")});
    clock.advance(200ms);
    // Rows that are not selected settle back to an outline width of 1.
    for (EnhancementTypeRow *row : selector->rows()) {
        if (!row->isSelected()) {
            EXPECT_DOUBLE_EQ(row->outlineWidth(), 1.0);
        }
    }

    // Off and on: a fresh selector, the choice kept.
    click(section->aiMagicSwitch());
    click(section->aiMagicSwitch());
    ASSERT_NE(section->enhancementTypeSelector(), nullptr);
    EXPECT_EQ(manager().selectedEnhancementType(), EnhancementType::email);
}

// --- About and Storage -------------------------------------------------------------------------------------------

TEST_F(PreferencesSectionsTest, TheStatusRowsFollowTheController)
{
    // Empty document factories, since this test never opens the legal sheets.
    AboutSection *section = show(new AboutSection(manager(), {}, {}));
    const auto rows = [&] {
        QStringList lines;
        for (StatusRow *row : section->statusRows())
            lines.append(row->title() + QStringLiteral(": ") + row->value());
        return lines;
    };
    // Value colour of the row at an index; the indexes shift while the Processing row is shown.
    const auto valueColor = [&](int index) { return section->statusRows().at(index)->valueColor().rgb(); };
    const QPalette palette = window->palette();
    EXPECT_EQ(rows(),
              (QStringList{"Current State: Ready", "Output Language: Auto Detect", "AI Enhancement: Disabled"}));
    // Ready is drawn in the secondary label colour and the language in the primary one, each
    // within 6.
    EXPECT_TRUE(colorNear(valueColor(0), DesignSystem::secondaryLabel(palette).rgb(), 6));
    EXPECT_TRUE(colorNear(valueColor(1), DesignSystem::primaryLabel(palette).rgb(), 6));

    // Recording is started through the test access helper rather than a shortcut press, and
    // becomes visible only after a poll.
    ShortcutManagerTestAccess::startRecording(manager());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return manager().isRecording(); }, kTimeoutMs));
    EXPECT_EQ(rows().first(), QStringLiteral("Current State: Recording..."));
    EXPECT_TRUE(colorNear(valueColor(0), DesignSystem::textColor(NamedColor::green, Appearance::light).rgb(), 6));

    // 16000 samples of constant value 1000 are fed before stopping, so there is audio to process
    // and the fake transcription receives a call.
    controller.input.feed(std::vector<qint16>(16000, 1000));
    ShortcutManagerTestAccess::stopRecording(manager());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return manager().isProcessing(); }, kTimeoutMs));
    // While processing, a Processing row is inserted second, after the state row, and its value is
    // drawn orange.
    EXPECT_EQ(rows(), (QStringList{"Current State: Ready", "Processing: In progress...", "Output Language: Auto Detect",
                                   "AI Enhancement: Disabled"}));
    EXPECT_TRUE(colorNear(valueColor(1), DesignSystem::textColor(NamedColor::orange, Appearance::light).rgb(), 6));
    ASSERT_FALSE(controller.transcription.calls.isEmpty());
    // An empty transcription ends the processing.
    controller.transcription.answer(QString());
    ASSERT_TRUE(TestWait::sleepUntil([&] { return !manager().isProcessing(); }, kTimeoutMs));
    EXPECT_EQ(rows().size(), 3);
    // The processing row is removed, not hidden: no child with that object name remains.
    EXPECT_EQ(section->findChild<StatusRow *>(QStringLiteral("statusRow.processing")), nullptr);

    manager().setSelectedLanguage(TranscriptionLanguage::french);
    manager().setIsAIEnhancementEnabled(true);
    manager().setSelectedEnhancementType(EnhancementType::summary);
    // The language and enhancement rows follow the manager, and an enabled enhancement shows its
    // type's name in green.
    EXPECT_EQ(rows(), (QStringList{"Current State: Ready", "Output Language: French", "AI Enhancement: Summary"}));
    EXPECT_TRUE(colorNear(valueColor(2), DesignSystem::textColor(NamedColor::green, Appearance::light).rgb(), 6));
    manager().setIsAIEnhancementEnabled(false);
    EXPECT_EQ(rows().last(), QStringLiteral("AI Enhancement: Disabled"));
}

// The General picker writes the code and resets the older setting: the name follows the code.
TEST_F(PreferencesSectionsTest, TheOutputLanguageNamesTheLanguageChosenInThePicker)
{
    // Worked from the cases. With no code, the older setting's name is shown (Korean). With a
    // code, the code's name is shown (de gives German). An unlisted code, xx, is shown as written.
    const struct
    {
        const char *code;
        TranscriptionLanguage language;
        const char *shown;
    } cases[] = {
        {nullptr, TranscriptionLanguage::autoDetect, "Auto Detect"},
        {nullptr, TranscriptionLanguage::korean, "Korean"},
        {"de", TranscriptionLanguage::autoDetect, "German"},
        {"fr", TranscriptionLanguage::autoDetect, "French"},
        {"xx", TranscriptionLanguage::autoDetect, "xx"},
    };
    AboutSection *section = show(new AboutSection(manager(), {}, {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        manager().setSelectedLanguageCode(c.code ? std::optional(QString::fromLatin1(c.code)) : std::nullopt);
        manager().setSelectedLanguage(c.language);
        EXPECT_EQ(manager().selectedLanguageName(), QString::fromLatin1(c.shown));
        // Row 1 is the output language row while no Processing row is shown.
        EXPECT_EQ(section->statusRows().at(1)->value(), QString::fromLatin1(c.shown));
    }
    // The build's version, the one the update check compares.
    auto *version = section->findChild<StyledLabel *>(QStringLiteral("about.version"));
    ASSERT_NE(version, nullptr);
    // The label must read "Version " followed by the build's version macro, unchanged.
    EXPECT_EQ(version->text(), QStringLiteral("Version " QUILLVANE_VERSION));
}

TEST_F(PreferencesSectionsTest, TheLegalButtonsOpenTheirDocumentsInSheetsThatCloseThemselves)
{
    int built = 0;
    // Builds a fake document for each name. Each view has a Done button wired to the sheet's done
    // callback, and each build increments built.
    const auto document = [&](const QString &name) {
        return [&built, name](std::function<void()> done) -> QWidget * {
            ++built;
            auto *view = new QWidget;
            view->setObjectName(name);
            auto *layout = new QVBoxLayout(view);
            auto *button = new QPushButton(QStringLiteral("Done"), view);
            button->setObjectName(QStringLiteral("doneButton"));
            // Clicking Done only calls the callback. The wait below checks that the section's
            // sheet then closes and is deleted.
            QObject::connect(button, &QPushButton::clicked, view, done);
            layout->addWidget(button);
            return view;
        };
    };
    AboutSection *section =
        show(new AboutSection(manager(), document(QStringLiteral("privacy")), document(QStringLiteral("terms"))));
    // Each button in turn: no sheet showing before the click, then a window-modal sheet holding
    // the matching view, then gone after Done.
    for (const auto &[button, document] :
         {std::pair{"privacyPolicyButton", "privacy"}, {"termsOfServiceButton", "terms"}}) {
        SCOPED_TRACE(button);
        EXPECT_FALSE(section->showingPrivacyPolicy());
        EXPECT_FALSE(section->showingTermsOfService());
        click(section->findChild<PlainButton *>(QString::fromLatin1(button)));
        DocumentSheet *sheet = QString::fromLatin1(document) == QStringLiteral("privacy")
                                   ? section->privacyPolicySheet()
                                   : section->termsOfServiceSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->view()->objectName(), QString::fromLatin1(document));
        QPointer<DocumentSheet> guard(sheet);
        click(sheet->view()->findChild<QPushButton *>(QStringLiteral("doneButton")));
        ASSERT_TRUE(TestWait::sleepUntil(
            [&] {
                runDeferredDeletes();
                return guard.isNull();
            },
            kTimeoutMs));
    }
    EXPECT_FALSE(section->showingPrivacyPolicy());
    EXPECT_FALSE(section->showingTermsOfService());
    // One build per button: each factory ran exactly once, when its sheet opened.
    EXPECT_EQ(built, 2);
}

TEST_F(PreferencesSectionsTest, StorageShowsTheRecordersFolderAndOpenFolderCreatesAndHandsItToTheDesktop)
{
    // Collects the file URLs that the section hands to the desktop.
    UrlCapture desktop(QStringLiteral("file"));
    StorageSection *section = show(new StorageSection);
    // QDir::cleanPath removes redundant separators and dot segments, so the label and the static
    // path are compared against the normalised folder.
    const QString recorders = QDir::cleanPath(manager().audioRecorder().recordingsDirectory());
    EXPECT_EQ(StorageSection::recordingsPath(), recorders);
    EXPECT_EQ(section->pathLabel()->text(), recorders);
    // The folder must not exist yet, so the click below is what creates it.
    ASSERT_FALSE(QFileInfo::exists(recorders)) << "no recording has been made yet";

    click(section->openButton());
    // One click hands over exactly one URL, that of the folder.
    ASSERT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(desktop.urls.first(), QUrl::fromLocalFile(recorders));
    EXPECT_TRUE(QFileInfo(recorders).isDir());
    // Again, with the folder there.
    click(section->openButton());
    EXPECT_EQ(desktop.urls.size(), 2);
}

// --- Screenshots --------------------------------------------------------------------------------------------------

class SectionScreenshots : public PreferencesSectionsTest, public ::testing::WithParamInterface<AppearanceCase>
{
};

// Both blocks are turned on before any section is built, so the Advanced screenshot shows
// translation and enhancement open.
TEST_P(SectionScreenshots, SectionsWithTheirBlocksOpenAreDrawnWithoutCutText)
{
    ManualAnimationDriver clock;
    manager().setIsAdvancedTranslationEnabled(true);
    manager().setIsAIEnhancementEnabled(true);
    const struct
    {
        const char *name;
        std::function<QWidget *()> make;
    } sections[] = {
        {"advanced-open", [&] { return new AdvancedSection(manager(), SettingsStore::standard()); }},
        {"shortcuts", [&] { return new ShortcutsSection(manager()); }},
        {"about", [&] { return new AboutSection(manager(), {}, {}); }},
        {"storage", [&] { return new StorageSection; }},
    };
    for (const auto &s : sections) {
        SCOPED_TRACE(s.name);
        show(s.make());
        // The palette is set after showing, so the change reaches the section through the window.
        // One second of the manual clock finishes animations before the capture.
        window->setPalette(DesignSystem::palette(GetParam().appearance));
        clock.advance(1s);
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            saveScreenshot(window.get(), QStringLiteral("preferences-section-%1-%2")
                                             .arg(QString::fromLatin1(s.name), QString::fromLatin1(GetParam().name))));
        // Every label in the window must show its whole text at this width and appearance.
        EXPECT_TRUE(labelsFit(window.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, SectionScreenshots, bothAppearances(), appearanceName);

} // namespace
