#include "AgreementRow.h"

#include "CheckboxButton.h"
#include "LinkButton.h"

#include "Preferences/Controls/StyledLabel.h"

#include <QHBoxLayout>

AgreementRow::AgreementRow(const QString &documentName, bool accepted, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_checkbox = new CheckboxButton(this);
    m_checkbox->setChecked(accepted);
    // The label and the link are separate widgets, so the checkbox's accessible name carries the
    // whole sentence.
    m_checkbox->setAccessibleName(QStringLiteral("I agree to the ") + documentName);
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);

    auto *sentence = new QHBoxLayout;
    sentence->setSpacing(4);
    sentence->addWidget(new StyledLabel(QStringLiteral("I agree to the"),
                                        DesignSystem::font(DesignSystem::TextStyle::body), QPalette::WindowText, this),
                        0, Qt::AlignVCenter);
    m_link = new LinkButton(documentName, this);
    sentence->addWidget(m_link, 0, Qt::AlignVCenter);
    row->addLayout(sentence);

    connect(m_checkbox, &QAbstractButton::toggled, this, &AgreementRow::acceptedChanged);
    connect(m_link, &QAbstractButton::clicked, this, &AgreementRow::linkActivated);
}

bool AgreementRow::isAccepted() const
{
    return m_checkbox->isChecked();
}

void AgreementRow::setAccepted(bool accepted)
{
    // Through the toggled connection, acceptedChanged is emitted here too, but only when the value
    // actually changes.
    m_checkbox->setChecked(accepted);
}
