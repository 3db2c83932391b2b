#pragma once

#include "DocumentSheet.h"

#include <QPointer>
#include <QWidget>

class ShortcutManager;
class StatusRow;
class QVBoxLayout;
class PlainButton;

// The About section: the live status of the dictation controller (state, processing, spoken language, rewrite in
// use) and a card about the application whose buttons open the privacy policy and the terms of service in sheets.
// It writes no setting.
class AboutSection : public QWidget
{
    Q_OBJECT

public:
    AboutSection(ShortcutManager &shortcutManager, DocumentSheet::ViewFactory privacyPolicy,
                 DocumentSheet::ViewFactory termsOfService, QWidget *parent = nullptr);

    bool showingPrivacyPolicy() const { return !m_privacySheet.isNull(); }
    bool showingTermsOfService() const { return !m_termsSheet.isNull(); }
    DocumentSheet *privacyPolicySheet() const { return m_privacySheet; }
    DocumentSheet *termsOfServiceSheet() const { return m_termsSheet; }
    // The rows shown now, top to bottom.
    QList<StatusRow *> statusRows() const;

private:
    QWidget *makeStatusCard();
    QWidget *makeAboutCard();
    void refreshStatus();
    void present(QPointer<DocumentSheet> &sheet, const DocumentSheet::ViewFactory &view, const QString &name);

    ShortcutManager &m_shortcutManager;
    DocumentSheet::ViewFactory m_privacyPolicy;
    DocumentSheet::ViewFactory m_termsOfService;
    QVBoxLayout *m_rows = nullptr;
    StatusRow *m_state = nullptr;
    QPointer<StatusRow> m_processing;
    StatusRow *m_language = nullptr;
    StatusRow *m_enhancement = nullptr;
    QPointer<DocumentSheet> m_privacySheet;
    QPointer<DocumentSheet> m_termsSheet;
};
