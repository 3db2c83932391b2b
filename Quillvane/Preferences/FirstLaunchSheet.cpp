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
    disconnect(m_screenConnection);
    if (screen)
        m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this, &FirstLaunchSheet::fitScreen);
    fitScreen();
}

void FirstLaunchSheet::fitScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    // Its own frame once the window manager has put one around it; until then the window under it has the same kind.
    QMargins frame = WindowPlacement::frameMargins(this);
    if (frame.isNull())
        frame = WindowPlacement::frameMargins(windowUnder());
    const QRect available = where->availableGeometry();
    setFixedHeight(std::min(kSize.height(), available.height() - frame.top() - frame.bottom()));
    if (!isVisible())
        return;
    // Kept inside the free area, moved no further than it must be.
    const QRect placed = geometry().marginsAdded(frame);
    QPoint topLeft = placed.topLeft();
    topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - placed.width())));
    topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - placed.height())));
    if (topLeft != placed.topLeft())
        move(topLeft);
}

void FirstLaunchSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, &FirstLaunchSheet::followScreen, Qt::UniqueConnection);
    followScreen(screen());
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
