#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QPushButton;
class QScrollArea;

// One legal document, shown in a DocumentSheet: a fixed bar with the title and "Done", a divider, and the document
// scrolling below it (the scroll bar always shown), its header and then its sections. Bodies are plain text shown
// as written, wrapped at the width and never cut. "Done" calls the dismiss function the view is built with; the
// view keeps no state, so the presenter makes a fresh one each time. TermsOfServiceView and PrivacyPolicyView are
// the two documents.
class LegalTextView : public QWidget
{
    Q_OBJECT

public:
    struct Section
    {
        QString title;
        QString body;
    };

    static constexpr QSize kMinimumSize{600, 500};
    static inline const QString kEffectiveDate = QStringLiteral("Effective Date: October 2025");
    static inline const QString kLastUpdated = QStringLiteral("Last Updated: October 2025");

    QString title() const { return m_title; }
    const QList<Section> &sections() const { return m_sections; }
    QPushButton *doneButton() const { return m_doneButton; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

    QSize sizeHint() const override { return QSize(660, 640); }

protected:
    LegalTextView(const QString &title, QList<Section> sections, std::function<void()> dismiss, QWidget *parent);

    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QString m_title;
    QList<Section> m_sections;
    std::function<void()> m_dismiss;
    QWidget *m_bar;
    QFrame *m_divider;
    QPushButton *m_doneButton;
    QScrollArea *m_scrollArea;
    bool m_applying = false;
};
