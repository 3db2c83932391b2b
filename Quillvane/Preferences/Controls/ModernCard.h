#pragma once

#include <QWidget>

// The card container of the window: its content padded by 24 on every side over a rounded background of the
// card's type, light or dark with the palette, with a faint shadow. The widget keeps a margin around the card for
// the shadow; cardRect() is the card itself, always the padded content's size.
class ModernCard : public QWidget
{
    Q_OBJECT

public:
    enum class CardType { info, success, error, neutral };

    static constexpr int kShadowMargin = 8;

    // Takes ownership of the content (which may be null: an empty card).
    ModernCard(CardType type, QWidget *content, QWidget *parent = nullptr);

    CardType type() const { return m_type; }
    QWidget *content() const { return m_content; }
    QRectF cardRect() const;
    // The background for the card's type in the widget's current palette.
    QColor backgroundColor() const;
    static QColor backgroundColor(CardType type, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CardType m_type;
    QWidget *m_content;
};
