/*
 * Checks the two legal documents, first as data and then as widgets. The first tests read the
 * static section lists that the views are built from: their titles in order, and phrases that the
 * joined bodies must and must not contain. The parameterised suite builds either view through a
 * DocumentCase factory. It does this twice inside a DocumentSheet opened on a presenter window,
 * and once bare at the view's minimum size in both appearances. The bare view is probed for
 * layout, scrolling, plain-text labels and screenshots.
 */
#include "Onboarding/LegalTextView.h"
#include "Onboarding/PrivacyPolicyView.h"
#include "Onboarding/TermsOfServiceView.h"
#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/DocumentSheet.h"
#include "support/DesktopServices.h"
#include "support/TestWait.h"
#include "support/WidgetProbes.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Upper bound for the poll that waits for the sheet's deferred deletion; TestWait::sleepUntil
// gives up after it.
constexpr int kTimeoutMs = 5000;

// Collects the section titles in list order, so a whole document's headings compare as one
// QStringList and an added, dropped or reordered section shows up in the diff.
QStringList titlesOf(const QList<LegalTextView::Section> &sections)
{
    QStringList titles;
    for (const LegalTextView::Section &section : sections)
        titles << section.title;
    return titles;
}

// The expected list has no section 3, no 4.1 and no 8. A section renumbered to close one of those
// gaps makes this test fail.
TEST(LegalTexts, TheTermsKeepTheirNumberingWithItsGaps)
{
    EXPECT_EQ(
        titlesOf(TermsOfServiceView::termsSections()),
        QStringList({"1. Acceptance of Terms", "2. Description of Service", "4. User Responsibilities", "4.2 API Usage",
                     "4.3 Content", "4.4 Audio File Storage", "5. Intellectual Property", "6. Privacy and Data",
                     "7. Disclaimers and Limitations", "9. Termination", "10. Updates and Changes", "11. Governing Law",
                     "12. Severability", "13. Contact Information", "14. Entire Agreement"}));
}

TEST(LegalTexts, ThePrivacyPolicyTitlesCarryNoNumbers)
{
    EXPECT_EQ(titlesOf(PrivacyPolicyView::policySections()),
              QStringList({"Introduction", "Information We Collect", "Information We Do NOT Collect",
                           "How We Use Your Information", "Data Security", "Third-Party Services", "Your Rights",
                           "GDPR Compliance (European Users)", "Data Retention", "Children's Privacy",
                           "Changes to This Policy", "Contact Us"}));
}

// What the bodies say must hold for this product on Linux.
TEST(LegalTexts, TheBodiesSayWhatIsTrueHere)
{
    QString all;
    // Both documents are joined into one string, each body followed by a newline, so each phrase
    // below only needs to occur somewhere in either document.
    for (const auto &sections : {TermsOfServiceView::termsSections(), PrivacyPolicyView::policySections()}) {
        for (const LegalTextView::Section &section : sections)
            all += section.body + '\n';
    }
    // Each phrase must occur at least once; the streamed string names the phrase that is missing
    // in the failure message.
    for (const char *truth : {"~/.local/share/com.quillvane.Quillvane/recordings", "secret service", "DeepL",
                              "Anthropic", "translation relay", "random identifier", "HTTPS", "Auto Clean"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(truth))) << truth;
    // Paths and store names of another platform must occur nowhere in either document.
    for (const char *falsehood : {"macOS", "Keychain", "Library/", "Application Support"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(falsehood))) << falsehood;
    // Bullets are characters of the text, and one list uses crosses.
    const QString notCollected = PrivacyPolicyView::policySections().at(2).body;
    // Index 2 is "Information We Do NOT Collect" in the title list checked above. Every line
    // produced by the split must start with the cross and a space, so a trailing newline in that
    // body would yield an empty line that fails.
    for (const QString &line : notCollected.split('\n'))
        EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << qPrintable(line);
}

// One parameter of the view suite. name gives the test suffix and the screenshot name, make builds
// the view with the callback its Done button invokes, and title is the expected window and view
// title.
struct DocumentCase
{
    const char *name;
    std::function<LegalTextView *(std::function<void()> dismiss)> make;
    const char *title;
};

class LegalTextViewTest : public ::testing::TestWithParam<DocumentCase>
{
protected:
    // Without a display the assertion fails the test in SetUp, before any widget is built.
    void SetUp() override { ASSERT_TRUE(DesktopServices::requireDisplay()); }
};

