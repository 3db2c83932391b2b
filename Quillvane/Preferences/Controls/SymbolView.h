#pragma once

#include "DesignSystem.h"

#include <QWidget>

#include <functional>

// One of the window's symbols as a widget of a fixed size, in a colour worked out from the palette at each paint
// (so it follows light and dark), optionally scaled about its centre.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    using ColorFor = std::function<QColor(const QWidget *)>;

    SymbolView(const QString &name, QSize size, ColorFor color, QWidget *parent = nullptr);

    static ColorFor role(QPalette::ColorRole role);
    static ColorFor named(DesignSystem::NamedColor color, qreal alpha = 1.0);

    QString name() const { return m_name; }
    void setName(const QString &name);
    void setColor(ColorFor color);
    QColor currentColor() const { return m_color(this); }
    void setScale(double scale);
    // The drawing's size inside the widget, centred; the whole widget by default.
    void setIconSize(QSizeF size);

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QSize m_size;
    ColorFor m_color;
    double m_scale = 1.0;
    QSizeF m_iconSize;
};
