/*
 * Lists one EnhancementTypeRow per kind, in allCases order, each row's action writing its kind to
 * the ShortcutManager. Rows never mark themselves: the manager's change signal runs refresh, which
 * selects the row of the chosen kind and deselects the rest, so a choice made anywhere else shows
 * too.
 */
#include "EnhancementTypeSelector.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Dictation/ShortcutManager.h"
#include "EnhancementTypeRow.h"

#include <QVBoxLayout>

EnhancementTypeSelector::EnhancementTypeSelector(ShortcutManager &shortcutManager, QWidget *parent)
    : QWidget(parent)
    , m_shortcutManager(shortcutManager)
{
    using namespace DesignSystem;
    setObjectName(QStringLiteral("enhancementTypeSelector"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new StyledLabel(tr("Enhancement Type:"),
                                      DesignSystem::font(TextStyle::subheadline, QFont::Medium), QPalette::WindowText,
                                      this));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const EnhancementType type : EnhancementType::allCases()) {
        auto *row = new EnhancementTypeRow(
            type, m_shortcutManager.selectedEnhancementType() == type,
            [this, type] { m_shortcutManager.setSelectedEnhancementType(type); }, this);
        rows->addWidget(row);
        m_rows.append(row);
    }
    layout->addLayout(rows);
    connect(&m_shortcutManager, &ShortcutManager::selectedEnhancementTypeChanged, this,
            &EnhancementTypeSelector::refresh);
}

void EnhancementTypeSelector::refresh()
{
    const EnhancementType chosen = m_shortcutManager.selectedEnhancementType();
    // Since setSelected ignores unchanged values, only the old and new rows animate.
    for (EnhancementTypeRow *row : std::as_const(m_rows))
        row->setSelected(row->type() == chosen);
}
