#pragma once

#include <QWidget>

class HoverEffect;
class QVBoxLayout;

// The card of the Advanced and Shortcuts sections: a column of content inset by 24 on a rounded control-coloured
// background with a faint shadow. It lifts under the pointer unless told not to. The widget keeps a margin around
// the card for the shadow; cardRect() is the card itself.
class SettingsCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kShadowMargin = 6;

    explicit SettingsCard(int spacing, bool liftsOnHover = true, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    // Null when the card does not lift.
    HoverEffect *hoverEffect() const { return m_hover; }
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    HoverEffect *m_hover = nullptr;
};
