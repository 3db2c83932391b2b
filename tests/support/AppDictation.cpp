/*
 * Drives the application binary's dictation from outside, as a user would. The shortcut goes
 * through xdotool, the heads-up window is looked for by its title on the display, and each
 * recording appears as a new WAV file in the home's recordings folder. startDictation counts the
 * recordings before pressing, so recordingStarted can tell the new file from older ones.
 * stopDictation presses again and runs the caller's responsiveness check both before and after the
 * heads-up window goes away.
 */
#include "AppDictation.h"

#include "ApplicationProcess.h"
#include "DesktopServices.h"
#include "Recognition/ModelCatalogue.h"
#include "SpeechFixtures.h"
#include "Xdotool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QtEndian>

namespace AppDictation {

::testing::AssertionResult prepareToDictate(const QString &speech, const QString &sentence)
{
    // The checks stop at the first missing piece and hand back that check's own failure unchanged.
    if (auto display = DesktopServices::requireDisplay(); !display)
        return display;
    if (auto audio = DesktopServices::requireAudio(); !audio)
        return audio;
    if (auto tray = DesktopServices::requireTrayHost(); !tray)
        return tray;
    if (ApplicationProcess::busNameHasOwner())
        return ::testing::AssertionFailure() << "another Quillvane runs on the test bus";
    // An empty string means the WAV was written; any text is the reason it was not.
    if (const QString failure = SpeechFixtures::makeSpeechWav(speech, sentence); !failure.isEmpty())
        return ::testing::AssertionFailure() << qPrintable(failure);
    return ::testing::AssertionSuccess();
}

QString modelPath(const QString &home, const ModelFile &model)
{
    const QString folder =
        ApplicationProcess::appFolder(home) + QStringLiteral("/Models/") + ModelCatalogue::folderName(model.engine);
    // The folder is made so the caller can write the model straight to the returned path; mkpath
    // also succeeds when the folder already exists.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + model.fileName;
}

bool headsUpShown()
{
    QProcess search;
    // The title is anchored at both ends, so windows whose titles only contain the word do not
    // match; with no match the output is empty.
    search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", QStringLiteral("^Quillvane$")});
    return search.waitForFinished(kTimeoutMs) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
}

QStringList recordings(const QString &home)
{
    QStringList paths;
    const QDir folder(ApplicationProcess::appFolder(home) + QStringLiteral("/recordings"));
    // Sorting by time and then reversing puts the newest file last, which recordingStarted reads
    // with constLast.
    for (const QFileInfo &file :
         folder.entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time | QDir::Reversed))
        paths << file.filePath();
    return paths;
}

::testing::AssertionResult isWholeWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot read " << qPrintable(path);
    const QByteArray bytes = file.readAll();
    // A canonical WAV has a 44-byte header. The RIFF size at offset 4 counts everything after the
    // first 8 bytes, and the data size at offset 40 counts everything after the header. For a
    // 1044-byte file these must read 1036 and 1000.
    if (bytes.size() < 44 || qFromLittleEndian<quint32>(bytes.constData() + 4) != quint32(bytes.size() - 8) ||
        qFromLittleEndian<quint32>(bytes.constData() + 40) != quint32(bytes.size() - 44))
        return ::testing::AssertionFailure()
               << "the header of " << qPrintable(QFileInfo(path).fileName()) << " says "
               << (bytes.size() < 44 ? 0 : qFromLittleEndian<quint32>(bytes.constData() + 40)) << " bytes of audio, "
               << "the file holds " << std::max<qsizetype>(0, bytes.size() - 44);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult press()
{
    return Xdotool::run({"key", "ctrl+shift+b"});
}

::testing::AssertionResult recordingStarted(const QString &home, qsizetype before, QString *recording)
{
    // Both a new file and the heads-up window are required, so an old file alone does not pass.
    if (!QTest::qWaitFor([&] { return recordings(home).size() > before && headsUpShown(); }, kTimeoutMs))
        return ::testing::AssertionFailure() << "no recording started";
    *recording = recordings(home).constLast();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult startDictation(const QString &home, QString *recording)
{
    // The count is taken before the press, so a file created quickly after it is still counted as
    // new.
    const qsizetype before = recordings(home).size();
    if (auto pressed = press(); !pressed)
        return pressed;
    return recordingStarted(home, before, recording);
}

::testing::AssertionResult stopDictation(const std::function<::testing::AssertionResult()> &answers)
{
    if (auto pressed = press(); !pressed)
        return pressed;
    // This check runs while the dictation is still stopping, and again after it has ended.
    if (auto answered = answers(); !answered)
        return answered;
    if (!QTest::qWaitFor([] { return !headsUpShown(); }, kTimeoutMs))
        return ::testing::AssertionFailure() << "the dictation never ended";
    return answers();
}

::testing::AssertionResult speak(DesktopServices::MicrophonePlayback &playback, const QString &speech)
{
    if (auto started = playback.start(speech); !started)
        return started;
    if (auto finished = playback.waitForFinished(); !finished)
        return finished;
    // The extra wait lets the last of the speech reach the capture before the caller goes on.
    QTest::qWait(400);
    return ::testing::AssertionSuccess();
}

} // namespace AppDictation