TEST_P(LegalTextViewTest, DoneClosesTheSheetAndTheDocumentOpensAgainAtItsTop)
{
    // The presenter is the parent window the sheet opens over; it must be exposed before the sheet
    // opens.
    QWidget presenter;
    presenter.resize(800, 700);
    presenter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter));
    // Two rounds. The second round builds a new sheet and view after the first was deleted, and it
    // still expects the scroll value 0 although the first round moved it to 200.
    for (int round = 0; round < 2; ++round) {
        LegalTextView *view = nullptr;
        // The sheet calls the factory with its own done callback. The lambda keeps the returned
        // view so the test can reach its scroll area and button. The QPointer turns null once the
        // sheet is deleted.
        QPointer<DocumentSheet> sheet = new DocumentSheet(
            [&](std::function<void()> done) -> QWidget * { return view = GetParam().make(std::move(done)); },
            &presenter);
        // Deleting on finished is what the wait below observes; without this connection the
        // QPointer would never clear and the wait would time out.
        QObject::connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        ASSERT_EQ(sheet->view(), view);
        EXPECT_EQ(sheet->windowTitle(), QString::fromUtf8(GetParam().title));
        EXPECT_GE(sheet->width(), LegalTextView::kMinimumSize.width());
        EXPECT_GE(sheet->height(), LegalTextView::kMinimumSize.height());
        EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
        // Moved away from the top so that the next round can tell a fresh view from a reused one.
        view->scrollArea()->verticalScrollBar()->setValue(200);
        QTest::mouseClick(view->doneButton(), Qt::LeftButton);
        EXPECT_TRUE(TestWait::sleepUntil(
            [&] {
                // Deferred deletes are flushed on every poll, because deleteLater only takes
                // effect when the event loop reaches it.
                WidgetProbes::runDeferredDeletes();
                return sheet.isNull();
            },
            kTimeoutMs));
    }
}

TEST_P(LegalTextViewTest, AtTheMinimumSizeTheBarStaysNothingIsCutAndTheScrollBarShows)
{
    // Built with an empty dismiss callback, since no sheet is involved; the unique_ptr owns the
    // top-level view across both appearances.
    std::unique_ptr<LegalTextView> view(GetParam().make({}));
    // The same view is restyled, resized to kMinimumSize and shown again for each appearance.
    for (DesignSystem::Appearance appearance : {DesignSystem::Appearance::light, DesignSystem::Appearance::dark}) {
        view->setPalette(DesignSystem::palette(appearance));
        view->resize(LegalTextView::kMinimumSize);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_EQ(view->size(), LegalTextView::kMinimumSize);
        // Lets pending layout run before titles, visibility and label sizes are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->title(), QString::fromUtf8(GetParam().title));
        EXPECT_EQ(view->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_TRUE(view->scrollArea()->verticalScrollBar()->isVisible());
        // The bar is outside what scrolls.
        EXPECT_FALSE(view->scrollArea()->widget()->isAncestorOf(view->doneButton()));
        // Every text whole: the document's content is laid out at the width, as tall as its texts need.
        QWidget *document = view->scrollArea()->widget();
        EXPECT_TRUE(WidgetProbes::labelsFit(document));
        EXPECT_TRUE(WidgetProbes::labelsFit(view.get()));
        for (QLabel *label : document->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The name combines case and appearance, for example legal-terms-dark.
        const QString name =
            QStringLiteral("legal-%1-%2")
                .arg(QString::fromLatin1(GetParam().name),
                     appearance == DesignSystem::Appearance::light ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_TRUE(WidgetProbes::saveScreenshot(view.get(), name));
        // Scrolled to the end, the last section shows with room after it.
        view->scrollArea()->verticalScrollBar()->setValue(view->scrollArea()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        // Section bodies are found by object name, and the test takes the last entry of this list
        // as the final section's body.
        const QList<QLabel *> bodies = document->findChildren<QLabel *>(QStringLiteral("legalSectionBody"));
        ASSERT_FALSE(bodies.isEmpty());
        const int lastBottom = bodies.last()->geometry().bottom();
        // At least 70 pixels of document must remain below the bottom edge of that body.
        EXPECT_GE(document->height() - lastBottom, 70);
        // Hidden so the next pass's show() starts a new exposure for qWaitForWindowExposed.
        view->hide();
    }
}

// The name lambda gives each instantiation its case name, so the tests read …/terms and …/privacy.
INSTANTIATE_TEST_SUITE_P(Documents, LegalTextViewTest,
                         ::testing::Values(DocumentCase{"terms",
                                                        [](std::function<void()> dismiss) -> LegalTextView * {
                                                            return new TermsOfServiceView(std::move(dismiss));
                                                        },
                                                        "Terms of Service"},
                                           DocumentCase{"privacy",
                                                        [](std::function<void()> dismiss) -> LegalTextView * {
                                                            return new PrivacyPolicyView(std::move(dismiss));
                                                        },
                                                        "Privacy Policy"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
