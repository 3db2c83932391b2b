#pragma once

#include "Core/DictationServices.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPropertyAnimation;
class QScreen;
class QVariantAnimation;
class QWidget;
class RecordingHUD;
class SoundManager;
class TimerFactory;

// Owns the heads-up window: a small borderless window at the top centre of the primary screen that shows the
// recording indicator while a dictation records and is processed. It floats above other windows, never takes the
// keyboard focus or activates anything, and lets every mouse event through to what lies beneath.
//
// The window is made at the first showHUD and then kept: hiding takes it off screen. Opacity fades need a
// compositing manager; without one the window appears and disappears at once, and hideHUD still calls its completion
// only when the fade would have ended. The fades are Qt animations, so they keep the time of the animation clock.
// Every fade-out runs its whole course and completes, in the order they began; only the newest show or hide moves
// the opacity, and a showHUD during a fade-out keeps the window up (the fade's completion still runs). The end cue
// comes from the sound source, asked at each fade-out (so the sound manager can be made only then). Main thread only.
class RecordingHUDWindowManager : public QObject, public HUDManager
{
    Q_OBJECT

public:
    static constexpr int kWindowWidth = 200;
    static constexpr int kWindowHeight = 44;
    // From the top of the screen to the top of the window.
    static constexpr int kTopMargin = 40;
    static constexpr double kShownOpacity = 0.9;
    static constexpr std::chrono::milliseconds kFadeInDuration{200};
    static constexpr std::chrono::milliseconds kFadeOutDuration{200};
    static constexpr std::chrono::milliseconds kScreenChangeDelay{100};
    static constexpr std::chrono::milliseconds kReplaceDuration{300};

    // Where the end cue comes from; called at each fade-out.
    using SoundSource = std::function<SoundManager &()>;

    // The window's clock runs on the given timers, which must outlive this object.
    RecordingHUDWindowManager(TimerFactory &timers, SoundSource sound, QObject *parent = nullptr);
    // Runs cleanup(). Completions of fade-outs still running are dropped: their caller is going away too.
    ~RecordingHUDWindowManager() override;

    // The window's rectangle for a primary screen of the given geometry (Qt's screen coordinates, origin top left):
    // centred, its top edge kTopMargin below the screen's top. Without a screen: the origin.
    static QRect hudFrame(const std::optional<QRect> &screenGeometry);
    // For the primary screen now.
    static QRect hudFrame();

    // Shows the window with a fade-in, making it first when there is none. The controller of the first show stays
    // the source of what the window shows for as long as the window lives.
    void showHUD(ShortcutManager &manager) override;
    // Fades out with the end cue (when sound feedback is on), takes the window off screen and then calls the
    // completion. Without a window: no cue, and the completion runs at once.
    void hideHUD(std::function<void()> completion) override;
    // Stops following the screens and closes the window; a later showHUD makes a new one. Fade-outs still running
    // call their completions when due.
    void cleanup() override;
    // Moves a shown window back to the top centre, shortly after the screens change. Once per manager.
    void observeScreenChanges() override;

    // Null before the first show and after cleanup().
    QWidget *window() const;
    RecordingHUD *hud() const { return m_hud; }

private:
    void setupWindow(ShortcutManager &manager);
    void setOpacity(double opacity);
    void finishFadeOut(quint64 serial, const std::function<void()> &completion);
    void playEndCue();
    void watchScreen(QScreen *screen);
    void screensChanged();
    void replaceWindow();
    void applyShape();

    TimerFactory &m_timers;
    SoundSource m_sound;
    std::unique_ptr<QWidget> m_window;
    RecordingHUD *m_hud = nullptr;
    QVariantAnimation *m_fadeIn = nullptr;
    // The opacity last given to the window; the widget only keeps it in steps of 1/255.
    double m_opacity = 1.0;
    QPropertyAnimation *m_move = nullptr;

    // Counts shows and hides: a fade only moves the opacity, and a fade-out only takes the window down, when nothing
    // came after it.
    quint64 m_serial = 0;

    bool m_observingScreens = false;
    QList<QMetaObject::Connection> m_screenConnections;
    QTimer m_screenChangeTimer;
};
