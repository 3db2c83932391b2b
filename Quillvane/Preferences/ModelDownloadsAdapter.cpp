/*
 * Implements ModelDownloads by forwarding every query and request to a ModelDownloadManager held
 * by reference. Four separate change signals of the manager are merged into the single
 * downloadsChanged, so listeners re-read whatever they show on any change instead of reacting to
 * its kind.
 */
#include "ModelDownloadsAdapter.h"

#include "Recognition/ModelDownloadManager.h"

ModelDownloadsAdapter::ModelDownloadsAdapter(ModelDownloadManager &manager, QObject *parent)
    : ModelDownloads(parent)
    , m_manager(manager)
{
    // Downloaded, downloading, progress and failure changes all raise the same signal; the adapter
    // does not tell them apart.
    connect(&m_manager, &ModelDownloadManager::downloadedModelsChanged, this, &ModelDownloads::downloadsChanged);
    connect(&m_manager, &ModelDownloadManager::isDownloadingChanged, this, &ModelDownloads::downloadsChanged);
    connect(&m_manager, &ModelDownloadManager::downloadProgressChanged, this, &ModelDownloads::downloadsChanged);
    connect(&m_manager, &ModelDownloadManager::downloadFailuresChanged, this, &ModelDownloads::downloadsChanged);
}

bool ModelDownloadsAdapter::isDownloaded(const QString &model) const
{
    return m_manager.isModelDownloaded(model);
}

bool ModelDownloadsAdapter::isDownloading(const QString &model) const
{
    return m_manager.isModelDownloading(model);
}

double ModelDownloadsAdapter::downloadProgress(const QString &model) const
{
    // A model with no progress value reads as 0.0, the interface's stated value for that case.
    return m_manager.progress(model).value_or(0.0);
}

std::optional<QString> ModelDownloadsAdapter::estimatedTimeRemaining(const QString &model) const
{
    return m_manager.estimatedTimeRemaining(model);
}

std::optional<QString> ModelDownloadsAdapter::failureMessage(const QString &model) const
{
    return m_manager.failureMessage(model);
}

void ModelDownloadsAdapter::startDownload(const QString &model)
{
    m_manager.startDownload(model);
}

void ModelDownloadsAdapter::cancelDownload(const QString &model)
{
    // The interface's cancel is the manager's stop.
    m_manager.stopDownload(model);
}
