#pragma once

#include <QObject>
#include <QString>

// One running application per user session. The first process claims it and is asked by later ones to show its
// preferences window; a later process finds it claimed, asks and exits, so two instances never fight over the
// global shortcuts.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary,   // this process runs the application
        secondary, // another process does
        alone,     // nothing to coordinate with (no session bus)
    };

    using QObject::QObject;
    ~SingleInstance() override = default;

    // Claims the session's instance. *error says why when there was nothing to claim it with.
    virtual Role claim(QString *error = nullptr) = 0;
    // Gives the claim up, so a process started from now on runs on its own.
    virtual void release() = 0;
    // From a secondary process: asks the primary one to show its preferences window. False with *error when it did
    // not answer.
    virtual bool requestShowPreferences(QString *error = nullptr) = 0;

signals:
    // A later process asked this one to show its preferences window.
    void showPreferencesRequested();
};
