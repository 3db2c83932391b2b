#pragma once

#include <QWidget>

class ShortcutManager;

// The root view of the preferences window. The shell builds it with no arguments, once, and hosts it as the whole
// window; it finds the dictation controller by itself. Until the preferences sections exist it shows only what
// the application is and its shortcut.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(QWidget *parent = nullptr);

private:
    ShortcutManager *m_shortcutManager;
};
