#pragma once

#include "NavigationSection.h"

#include <QAbstractButton>

class EasedAnimation;
class SpringAnimation;

// One row of the sidebar: a coloured bar that grows when the row is selected, the section's symbol, its title and,
// when selected, a chevron. Hovering tints and lifts the row slightly. Clicking runs the row's action.
//
// For the keyboard and screen readers the rows are the tabs of the window's sections: Tab reaches each row, the
// up and down arrows move between them, Space or Return selects; each is a page tab that says whether it is
// selected.
class NavigationRow : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kBarHeight = 32;

    NavigationRow(NavigationSection section, bool isSelected, QWidget *parent = nullptr);

    NavigationSection section() const { return m_section; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_isHovered; }

    // What is drawn now, animations included.
    double barHeight() const;
    double iconScale() const;
    double bodyScale() const;
    double chevronProgress() const;
    QColor backgroundColor() const;
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    NavigationSection m_section;
    bool m_isSelected;
    bool m_isHovered = false;
    SpringAnimation *m_selection;
    SpringAnimation *m_icon;
    EasedAnimation *m_hover;
};
