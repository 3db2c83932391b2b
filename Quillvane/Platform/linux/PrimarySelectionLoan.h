#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <vector>

class Timer;
class TimerFactory;

// The primary selection lent to the pastes that read it (Shift+Insert into xterm or gvim): it holds the pasted text
// until the application has fetched it, then gets back the text it held before. A selection made meanwhile (the
// person's, in any application, this one included) is newer and stays.
class PrimarySelectionLoan : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // How long a paste may take to fetch the text before the selection is given back all the same (the application
    // did not take the keys as a paste, or the focus moved).
    static constexpr int kGiveBackAfterMs = 2000;

    // The wait for a fetch runs on the given timers, which must outlive this object.
    explicit PrimarySelectionLoan(TimerFactory &timers, QObject *parent = nullptr);
    ~PrimarySelectionLoan() override;

    // Puts the text in the primary selection for one paste about to be posted; false when this process could not
    // take the selection. What it held is kept, as text (a loan still open for an earlier paste keeps what the
    // selection held before that one). It is given back once every paste lent to has fetched the text.
    bool lend(const QString &text);
    // Gives back what the selection held now, unless something else has been selected since it was lent. For a paste
    // that was not posted.
    void giveBack();
    // Lent and not given back yet.
    bool isOpen() const { return m_open; }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    std::vector<xcb_atom_t> textTargets(xcb_connection_t *connection);

    std::unique_ptr<Timer> m_fallback;
    bool m_open = false;
    // Counts the loans, so a give-back queued for one does not end the next.
    quint64 m_loans = 0;
    int m_fetchesAwaited = 0;
    // What the selection held: its text, or nothing (no owner, or not text).
    std::optional<QString> m_held;
    // The window of this process that owns the selection for the loan.
    xcb_window_t m_owner = XCB_NONE;
    // This process selected something else meanwhile.
    bool m_changedHere = false;
    QMetaObject::Connection m_changeWatch;
    // The requests that fetch text (UTF8_STRING, STRING…), not those that ask what there is.
    std::vector<xcb_atom_t> m_textTargets;
};
