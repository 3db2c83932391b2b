/*
 * Lends the X primary selection for a paste. lend puts the text there from this process, remembers
 * what was there before, and installs a native event filter that counts requests for text made to
 * the owning window. When as many requests as loans have arrived, or the fallback timer fires
 * first, giveBack restores the earlier text or clears the selection, unless it has changed in the
 * meantime. m_open marks a loan in progress, and m_loans numbers the loans so that a give-back
 * queued for an earlier one is dropped.
 */
#include "PrimarySelectionLoan.h"

#include "X11Keyboard.h"

#include "Platform/Logging.h"
#include "Platform/TimerFactory.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>

QUILLVANE_LOGGING_CATEGORY(lcPrimarySelectionLoan, "platform", "PrimarySelectionLoan")

namespace {

using X11Keyboard::Reply;

xcb_window_t primaryOwner(xcb_connection_t *connection)
{
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, XCB_ATOM_PRIMARY), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_NONE);
}

// A window this connection made: its id lies in the connection's own range.
bool madeHere(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Ids outside the connection's range belong to other clients: with base 0x04000000 and mask
    // 0x001FFFFF, window 0x04000012 was made here and 0x02600005 was not.
    return window != XCB_NONE && (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace

PrimarySelectionLoan::PrimarySelectionLoan(TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , m_fallback(timers.singleShot())
{
}

// Whatever is still lent goes with the process.
PrimarySelectionLoan::~PrimarySelectionLoan()
{
    QObject::disconnect(m_changeWatch);
    if (m_open && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool PrimarySelectionLoan::lend(const QString &text)
{
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    if (!connection)
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only the first loan of an open spell saves the old text, so back-to-back loans restore what
    // was there before all of them.
    if (!m_open) {
        // Asks the owner, which may take a round trip to another application.
        const QMimeData *held = clipboard->mimeData(QClipboard::Selection);
        m_held = held && held->hasText() ? std::optional<QString>(held->text()) : std::nullopt;
        m_changedHere = false;
    }
    // The watch is dropped before setText so that this process's own change is not counted as the
    // person's.
    QObject::disconnect(m_changeWatch);
    clipboard->setText(text, QClipboard::Selection);
    const xcb_window_t owner = primaryOwner(connection);
    // A different owner after setText means the selection could not be taken, and nothing is
    // installed.
    if (!madeHere(connection, owner)) {
        qCWarning(lcPrimarySelectionLoan, "Could not take the primary selection for the paste");
        return false;
    }
    m_owner = owner;
    m_changeWatch = connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Selection)
            m_changedHere = true;
    });
    if (!m_open) {
        m_open = true;
        m_textTargets = textTargets(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ++m_loans;
    // Each loan adds one awaited fetch, so two loans while open need two requests before the
    // selection goes back.
    ++m_fetchesAwaited;
    m_fallback->start(std::chrono::milliseconds(kGiveBackAfterMs), [this] {
        qCDebug(lcPrimarySelectionLoan, "The paste did not fetch the primary selection; giving it back");
        giveBack();
    });
    return true;
}

void PrimarySelectionLoan::giveBack()
{
    if (!m_open)
        return;
    m_open = false;
    // m_open is cleared first, so a second call, from the timer or from a queued event, returns at
    // once.
    m_fetchesAwaited = 0;
    m_fallback->stop();
    QObject::disconnect(m_changeWatch);
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_connection_t *connection = X11Keyboard::qtConnection();
    // Something selected since, here or in another application, is the person's and stays.
    if (!connection || m_changedHere || primaryOwner(connection) != m_owner)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_held)
        clipboard->setText(*m_held, QClipboard::Selection);
    else
        clipboard->clear(QClipboard::Selection);
}

bool PrimarySelectionLoan::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_open || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks an event sent by another client; masking it off lets
    // those requests count too.
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    if (request->selection != XCB_ATOM_PRIMARY || request->owner != m_owner ||
        std::find(m_textTargets.begin(), m_textTargets.end(), request->target) == m_textTargets.end())
        return false;
    // Qt answers the request after this filter has seen it; the selection goes back once it has.
    if (--m_fetchesAwaited <= 0) {
        QMetaObject::invokeMethod(
            this,
            [this, loan = m_loans] {
                if (loan == m_loans)
                    giveBack();
            },
            Qt::QueuedConnection);
    }
    // The filter always returns false, so Qt still answers every request.
    return false;
}

std::vector<xcb_atom_t> PrimarySelectionLoan::textTargets(xcb_connection_t *connection)
{
    // Once filled, the list always holds STRING, so later loans reuse it without asking the server
    // again. A name the server fails to intern is left out.
    if (!m_textTargets.empty())
        return m_textTargets;
    std::vector<xcb_atom_t> atoms{XCB_ATOM_STRING};
    for (const char *name : {"UTF8_STRING", "TEXT", "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8"}) {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
        if (reply)
            atoms.push_back(reply->atom);
    }
    return atoms;
}
