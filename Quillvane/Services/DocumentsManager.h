#pragma once

#include <QObject>
#include <QUrl>

// Where the application's folder and its "transcriptions" folder lie. It creates and writes nothing: no
// transcription text is ever saved, so the folder exists only if something else made it.
class DocumentsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSetupComplete READ isSetupComplete NOTIFY isSetupCompleteChanged)
    Q_PROPERTY(QUrl documentsURL READ documentsURL CONSTANT)
    Q_PROPERTY(QUrl transcriptionsURL READ transcriptionsURL CONSTANT)

public:
    explicit DocumentsManager(QObject *parent = nullptr);

    // The instance the application root owns and installed.
    static DocumentsManager &shared();

    bool isSetupComplete() const { return m_isSetupComplete; }
    QUrl documentsURL() const { return m_documentsURL; }
    QUrl transcriptionsURL() const { return m_transcriptionsURL; }

signals:
    void isSetupCompleteChanged(bool complete);

private:
    bool m_isSetupComplete = false;
    QUrl m_documentsURL;
    QUrl m_transcriptionsURL;
};
