/*
 * Makes, places, fades and moves the heads-up window. The first showHUD builds a frameless
 * top-level widget around a RecordingHUD bound to that controller, and later shows and hides reuse
 * it. m_serial goes up with every show and hide, so an older fade-out still runs its completion
 * but neither changes the opacity nor hides a window that was shown again. Screen changes restart
 * a single-shot timer whose timeout slides a visible window to the new top centre. cleanup() drops
 * the screen connections and the window, and with it the move animation and the HUD that the
 * window owns.
 */
#include "RecordingHUDWindowManager.h"

#include "RecordingHUD.h"
#include "SoundManager.h"

#include "Platform/Compositor.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace {

// The timing curves of the fades and the move, as cubic Béziers through (0, 0) and (1, 1).
QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve easeIn()
{
    return bezier(0.42, 0.0, 1.0, 1.0);
}

QEasingCurve easeOut()
{
    return bezier(0.0, 0.0, 0.58, 1.0);
}

QEasingCurve easeInOut()
{
    return bezier(0.42, 0.0, 0.58, 1.0);
}

} // namespace

RecordingHUDWindowManager::RecordingHUDWindowManager(TimerFactory &timers, SoundSource sound, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
    , m_sound(std::move(sound))
    , m_fadeIn(new QVariantAnimation(this))
{
    m_fadeIn->setStartValue(0.0);
    // The fade-in ends at kShownOpacity, not at full opacity.
    m_fadeIn->setEndValue(kShownOpacity);
    m_fadeIn->setEasingCurve(easeOut());
    m_fadeIn->setDuration(int(kFadeInDuration.count()));
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &opacity) { setOpacity(opacity.toDouble()); });
    // Single-shot and restarted by each change, so only the last change in a burst leads to a
    // move.
    m_screenChangeTimer.setSingleShot(true);
    m_screenChangeTimer.setInterval(kScreenChangeDelay);
    connect(&m_screenChangeTimer, &QTimer::timeout, this, &RecordingHUDWindowManager::replaceWindow);
}

RecordingHUDWindowManager::~RecordingHUDWindowManager()
{
    // Fade-out animations are children of this object and go with it, so their completions never
    // run.
    cleanup();
}

QRect RecordingHUDWindowManager::hudFrame(const std::optional<QRect> &screenGeometry)
{
    if (!screenGeometry)
        return QRect(0, 0, kWindowWidth, kWindowHeight);
    const QRect &screen = *screenGeometry;
    // A 1920-wide screen at x 0 gives x = floor(1720 / 2) = 860 and y = 0 + 40.
    const int x = screen.x() + int(std::floor((screen.width() - kWindowWidth) / 2.0));
    return QRect(x, screen.y() + kTopMargin, kWindowWidth, kWindowHeight);
}

QRect RecordingHUDWindowManager::hudFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // primaryScreen can be null when there are no screens; the frame then falls back to the
    // origin.
    return hudFrame(screen ? std::optional(screen->geometry()) : std::nullopt);
}

QWidget *RecordingHUDWindowManager::window() const
{
    return m_window.get();
}

void RecordingHUDWindowManager::setupWindow(ShortcutManager &manager)
{
    // Bypassing the window manager keeps it from ever giving the window the focus, framing it or listing it;
    // transparency for input lets clicks through on the X server itself, not only inside Qt.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                         Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                                         Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // A translucent background lets the corners outside the capsule show through when a compositor
    // is running.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setFocusPolicy(Qt::NoFocus);
    window->setWindowTitle(QStringLiteral("Quillvane"));
    window->setFixedSize(kWindowWidth, kWindowHeight);

    m_hud = new RecordingHUD(m_timers, window.get());
    // Centres the 160 × 40 capsule in the 200 × 44 window, at an offset of (20, 2).
    m_hud->move((kWindowWidth - RecordingHUD::kWidth) / 2, (kWindowHeight - RecordingHUD::kHeight) / 2);
    // This controller stays bound for as long as the window lives; later showHUD calls do not
    // rebind.
    m_hud->observe(manager);

    // The move animation is parented to the window and freed with it; cleanup only clears the
    // pointer.
    m_move = new QPropertyAnimation(window.get(), "pos", window.get());
    m_move->setDuration(int(kReplaceDuration.count()));
    m_move->setEasingCurve(easeInOut());
    // The window goes into the member last; the lines above reach it through window.get().
    m_window = std::move(window);
}

void RecordingHUDWindowManager::applyShape()
{
    // Without a compositor the transparent corners would show black; the window is cut to the capsule instead.
    if (Compositor::isActive()) {
        // Removes a mask left from a time when no compositor was running.
        m_window->clearMask();
        return;
    }
    const QRect capsule = m_hud->geometry();
    const int diameter = capsule.height();
    // The middle band between the two end circles; for the capsule at (20, 2) it spans x from 40
    // to 160.
    QRegion shape(capsule.adjusted(diameter / 2, 0, -diameter / 2, 0));
    shape += QRegion(QRect(capsule.left(), capsule.top(), diameter, diameter), QRegion::Ellipse);
    // QRect::right() is one less than left + width, hence the +1.
    shape += QRegion(QRect(capsule.right() + 1 - diameter, capsule.top(), diameter, diameter), QRegion::Ellipse);
    m_window->setMask(shape);
}

