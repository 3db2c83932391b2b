#pragma once

#include "ModelDownloads.h"

class ModelDownloadManager;

// The model download manager as the engine cards see it: its state read through, its change signals as one.
// The manager outlives this object.
class ModelDownloadsAdapter : public ModelDownloads
{
    Q_OBJECT

public:
    explicit ModelDownloadsAdapter(ModelDownloadManager &manager, QObject *parent = nullptr);

    bool isDownloaded(const QString &model) const override;
    bool isDownloading(const QString &model) const override;
    double downloadProgress(const QString &model) const override;
    std::optional<QString> estimatedTimeRemaining(const QString &model) const override;
    std::optional<QString> failureMessage(const QString &model) const override;
    void startDownload(const QString &model) override;
    void cancelDownload(const QString &model) override;

private:
    ModelDownloadManager &m_manager;
};
