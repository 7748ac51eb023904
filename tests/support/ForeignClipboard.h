#pragma once

// Another X client that owns CLIPBOARD, as a program the user copied from:
// a thread of its own with a connection of its own. It lists the targets it
// was given (the selection protocol's own among them, as real owners do),
// serves each one's bytes (large ones in parts, INCR), answers TIMESTAMP,
// refuses MULTIPLE, and records every target it was asked for and how many
// bytes of content it handed out. Like a real owner it drops its content
// when another client takes the clipboard.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

#include <xcb/xcb.h>

namespace tivra::test {

class ForeignClipboard
{
public:
    struct Target
    {
        QByteArray name;
        QByteArray bytes;
        QByteArray type;  // the property type; empty: the name itself
    };

    // Connects to display (empty: $DISPLAY).
    explicit ForeignClipboard(const QByteArray &display = {});
    ~ForeignClipboard();
    ForeignClipboard(const ForeignClipboard &) = delete;
    ForeignClipboard &operator=(const ForeignClipboard &) = delete;

    // Takes CLIPBOARD, offering targets; false when it did not get it.
    bool take(const QList<Target> &targets);
    // Whether it still owns CLIPBOARD (has not been told it lost it).
    bool owns() const { return m_owning.load(); }
    // The targets asked for since the last clearLog(), in order.
    QStringList requested() const;
    // The bytes of content handed out (TARGETS and TIMESTAMP not counted).
    qint64 bytesServed() const { return m_served.load(); }
    // An owner slow to answer: each request for content waits (10 s at the
    // most) until released answers true; holding() tells that one waits.
    void holdAnswersUntil(std::function<bool()> released) { m_released = std::move(released); }
    bool holding() const { return m_holding.load(); }
    // An owner that never answers a request for target (its encoder hung):
    // the request is logged, nothing is sent back. Set before take().
    void neverAnswer(const QByteArray &target) { m_silent << target; }
    void clearLog();

    // The current owner of CLIPBOARD (0: none), asked on a connection of its own.
    static quint32 clipboardOwner(const QByteArray &display = {});

private:
    struct Transfer
    {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        QByteArray bytes;
        qsizetype offset = 0;
    };
    void run();
    void handle(xcb_generic_event_t *event);
    void answer(const xcb_selection_request_event_t &request);
    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property);
    void sendPart(Transfer &transfer);
    xcb_atom_t atom(const QByteArray &name);
    QString nameOf(xcb_atom_t atom);

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    mutable QMutex m_lock;
    QList<Target> m_targets;
    QList<xcb_atom_t> m_atoms;
    QStringList m_requested;
    QList<Transfer> m_transfers;
    std::atomic<bool> m_owning{false};
    std::atomic<qint64> m_served{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_holding{false};
    std::function<bool()> m_released;  // set before take()
    QList<QByteArray> m_silent;  // set before take()
    std::thread m_thread;
};

} // namespace tivra::test
