#pragma once

#include <QWidget>

class CheckboxButton;
class LinkButton;

// One acceptance row of the setup's last page: the box, then "I agree to the" and the document's name as a link.
// The box and the link act apart: the link opens the document and never ticks the box.
class AgreementRow : public QWidget
{
    Q_OBJECT

public:
    AgreementRow(const QString &documentName, bool accepted, QWidget *parent = nullptr);

    CheckboxButton *checkbox() const { return m_checkbox; }
    LinkButton *link() const { return m_link; }
    bool isAccepted() const;
    void setAccepted(bool accepted);

signals:
    void acceptedChanged(bool accepted);
    void linkActivated();

private:
    CheckboxButton *m_checkbox;
    LinkButton *m_link;
};
