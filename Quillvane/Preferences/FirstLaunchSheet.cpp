#include "FirstLaunchSheet.h"

#include "Controls/DesignSystem.h"
#include "Controls/WindowPlacement.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

FirstLaunchSheet::FirstLaunchSheet(const PageFactory &page, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("firstLaunchSheet"));
    setWindowTitle(QStringLiteral("Quillvane Setup"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);
    // The window's palette and locale, as a sheet of it.
    setAttribute(Qt::WA_WindowPropagation);
    setPalette(QPalette());
    setLocale(QLocale(QLocale::English));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<FirstLaunchSheet> self(this);
    m_page = page ? page([self] {
        if (self)
            self->dismiss();
    })
                  : nullptr;
    if (!m_page)
        m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("firstLaunchPage"));
    layout->addWidget(m_page);
}

void FirstLaunchSheet::dismiss()
{
    m_dismissing = true;
    done(QDialog::Accepted);
    m_dismissing = false;
}

void FirstLaunchSheet::reject()
{
    // Escape and the like: the setup must be finished, not dismissed.
    if (m_dismissing)
        QDialog::reject();
}

void FirstLaunchSheet::closeEvent(QCloseEvent *event)
{
    if (m_dismissing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

QWidget *FirstLaunchSheet::windowUnder() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void FirstLaunchSheet::setVisible(bool visible)
{
    // Fitted before it is placed: the dialog is centred over the window under it with the height it has then.
    if (visible && !isVisible())
        fitScreen();
    QDialog::setVisible(visible);
}

void FirstLaunchSheet::followScreen(QScreen *screen)
{
    watchScreen(screen);
    // Moved to another screen, by a person or by the monitors changing, it is only kept reachable: it may stay
    // across two monitors, and it never grows back.
    const QScreen *where = this->screen();
    if (!where || !isVisible())
        return;
    const QRect kept = WindowPlacement::keptReachable(geometry(), frameMargins(), where->availableGeometry());
    if (kept != geometry())
        setFixedGeometry(kept);
}

void FirstLaunchSheet::watchScreen(QScreen *screen)
{
    disconnect(m_screenConnection);
    if (screen)
        m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, &FirstLaunchSheet::fitScreen);
}

QMargins FirstLaunchSheet::frameMargins() const
{
    // Its own frame once the window manager has put one around it; until then the window under it has the same kind.
    const QMargins frame = WindowPlacement::frameMargins(this);
    return frame.isNull() ? WindowPlacement::frameMargins(windowUnder()) : frame;
}

void FirstLaunchSheet::fitScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QMargins frame = frameMargins();
    const QRect available = where->availableGeometry();
    const int height = std::min(kSize.height(), available.height() - frame.top() - frame.bottom());
    if (!isVisible()) {
        setFixedHeight(height);
        return;
    }
    // Kept inside the free area, moved no further than it must be.
    const QRect placed = QRect(geometry().topLeft(), QSize(width(), height)).marginsAdded(frame);
    QPoint topLeft = placed.topLeft();
    topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - placed.width())));
    topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - placed.height())));
    const QRect fitted(topLeft + QPoint(frame.left(), frame.top()), QSize(width(), height));
    if (fitted != geometry())
        setFixedGeometry(fitted);
}

void FirstLaunchSheet::setFixedGeometry(const QRect &geometry)
{
    // To the window manager its size stays fixed throughout: limits loosened even for a moment may have it framed as
    // a window that can be resized (openbox adds a handle below those, 4 pixels taller) and keep that frame, which then
    // no longer fits where the sheet was fitted. A window manager resizes a window of fixed size where it is, as soon
    // as it reads the new limits; so the sheet takes its new place first and its new height there, where its top is
    // already where it fits, instead of at its old place, whose middle may be on another screen.
    if (geometry.topLeft() != this->geometry().topLeft())
        setGeometry(QRect(geometry.topLeft(), size()));
    // Both limits in one change: one after the other, they would let it be resized in between.
    setFixedSize(width(), geometry.height());
}

void FirstLaunchSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, &FirstLaunchSheet::followScreen, Qt::UniqueConnection);
    watchScreen(screen());
    fitScreen();
    // The sheet often shows while the window under it is being shown; a window manager then maps and activates
    // that window after the sheet, and a window blocked by the sheet has to hand the keyboard on.
    if (QWidget *under = windowUnder()) {
        under->installEventFilter(this);
        if (under->isActiveWindow())
            takeKeyboard();
    }
}

bool FirstLaunchSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowUnder() && event->type() == QEvent::WindowActivate && isVisible())
        takeKeyboard();
    return QDialog::eventFilter(watched, event);
}

void FirstLaunchSheet::takeKeyboard()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) {
                raise();
                activateWindow();
            }
        },
        Qt::QueuedConnection);
}
