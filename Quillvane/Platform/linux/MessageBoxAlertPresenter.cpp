#include "MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlertPresenter::runModal(const QString &messageText, const QString &informativeText, Style style,
                                       const QStringList &buttons)
{
    QMessageBox box;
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
    box.exec();
    const int index = added.indexOf(box.clickedButton());
    return index < 0 ? 0 : index;
}
