/*
 * Derives both folder URLs from AppFolder::path() once, at construction.
 */
#include "DocumentsManager.h"

#include "Platform/AppFolder.h"
#include "Platform/SharedInstance.h"

DocumentsManager::DocumentsManager(QObject *parent)
    : QObject(parent)
{
    const QString folder = AppFolder::path();
    m_documentsURL = QUrl::fromLocalFile(folder);
    m_transcriptionsURL = QUrl::fromLocalFile(folder + QStringLiteral("/transcriptions"));
    m_isSetupComplete = true;
    // Emitted while constructing, before any connection can exist, so readers rely on the flag
    // itself.
    emit isSetupCompleteChanged(true);
}

DocumentsManager &DocumentsManager::shared()
{
    return SharedInstance<DocumentsManager>::get("DocumentsManager");
}
