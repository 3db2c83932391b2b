#pragma once

#include "Services/UpdateChecker.h"

#include <QUrl>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The updater's small window: "checking", then the result of one check. Closing it only hides it.
class UpdateWindow : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateWindow(QWidget *parent = nullptr);

    void showChecking();
    void showResult(const UpdateChecker::Result &result);
    // Shows, raises and activates the window; centred on the screen when it was hidden.
    void present();

    QString headline() const;
    QString details() const;
    // The page the "Open Download Page" button opens; empty when no newer version is shown.
    QUrl pageUrl() const { return m_pageUrl; }
    bool isChecking() const;

signals:
    // The user asked for the download page. It opens in the browser; nothing is downloaded here.
    void openPageRequested(const QUrl &url);

private:
    void setText(const QString &headline, const QString &details);

    QLabel *m_headline;
    QLabel *m_details;
    QProgressBar *m_progress;
    QPushButton *m_openPage;
    QPushButton *m_close;
    QUrl m_pageUrl;
};
