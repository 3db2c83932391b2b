#pragma once

#include "Platform/AlertPresenter.h"

#include <functional>

class QWidget;

// Alerts as QMessageBox dialogs, run with exec(). The first button is the accepting one.
class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    using AlertPresenter::runModal;
    int runModal(const QString &messageText, const QString &informativeText, Style style, const QStringList &buttons,
                 Placement placement) override;

    // The window an overMainWindow alert is shown over, when it is visible (the preferences window); none by
    // default.
    void setMainWindowLookup(std::function<QWidget *()> lookup) { m_mainWindow = std::move(lookup); }

private:
    std::function<QWidget *()> m_mainWindow;
};
