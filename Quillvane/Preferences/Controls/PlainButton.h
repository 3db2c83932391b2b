#pragma once

#include "DesignSystem.h"
#include "SymbolView.h"

#include <QAbstractButton>

#include <optional>

class QHBoxLayout;
class StyledLabel;

// A button that draws no bezel of its own: its label is a row of symbols and texts, optionally on a rounded fill
// (white on the named colour's filled shade; the label's parts take WindowText or BrightText from the button).
// Disabled, a filled one has a neutral face and a dimmer label, an unfilled one is drawn at half opacity. The
// pointer shows a pointing hand over it.
// Screen readers read it as a push button named after its texts, unless it is given an accessible name.
class PlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PlainButton(QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    SymbolView *addSymbol(const QString &name, int size, SymbolView::ColorFor color);
    StyledLabel *addText(const QString &text, const QFont &font, QPalette::ColorRole role);
    StyledLabel *addText(const QString &text, const QFont &font, DesignSystem::NamedColor color);

    // A rounded fill of the colour behind the label, with padding around it; none by default.
    void setFill(std::optional<DesignSystem::NamedColor> color, qreal radius = 8);
    std::optional<DesignSystem::NamedColor> fill() const { return m_fill; }
    void setPadding(int horizontal, int vertical);
    QColor fillColor() const;
    // The texts of its label as they read now, in their order.
    QString labelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void applyLook();

    QHBoxLayout *m_row;
    bool m_applying = false;
    std::optional<DesignSystem::NamedColor> m_fill;
    qreal m_radius = 8;
};
