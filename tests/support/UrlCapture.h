#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// Stands in for the desktop's handler of one URL scheme while it lives: what the application asks
// QDesktopServices to open is recorded here instead of reaching a file browser or web browser.
class UrlCapture : public QObject
{
    Q_OBJECT

public:
    explicit UrlCapture(const QString &scheme)
        : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~UrlCapture() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }

private:
    QString m_scheme;
};
