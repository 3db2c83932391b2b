#pragma once

#include "AudioCapture.h"

#include <functional>
#include <memory>

class AccessibilityTrust;
class AlertPresenter;
class DeviceSerialSource;
class EventSoundPlayer;
class GlobalEventMonitor;
class HotKeyCenter;
class MicrophoneAccess;
class Notifier;
class PasteSimulator;
class ProcessorLoad;
class Pasteboard;
class QString;
class QWidget;
class SecretStore;
class SingleInstance;
class TimerFactory;

// The backend of each platform interface, chosen here and nowhere else (on Linux: X11, D-Bus and PulseAudio, in
// Platform/linux/). The application root makes each once; tests make the one they exercise.
namespace PlatformBackends {

std::unique_ptr<HotKeyCenter> makeHotKeyCenter();
std::unique_ptr<GlobalEventMonitor> makeGlobalEventMonitor();
std::unique_ptr<Pasteboard> makePasteboard();
// The wait for released modifiers runs on the given timers, which must outlive the simulator.
std::unique_ptr<PasteSimulator> makePasteSimulator(TimerFactory &timers);
std::unique_ptr<Notifier> makeNotifier(const QString &applicationName);
// An alert placed over the main window is shown over what `mainWindow` gives, when that is visible.
std::unique_ptr<AlertPresenter> makeAlertPresenter(std::function<QWidget *()> mainWindow = {});
// The desktop's secret service; never a plain-text file.
std::unique_ptr<SecretStore> makeSecretStore();
std::unique_ptr<SingleInstance> makeSingleInstance();
// The system's audio input: the audio server's default source, followed on the process's one connection to the
// server (which the cues share and which comes back by itself after the server restarted), so a start asks the
// server nothing.
AudioCaptureFactory makeAudioCaptureFactory();
// The sound cues' way out: the audio server's default output as each cue starts, on the same connection.
std::unique_ptr<EventSoundPlayer> makeEventSoundPlayer();
// The first-launch setup's permissions: the audio server has the input the recorder would use; the synthetic paste
// can be posted.
std::unique_ptr<MicrophoneAccess> makeMicrophoneAccess();
std::unique_ptr<AccessibilityTrust> makeAccessibilityTrust();
// What identifies this computer to the statistics' scrambling: an id derived from the machine id, never the id itself.
std::unique_ptr<DeviceSerialSource> makeDeviceSerialSource();
// How many CPUs other work leaves free, for the recognition engines' thread counts: the kernel's run queue.
std::shared_ptr<ProcessorLoad> makeProcessorLoad();

} // namespace PlatformBackends
