/*
 * Turns the settings store's save failures into a desktop notification that names the file, with
 * native separators.
 */
#include "SettingsSaveNotice.h"

#include "Platform/Notifier.h"
#include "Platform/SettingsStore.h"

#include <QDir>

SettingsSaveNotice::SettingsSaveNotice(SettingsStore &settings, Notifier &notifier, QObject *parent)
    : QObject(parent)
    , m_notifier(notifier)
{
    connect(&settings, &SettingsStore::savingFailed, this,
            [this](const QString &fileName) { m_notifier.post(title(), body(fileName)); });
    // The signal reports only failures still to come; a store already failing before this object
    // exists is told here.
    if (settings.savingFails())
        m_notifier.post(title(), body(settings.fileName()));
}

QString SettingsSaveNotice::title()
{
    return QStringLiteral("Settings cannot be saved");
}

QString SettingsSaveNotice::body(const QString &fileName)
{
    return QStringLiteral("Quillvane cannot write its settings and usage statistics to %1. Changes are kept only "
                          "until it quits.")
        .arg(QDir::toNativeSeparators(fileName));
}
