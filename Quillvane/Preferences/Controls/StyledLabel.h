#pragma once

#include "DesignSystem.h"

#include <QLabel>

#include <optional>

// A text in one of the window's text styles and colours. The colour is a palette role (primary: WindowText,
// secondary: PlaceholderText) or a named colour in its readable shade (DesignSystem::textColor); either follows the
// palette when it changes.
class StyledLabel : public QLabel
{
    Q_OBJECT

public:
    StyledLabel(const QString &text, const QFont &font, QPalette::ColorRole role = QPalette::WindowText,
                QWidget *parent = nullptr);
    StyledLabel(const QString &text, const QFont &font, DesignSystem::NamedColor color, QWidget *parent = nullptr);

    void setRole(QPalette::ColorRole role);
    void setNamedColor(DesignSystem::NamedColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    std::optional<DesignSystem::NamedColor> m_named;
    bool m_applying = false;
};
