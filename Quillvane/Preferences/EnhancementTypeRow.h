#pragma once

#include "Core/SettingsTypes.h"

#include <QWidget>

#include <functional>

class EasedAnimation;
class SymbolView;

// One kind of rewrite in the enhancement type selector: its title and description, a check mark while it is the
// chosen kind, and an outline and fill that show selection and hover. Selection and hover ease in and out over
// 0.15 s; a click runs the action. For the keyboard and screen readers it is a radio button named after the kind,
// checked while chosen: Tab reaches it, Space or Return acts like a click.
class EnhancementTypeRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 150;

    EnhancementTypeRow(EnhancementType type, bool isSelected, std::function<void()> action, QWidget *parent = nullptr);

    EnhancementType type() const { return m_type; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_isHovered; }

    // What is drawn now (mid-animation too).
    QColor outlineColor() const;
    double outlineWidth() const;
    QColor fillColor() const;
    double scale() const;
    bool isAnimating() const;

    static QString description(EnhancementType type);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // What a click does.
    void choose();

    EnhancementType m_type;
    bool m_isSelected;
    std::function<void()> m_action;
    bool m_isHovered = false;
    EasedAnimation *m_selection;
    EasedAnimation *m_hover;
    SymbolView *m_check;
};