void RecordingHUDWindowManager::setOpacity(double opacity)
{
    m_opacity = opacity;
    // The value is kept even without a window, so that the next fade-out starts from it.
    if (m_window)
        m_window->setWindowOpacity(opacity);
}

void RecordingHUDWindowManager::showHUD(ShortcutManager &manager)
{
    if (!m_window)
        setupWindow(manager);
    // A new serial means that pending fade-outs will neither hide the window nor move its opacity.
    ++m_serial;
    m_fadeIn->stop();
    // Stops a running fade-in and a running move, so neither one works against the fresh position
    // and opacity.
    m_move->stop();
    // Placed again at each show, on whatever the primary screen is now.
    m_window->move(hudFrame().topLeft());
    applyShape();
    const bool compositing = Compositor::isActive();
    // Without a compositor, the window goes straight to the shown opacity.
    setOpacity(compositing ? 0.0 : kShownOpacity);
    m_window->show();
    // Showing again does not restack a window; raising puts it above windows opened since.
    m_window->raise();
    if (compositing)
        m_fadeIn->start();
}

void RecordingHUDWindowManager::hideHUD(std::function<void()> completion)
{
    if (!m_window) {
        if (completion)
            completion();
        return;
    }
    // The cue is played before anything changes on screen.
    playEndCue();
    // The serial captured here lets later calls tell whether this fade is still the newest.
    const quint64 serial = ++m_serial;
    m_fadeIn->stop();
    const bool compositing = Compositor::isActive();
    // Without a compositor, the window goes down at once, but the completion still waits for the
    // fade's duration.
    if (!compositing)
        m_window->hide();
    // The fade is also the completion's clock, with or without a compositor to show it.
    auto *fade = new QVariantAnimation(this);
    // Starts from the last opacity set, so a hide in the middle of a fade-in continues from, for
    // example, 0.45.
    fade->setStartValue(m_opacity);
    fade->setEndValue(0.0);
    fade->setEasingCurve(easeIn());
    fade->setDuration(int(kFadeOutDuration.count()));
    if (compositing) {
        connect(fade, &QVariantAnimation::valueChanged, this, [this, serial](const QVariant &opacity) {
            // A later show or hide stops this fade from moving the opacity.
            if (serial == m_serial)
                setOpacity(opacity.toDouble());
        });
    }
    connect(fade, &QAbstractAnimation::finished, this,
            [this, serial, completion = std::move(completion)] { finishFadeOut(serial, completion); });
    // The animation deletes itself once it stops.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordingHUDWindowManager::finishFadeOut(quint64 serial, const std::function<void()> &completion)
{
    // A show (or a newer hide) since this fade began owns the window now.
    if (serial == m_serial && m_window)
        m_window->hide();
    // The completion runs whatever the serial, so every fade-out completes.
    if (completion)
        completion();
}

void RecordingHUDWindowManager::playEndCue()
{
    // The source is asked at each fade-out rather than once at construction.
    SoundManager &sound = m_sound();
    if (sound.isEnabled())
        sound.playDisappear();
}

void RecordingHUDWindowManager::observeScreenChanges()
{
    // A second call, before any cleanup(), does nothing.
    if (m_observingScreens)
        return;
    m_observingScreens = true;
    // A screen added later also gets a geometry watch.
    m_screenConnections << connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        screensChanged();
    });
    m_screenConnections << connect(qGuiApp, &QGuiApplication::screenRemoved, this,
                                   &RecordingHUDWindowManager::screensChanged);
    m_screenConnections << connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
                                   &RecordingHUDWindowManager::screensChanged);
    // Screens present now are watched once here.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}

void RecordingHUDWindowManager::watchScreen(QScreen *screen)
{
    m_screenConnections << connect(screen, &QScreen::geometryChanged, this, &RecordingHUDWindowManager::screensChanged);
}

void RecordingHUDWindowManager::screensChanged()
{
    // A burst of changes (a monitor plugged in changes several things) moves the window once.
    m_screenChangeTimer.start();
}

void RecordingHUDWindowManager::replaceWindow()
{
    // A hidden window is not moved; the next showHUD places it in any case.
    if (!m_window || !m_window->isVisible())
        return;
    // A move already running is stopped, so the new move starts from where the window stands now.
    m_move->stop();
    m_move->setStartValue(m_window->pos());
    m_move->setEndValue(hudFrame().topLeft());
    m_move->start();
}

void RecordingHUDWindowManager::cleanup()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_screenConnections))
        disconnect(connection);
    m_screenConnections.clear();
    // Cleared so that observeScreenChanges can connect again after cleanup.
    m_observingScreens = false;
    m_screenChangeTimer.stop();
    m_fadeIn->stop();
    // The move animation and the HUD are owned by the window, so the pointers are cleared before
    // the window is destroyed.
    m_move = nullptr;
    m_hud = nullptr;
    m_window.reset();
}
