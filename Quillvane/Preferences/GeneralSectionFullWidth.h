#pragma once

#include <QList>
#include <QWidget>

class DashboardViewFullWidth;
class EngineSelectionCard;
class ModelDownloads;
class SearchableLanguagePicker;
class ShortcutManager;
class StatsManager;

// The General section: the productivity dashboard, the spoken language and the speech engine with its model.
// It stores nothing itself: the language and the engine are the dictation controller's, the models the download
// manager's. A part whose manager is not there is left out.
class GeneralSectionFullWidth : public QWidget
{
    Q_OBJECT

public:
    GeneralSectionFullWidth(ShortcutManager &shortcutManager, StatsManager *statsManager, ModelDownloads *downloads,
                            QWidget *parent = nullptr);

    DashboardViewFullWidth *dashboard() const { return m_dashboard; }
    SearchableLanguagePicker *languagePicker() const { return m_picker; }
    // In the order shown: Ultra Fast, Efficient, Small.
    QList<EngineSelectionCard *> engineCards() const { return m_cards; }

private:
    QWidget *makeBlockHeader(const QString &icon, const QString &title);
    QWidget *makeEngineBlock(ModelDownloads &downloads);

    ShortcutManager &m_shortcutManager;
    DashboardViewFullWidth *m_dashboard = nullptr;
    SearchableLanguagePicker *m_picker = nullptr;
    QList<EngineSelectionCard *> m_cards;
};
