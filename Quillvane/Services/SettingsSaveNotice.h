#pragma once

#include <QObject>
#include <QString>

class Notifier;
class SettingsStore;

// Tells the person in a desktop notification that the settings file cannot be written, and where it is: once per
// failure of the store, so again only after a save worked in between. A store already failing when this is made is
// told at once. Main thread.
class SettingsSaveNotice : public QObject
{
    Q_OBJECT

public:
    SettingsSaveNotice(SettingsStore &settings, Notifier &notifier, QObject *parent = nullptr);

    static QString title();
    static QString body(const QString &fileName);

private:
    Notifier &m_notifier;
};
