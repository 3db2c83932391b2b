#pragma once

#include "PreferencesPage.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// The right side of the preferences window: the view of the current section in a vertical scroll area. A new
// section gets a freshly built view at once (no transition); the previous view is destroyed.
class ContentPanel : public QWidget
{
    Q_OBJECT

public:
    ContentPanel(PreferencesPages pages, NavigationSection selectedSection, QWidget *parent = nullptr);

    NavigationSection currentSection() const { return m_current; }
    void setSelectedSection(NavigationSection section);
    // The view of the current section.
    QWidget *sectionView() const { return m_view; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showSection(NavigationSection section);

    PreferencesPages m_pages;
    NavigationSection m_current;
    QScrollArea *m_scrollArea;
    QWidget *m_container;
    QVBoxLayout *m_containerLayout;
    QPointer<QWidget> m_view;
};
