#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

struct ModelFile;

namespace DesktopServices {
class MicrophonePlayback;
}

// The application binary's dictations, driven from outside as a user does: the shortcut pressed with xdotool, the
// heads-up window looked for on the display, the recordings read from the folder of the home it was started with.
namespace AppDictation {

inline constexpr int kTimeoutMs = 15000;

// What a dictation of the application binary needs: the test desktop's display, audio and tray host, no Quillvane
// on its bus yet, and the sentence spoken into a WAV file at `speech`.
::testing::AssertionResult prepareToDictate(const QString &speech, const QString &sentence);

// Where an application started with this home (ApplicationProcess::returningUserEnvironment) looks for the model
// file; its folder is made.
QString modelPath(const QString &home, const ModelFile &model);

// The heads-up window is up from the start of a dictation to its end.
bool headsUpShown();
// The recording files of an application started with this home (ApplicationProcess::returningUserEnvironment),
// oldest first.
QStringList recordings(const QString &home);
// The file's header gives the sizes the file has.
::testing::AssertionResult isWholeWav(const QString &path);

// Presses the dictation shortcut, Ctrl+Shift+B.
::testing::AssertionResult press();
// A dictation started by a press made when there were that many recordings: the path of its new recording file.
::testing::AssertionResult recordingStarted(const QString &home, qsizetype before, QString *recording);
// Presses the shortcut to start a dictation: the path of its new recording file.
::testing::AssertionResult startDictation(const QString &home, QString *recording);
// Presses the shortcut to stop: the main thread answers at once (as `answers` checks), the dictation ends, and it
// answers again.
::testing::AssertionResult stopDictation(const std::function<::testing::AssertionResult()> &answers);
// Plays the speech to its end, and a little longer: the capture's own latency.
::testing::AssertionResult speak(DesktopServices::MicrophonePlayback &playback, const QString &speech);

} // namespace AppDictation
