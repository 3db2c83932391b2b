#pragma once

#include "PreferencesContext.h"

#include <QWidget>

// The root view of the preferences window. The shell builds it once, with the managers of the application root,
// and hosts it as the whole window. Until the preferences sections exist it shows only what
// the application is and its shortcut.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(const PreferencesContext &context, QWidget *parent = nullptr);

private:
    PreferencesContext m_context;
};
