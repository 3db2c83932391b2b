#pragma once

#include <QWidget>

class ModelDownloadManager;
class SearchableLanguagePicker;
class ShortcutManager;
class StatsManager;

// The General section: the productivity dashboard, the spoken language and the speech engine with its model.
// It stores nothing itself: the language and the engine are the dictation controller's, the models the download
// manager's. A manager that is not there leaves its part out.
class GeneralSectionFullWidth : public QWidget
{
    Q_OBJECT

public:
    GeneralSectionFullWidth(ShortcutManager &shortcutManager, StatsManager *statsManager,
                            ModelDownloadManager *downloadManager, QWidget *parent = nullptr);

    SearchableLanguagePicker *languagePicker() const { return m_picker; }

private:
    QWidget *makeBlockHeader(const QString &icon, const QString &title);

    ShortcutManager &m_shortcutManager;
    SearchableLanguagePicker *m_picker = nullptr;
};
