/*
 * Builds a window-modal dialog with no margins around one view from the factory. The view is
 * handed a callback that accepts the dialog, and the dialog takes its window title from the view.
 */
#include "DocumentSheet.h"

#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

DocumentSheet::DocumentSheet(const ViewFactory &view, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_WindowPropagation);
    setLocale(QLocale(QLocale::English));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback can outlive the sheet; once the sheet is deleted, calling it does nothing.
    QPointer<DocumentSheet> self(this);
    m_view = view ? view([self] {
        if (self)
            self->accept();
    })
                  : nullptr;
    // With no factory, or a null view, an empty widget fills the sheet so the layout and title
    // still work.
    if (!m_view)
        m_view = new QWidget(this);
    layout->addWidget(m_view);
    setWindowTitle(m_view->windowTitle());
}
