#pragma once

#include <QWidget>

class QPushButton;
class StyledLabel;

// The Storage section: where the recordings are kept, and a button that shows that folder in the file browser.
class StorageSection : public QWidget
{
    Q_OBJECT

public:
    explicit StorageSection(QWidget *parent = nullptr);

    // The folder the recorder writes each dictation into (the same function it uses).
    static QString recordingsPath();
    // Shows the recordings folder through the desktop; creates it first when no recording has been made yet, so
    // the button always opens something.
    static void openFolder();

    StyledLabel *pathLabel() const { return m_path; }
    QPushButton *openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    StyledLabel *m_path;
    QPushButton *m_open;
};
