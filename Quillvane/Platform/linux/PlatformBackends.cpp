/*
 * Supplies the Linux implementation behind each platform interface, built on X11, D-Bus,
 * PulseAudio, Qt and the machine-id file. Each call makes a new object that the caller owns. The
 * audio capture factory, the event sound player and the microphone access are each given what
 * PulseConnection::shared() returns at the time of the call.
 */
#include "Platform/PlatformBackends.h"

#include "AudioInputMicrophoneAccess.h"
#include "DBusNotifier.h"
#include "DBusSingleInstance.h"
#include "MachineIdSerialSource.h"
#include "MessageBoxAlertPresenter.h"
#include "PulseAudioCapture.h"
#include "PulseConnection.h"
#include "PulseEventSoundPlayer.h"
#include "QtPasteboard.h"
#include "RunQueueProcessorLoad.h"
#include "SecretServiceStore.h"
#include "X11GlobalEventMonitor.h"
#include "X11HotKeyCenter.h"
#include "X11PasteSimulator.h"
#include "XTestAccessibilityTrust.h"

namespace PlatformBackends {

std::unique_ptr<HotKeyCenter> makeHotKeyCenter()
{
    return std::make_unique<X11HotKeyCenter>();
}

std::unique_ptr<GlobalEventMonitor> makeGlobalEventMonitor()
{
    return std::make_unique<X11GlobalEventMonitor>();
}

std::unique_ptr<Pasteboard> makePasteboard()
{
    return std::make_unique<QtPasteboard>();
}

std::unique_ptr<PasteSimulator> makePasteSimulator(TimerFactory &timers)
{
    return std::make_unique<X11PasteSimulator>(timers);
}

std::unique_ptr<Notifier> makeNotifier(const QString &applicationName)
{
    return std::make_unique<DBusNotifier>(applicationName);
}

std::unique_ptr<AlertPresenter> makeAlertPresenter(std::function<QWidget *()> mainWindow)
{
    auto presenter = std::make_unique<MessageBoxAlertPresenter>();
    // An empty function is not stored, which leaves the presenter with no main window, so every
    // alert is shown without a parent.
    if (mainWindow)
        presenter->setMainWindowLookup(std::move(mainWindow));
    return presenter;
}

std::unique_ptr<SecretStore> makeSecretStore()
{
    return std::make_unique<SecretServiceStore>();
}

std::unique_ptr<SingleInstance> makeSingleInstance()
{
    return std::make_unique<DBusSingleInstance>();
}

AudioCaptureFactory makeAudioCaptureFactory()
{
    // The connection is fetched once here and captured, so every capture the factory makes later
    // uses that connection. Each call to the factory makes a new capture of the default input.
    std::shared_ptr<PulseConnection> connection = PulseConnection::shared();
    return [connection]() -> std::unique_ptr<AudioCapture> { return PulseAudioCapture::forDefaultInput(connection); };
}

std::unique_ptr<EventSoundPlayer> makeEventSoundPlayer()
{
    return std::make_unique<PulseEventSoundPlayer>(PulseConnection::shared());
}

std::unique_ptr<DeviceSerialSource> makeDeviceSerialSource()
{
    return std::make_unique<MachineIdSerialSource>();
}

std::unique_ptr<MicrophoneAccess> makeMicrophoneAccess()
{
    return std::make_unique<AudioInputMicrophoneAccess>(PulseConnection::shared());
}

std::unique_ptr<AccessibilityTrust> makeAccessibilityTrust()
{
    return std::make_unique<XTestAccessibilityTrust>();
}

std::shared_ptr<ProcessorLoad> makeProcessorLoad()
{
    // Unlike the others, this one is returned as a shared pointer, so several holders can keep it.
    return std::make_shared<RunQueueProcessorLoad>();
}

} // namespace PlatformBackends
