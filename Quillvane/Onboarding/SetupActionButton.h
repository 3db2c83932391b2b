#pragma once

#include "Preferences/Controls/SymbolView.h"

#include <QAbstractButton>

// A button whose label is its whole look: a symbol and a text side by side in one colour, padded, over a fill
// clipped to a rounded rectangle (radius 8, continuous corners). Colours are worked out from the palette at each
// paint, so the button follows light and dark. The setup's permission and storage buttons, and "Open Folder".
class SetupActionButton : public QAbstractButton
{
    Q_OBJECT

public:
    using ColorFor = SymbolView::ColorFor;

    explicit SetupActionButton(int horizontalPadding, QWidget *parent = nullptr);

    void setLook(const QString &symbol, const QString &text, ColorFor foreground, ColorFor fill);
    QString symbol() const { return m_symbol; }
    QColor foregroundColor() const { return m_foreground ? m_foreground(this) : QColor(); }
    QColor fillColor() const { return m_fill ? m_fill(this) : QColor(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int symbolSize() const;

    int m_horizontalPadding;
    QString m_symbol;
    ColorFor m_foreground;
    ColorFor m_fill;
};
