#pragma once

#include "Controls/DesignSystem.h"

#include <QWidget>

#include <optional>

class StyledLabel;

// One card of the productivity dashboard: a symbol in the card's colour beside its title (with an optional note in
// parentheses), a large value and a subtitle of at most two lines, over a faint tint of the colour with an outline.
// The card's shadow falls outside it, so the dashboard draws it (shadowShape()).
class StatCardFullWidth : public QWidget
{
    Q_OBJECT

public:
    StatCardFullWidth(const QString &icon, const QString &title, const QString &value, const QString &subtitle,
                      DesignSystem::NamedColor color, const std::optional<QString> &note = std::nullopt,
                      QWidget *parent = nullptr);

    QString titleRowText() const;
    QString value() const;
    void setValue(const QString &value);
    QString subtitle() const;
    void setSubtitle(const QString &subtitle);
    QColor color() const;

    // The card's outline in its parent's coordinates, and how its shadow looks.
    QPainterPath shadowShape() const;
    QColor shadowColor() const;
    static constexpr qreal kShadowRadius = 8;
    static constexpr QPointF kShadowOffset{0, 4};
    static constexpr qreal kCornerRadius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DesignSystem::NamedColor m_color;
    StyledLabel *m_title;
    StyledLabel *m_note = nullptr;
    StyledLabel *m_value;
    StyledLabel *m_subtitle;
};
