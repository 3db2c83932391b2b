#pragma once

#include <QDialog>

#include <functional>

// A window-modal sheet that shows one document view (the privacy policy, the terms of service). The view closes
// it through the function it is built with (its "Done" button); Escape closes it too. Opened with open(), never a
// nested event loop.
class DocumentSheet : public QDialog
{
    Q_OBJECT

public:
    // Builds the view; the view calls done to close the sheet.
    using ViewFactory = std::function<QWidget *(std::function<void()> done)>;

    DocumentSheet(const ViewFactory &view, QWidget *parent);

    QWidget *view() const { return m_view; }

private:
    QWidget *m_view = nullptr;
};
