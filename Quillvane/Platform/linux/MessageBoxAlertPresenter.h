#pragma once

#include "Platform/AlertPresenter.h"

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    int runModal(const QString &messageText, const QString &informativeText, Style style,
                 const QStringList &buttons) override;
};
