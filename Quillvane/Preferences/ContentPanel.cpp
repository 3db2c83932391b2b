#include "ContentPanel.h"

#include "Controls/DesignSystem.h"
#include "Controls/FocusRingScrollArea.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ContentPanel::ContentPanel(PreferencesPages pages, NavigationSection selectedSection, QWidget *parent)
    : QWidget(parent)
    , m_pages(std::move(pages))
    , m_current(selectedSection)
{
    setObjectName(QStringLiteral("contentPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(1);

    m_scrollArea = new FocusRingScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("contentScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's own background shows through.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setAutoFillBackground(false);

    m_container = new QWidget;
    m_container->setAutoFillBackground(false);
    m_containerLayout = new QVBoxLayout(m_container);
    m_containerLayout->setContentsMargins(24, 20, 24, 20);
    m_containerLayout->setSpacing(0);
    m_scrollArea->setWidget(m_container);
    layout->addWidget(m_scrollArea, 1);

    showSection(selectedSection);
}

void ContentPanel::setSelectedSection(NavigationSection section)
{
    if (section == m_current && m_view)
        return;
    showSection(section);
}

void ContentPanel::showSection(NavigationSection section)
{
    m_current = section;
    if (m_view) {
        // Destroyed once the current event is done: the old view may be what is being clicked.
        m_view->hide();
        m_containerLayout->removeWidget(m_view);
        m_view->deleteLater();
    }
    QWidget *view = nullptr;
    for (const PreferencesPage &page : std::as_const(m_pages)) {
        if (page.section == section && page.createWidget) {
            view = page.createWidget();
            break;
        }
    }
    if (!view)
        view = new QWidget; // a section still to be built shows an empty panel
    view->setObjectName(QStringLiteral("section.") + NavigationSections::rawValue(section));
    m_view = view;
    m_containerLayout->addWidget(view);
    m_containerLayout->addStretch();
    // Only one stretch at the end: drop the one the previous view left.
    for (int i = m_containerLayout->count() - 2; i >= 0; --i) {
        QLayoutItem *item = m_containerLayout->itemAt(i);
        if (item->spacerItem())
            delete m_containerLayout->takeAt(i);
    }
    view->show();
    m_scrollArea->verticalScrollBar()->setValue(0);
    // Tab stops on the scroll area too (the arrow keys scroll it): it is read as the section it shows.
    m_scrollArea->setAccessibleName(NavigationSections::rawValue(section));
}

void ContentPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DesignSystem::windowBackground(palette()));
}
