#pragma once

#include <QObject>
#include <QString>

// One running application per user session, through a well-known name on the session bus. The first process owns
// the name and serves ShowPreferences; a later one finds the name taken, asks the owner to show its preferences
// window and exits, so two instances never fight over the global shortcuts.
class DBusSingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillvane.Quillvane")

public:
    static constexpr const char *kServiceName = "com.quillvane.Quillvane";
    static constexpr const char *kObjectPath = "/com/quillvane/Quillvane";
    static constexpr int kCallTimeoutMs = 5000;

    enum class Role {
        primary,   // this process owns the name
        secondary, // another process owns it
        alone,     // no session bus: nothing to coordinate with
    };

    explicit DBusSingleInstance(QObject *parent = nullptr);
    ~DBusSingleInstance() override;

    // Claims the name (without queueing for it). *error says why when the bus could not be used.
    Role claim(QString *error = nullptr);
    // Gives the name up, so a process started from now on runs on its own.
    void release();

    // From a secondary process: asks the owner to show its preferences window. False with *error when it did not
    // answer.
    static bool requestShowPreferences(QString *error = nullptr);

public slots:
    Q_SCRIPTABLE void ShowPreferences();

signals:
    void showPreferencesRequested();

private:
    bool m_ownsName = false;
    bool m_registeredObject = false;
};
