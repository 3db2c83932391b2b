#pragma once

#include <QWidget>

class EnhancementTypeRow;
class ShortcutManager;

// The list of rewrite kinds in the AI Magic card: one row per kind, the controller's chosen kind marked. A click on
// a row chooses its kind; the mark follows the controller wherever the choice is made.
class EnhancementTypeSelector : public QWidget
{
    Q_OBJECT

public:
    explicit EnhancementTypeSelector(ShortcutManager &shortcutManager, QWidget *parent = nullptr);

    QList<EnhancementTypeRow *> rows() const { return m_rows; }

private:
    void refresh();

    ShortcutManager &m_shortcutManager;
    QList<EnhancementTypeRow *> m_rows;
};
