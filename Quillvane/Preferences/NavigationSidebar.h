#pragma once

#include "NavigationSection.h"

#include <QHash>
#include <QWidget>

class NavigationRow;

// The left column of the preferences window: the application's logo and name, a divider, and one row per section.
// A click on a row selects its section; the selection is the window's.
class NavigationSidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;

    explicit NavigationSidebar(NavigationSection selectedSection, QWidget *parent = nullptr);

    NavigationSection selectedSection() const { return m_selected; }
    void setSelectedSection(NavigationSection section);
    NavigationRow *row(NavigationSection section) const { return m_rows.value(section); }

signals:
    // A row was clicked (also the row already selected).
    void sectionClicked(NavigationSection section);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavigationSection m_selected;
    QHash<NavigationSection, NavigationRow *> m_rows;
};
