#include "FirstLaunchSheet.h"

#include "Controls/DesignSystem.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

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

void FirstLaunchSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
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
