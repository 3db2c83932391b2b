#include "Recognition/ModelCatalogue.h"
#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/ModelGenerator.h"
#include "support/PasteTarget.h"
#include "support/TerminalWindow.h"
#include "support/Xdotool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The application itself, dictating into a terminal as people dictate commands and messages into a shell: xterm
// focused and running a program that reads what it is sent, a spoken dictation recognised by Parakeet (a generated
// model in the application's models folder). The program gets the dictated text, the same text the clipboard holds,
// and no control character; what the person had selected in another application is selected again afterwards.
namespace {

const QString kSelected = QStringLiteral("selected before the dictation");

TEST(TerminalDictationEndToEndTest, ADictationIntoXtermArrivesAsText)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString speech = home.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(AppDictation::prepareToDictate(speech, QStringLiteral("Commit the changes to the main branch.")));
    const ModelFile model = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
    QString error;
    ASSERT_TRUE(ModelGenerator::writeParakeetModel(AppDictation::modelPath(home.path(), model),
                                                   ModelGenerator::ParakeetModelShape::micro(), 1, &error))
        << qPrintable(error);

    PasteTarget selection;
    ASSERT_TRUE(selection.start({"--primary", kSelected}));
    ApplicationProcess app(ApplicationProcess::returningUserEnvironment(home.path()), QProcess::MergedChannels);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilReady());
    TerminalWindow terminal(TerminalWindow::Emulator::xterm);
    ASSERT_TRUE(terminal.start());

    QString recording;
    ASSERT_TRUE(AppDictation::startDictation(home.path(), &recording)) << qPrintable(app.lines().join('\n'));
    DesktopServices::MicrophonePlayback playback;
    ASSERT_TRUE(AppDictation::speak(playback, speech));
    ASSERT_TRUE(AppDictation::stopDictation([&] { return app.answers(); }));

    // The application holds the clipboard once the dictation ended; the paste follows.
    QString dictated;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(dictated = QGuiApplication::clipboard()->text()).isEmpty(); },
                                AppDictation::kTimeoutMs))
        << "nothing was delivered; printed:\n"
        << qPrintable(app.lines().join('\n'));
    ASSERT_TRUE(dictated.endsWith(QLatin1Char(' ')));
    const QByteArray expected = dictated.toUtf8();
    EXPECT_TRUE(terminal.waitForBytes(expected.size()));
    EXPECT_EQ(terminal.received().toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(PasteTarget::waitForPrimarySelection(kSelected, AppDictation::kTimeoutMs));
    EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"}));
}

} // namespace
