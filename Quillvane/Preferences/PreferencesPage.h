#pragma once

#include "NavigationSection.h"

#include <QList>

#include <functional>

class QWidget;

// One section of the preferences window: its sidebar row and how to build its view. The window builds a fresh
// view each time the section is selected and destroys it when another is chosen, so state inside a section starts
// afresh. The factory captures the managers the view needs.
//
// Adding a section is one view class in its own file and one line in makePreferencesPages(); a section without a
// page shows an empty panel.
struct PreferencesPage
{
    NavigationSection section;
    std::function<QWidget *()> createWidget;
};

using PreferencesPages = QList<PreferencesPage>;
