/*
 * Colours a label either by a palette role or by a named colour. The shade of a named colour is
 * chosen from the parent's light or dark appearance, and it is reapplied whenever the palette
 * changes.
 */
#include "StyledLabel.h"

#include <QEvent>

StyledLabel::StyledLabel(const QString &text, const QFont &font, QPalette::ColorRole role, QWidget *parent)
    : QLabel(text, parent)
{
    setFont(font);
    setRole(role);
}

StyledLabel::StyledLabel(const QString &text, const QFont &font, DesignSystem::NamedColor color, QWidget *parent)
    : QLabel(text, parent)
{
    setFont(font);
    setNamedColor(color);
}

void StyledLabel::setRole(QPalette::ColorRole role)
{
    // With no named colour, later palette changes leave the role's colour alone.
    m_named.reset();
    setForegroundRole(role);
    applyColor();
}

void StyledLabel::setNamedColor(DesignSystem::NamedColor color)
{
    m_named = color;
    // A named colour is written into WindowText, so that role is what the label draws with.
    setForegroundRole(QPalette::WindowText);
    applyColor();
}

void StyledLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // m_applying blocks the PaletteChange that applyColor's own setPalette raises, which would
    // otherwise recurse.
    if (event->type() == QEvent::PaletteChange && !m_applying && m_named)
        applyColor();
}

void StyledLabel::applyColor()
{
    if (!m_named)
        return;
    m_applying = true;
    QPalette p = palette();
    // Our own palette entry hides the parent's window colour from appearance(): judge by the parent's.
    const QPalette judged = parentWidget() ? parentWidget()->palette() : p;
    const QColor c = DesignSystem::textColor(*m_named, DesignSystem::appearance(judged));
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
    m_applying = false;
}
