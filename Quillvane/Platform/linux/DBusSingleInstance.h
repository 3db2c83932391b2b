#pragma once

#include "Platform/SingleInstance.h"

// The single instance through a well-known name on the session bus: the first process owns the name and serves
// ShowPreferences; a later one finds the name taken and calls it.
class DBusSingleInstance : public SingleInstance
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillvane.Quillvane")

public:
    static constexpr const char *kServiceName = "com.quillvane.Quillvane";
    static constexpr const char *kObjectPath = "/com/quillvane/Quillvane";
    static constexpr int kCallTimeoutMs = 5000;

    explicit DBusSingleInstance(QObject *parent = nullptr);
    ~DBusSingleInstance() override;

    // Claims the name (without queueing for it).
    Role claim(QString *error = nullptr) override;
    void release() override;
    bool requestShowPreferences(QString *error = nullptr) override;

public slots:
    Q_SCRIPTABLE void ShowPreferences();

private:
    bool m_ownsName = false;
    bool m_registeredObject = false;
};
