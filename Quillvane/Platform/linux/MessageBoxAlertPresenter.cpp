/*
 * Shows an alert as a QMessageBox run with exec() and reports which of the given buttons was
 * pressed, as its index.
 */
#include "MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlertPresenter::runModal(const QString &messageText, const QString &informativeText, Style style,
                                       const QStringList &buttons, Placement placement)
{
    QWidget *parent = nullptr;
    // Only a visible main window becomes the parent. Otherwise the box has no parent, and exec()
    // makes it application modal.
    if (placement == Placement::overMainWindow && m_mainWindow) {
        QWidget *window = m_mainWindow();
        if (window && window->isVisible())
            parent = window;
    }
    QMessageBox box(parent);
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(QStringLiteral("Quillvane"));
    box.setText(messageText);
    box.setInformativeText(informativeText);
    switch (style) {
    case Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    QList<QAbstractButton *> added;
    for (const QString &title : buttons)
        added.append(box.addButton(title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (added.isEmpty())
        added.append(box.addButton(QMessageBox::Ok));
    // Escape and closing the window answer with the first button, never with one that leads somewhere.
    box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    box.setEscapeButton(added.first());
    box.exec();
    const int index = added.indexOf(box.clickedButton());
    // A box closed with no recorded button answers 0. With buttons "Open" and "Cancel", pressing
    // Cancel returns 1.
    return index < 0 ? 0 : index;
}
