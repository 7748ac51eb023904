#pragma once

// What the X11 clipboard's source files share: the bounds of a fetch of
// another client's clipboard, the server's replies, who owns CLIPBOARD now,
// the answer to a selection request, and the read watch X11Clipboard holds.
// Included by those files only.

#include "platform/x11/X11Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

class QClipboard;
class QMimeData;

namespace tivra::platform::x11 {

namespace detail {

// An owner that leaves one answer (or one part of a large one) waiting this
// long is taken for gone; a clipboard larger than this is not kept.
constexpr int kKeepStepMs = 3000;
constexpr qint64 kMaxKeptBytes = 256LL * 1024 * 1024;

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *r)
{
    return Reply<T>(r, &std::free);
}

// Answers a selection request: with property, or refused (None).
void notifySelection(xcb_connection_t *c, const xcb_selection_request_event_t &request, xcb_atom_t property);

// The application's clipboard; none without a GUI application.
QClipboard *clipboard();

// Who owns CLIPBOARD now, as the server tells (QClipboard's own answer may
// not have seen another client take it yet): the application's own
// connection where the owner window's id lies in that connection's range.
enum class Owner { None, Qt, Other };
Owner owner(X11Connection &x);

// The forms of other clients' clipboards that keeps asking ahead
// (X11Clipboard::keepContentAhead) still wait for. Any thread.
QStringList formsWaitedFor();

} // namespace detail

// Sees the selection requests that reach Qt's connection (this program's
// selection owner) before Qt answers them. A request for CLIPBOARD's data,
// anything but its TARGETS or TIMESTAMP, is a client taking the content. One
// paste is a burst of such requests, one per format the client looks at,
// each sent when the answer to the one before has arrived (a client may ask
// for the same format twice); the content must stay until the last. Each
// client process has a burst of its own, counted as one read once no further
// request of that process has come for kBurstQuietMs: another client asking
// all the while (a clipboard manager that looks every few milliseconds)
// neither holds back nor prolongs it. The count comes always on a later turn
// of the event loop than Qt's answer to the burst's last request, so a
// watcher that replaces the content cannot change what any request of the
// burst got. Each read names the process that made the requestor window (the
// server's word, X-Resource), whether it asked for a format the content
// offers, and whether for a picture's or a file's.
//
// When another client takes CLIPBOARD from this program, the bursts under
// way are counted at once (no request comes here any more), and a new owner
// whose process read the content took it over with a copy (a clipboard
// manager keeping it): its read is counted once more as keepsCopy. While
// that copy stands, the other clients' requests for it are seen through
// RECORD (their ConvertSelection requests, recorded on a connection of the
// watch's own) and counted the same way, per process, as reads of the kept
// copy (ofKeptCopy).
class X11Clipboard::ReadWatch : public QAbstractNativeEventFilter
{
public:
    static constexpr int kBurstQuietMs = 150;

    ReadWatch(X11Clipboard &owner, X11Connection &x);
    ~ReadWatch() override;

    ProcessId keeper() const { return m_keeper; }
    bool seesKeptCopyReads() const { return m_recorded != nullptr; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    struct Asked
    {
        bool offered = false;
        bool picture = false;
    };
    struct Burst
    {
        Clipboard::ContentRead read;
        qint64 lastAt = 0;  // m_clock's time of its latest request
    };

    ProcessId processOf(xcb_window_t requestor);
    void noteBurst(ProcessId pid, Asked asked, bool ofKeptCopy);
    void noteRequest(xcb_window_t requestor, xcb_atom_t target);
    QByteArray nameOf(xcb_atom_t target);

    // Another client's request for CLIPBOARD's content while a keeper holds
    // the copy of the program's last content: a read of that copy, judged
    // by what the program's content offered.
    void noteKeptCopyRequest(quint32 client, xcb_window_t requestor, xcb_atom_t target);

    // The ConvertSelection requests of every client, recorded on a
    // connection of the watch's own and read as the event loop hears it.
    void recordRequests();
    void readRecorded();

    // What a content offers, as the requests for it are judged.
    struct Offer
    {
        bool any = false;
        bool text = false;
        bool html = false;
        bool urls = false;
        bool image = false;
        QStringList formats;
    };
    static Offer offerOf(const QMimeData *data);

    // What a request for target asks of the content Qt holds now.
    Asked askedFor(xcb_atom_t target);
    static Asked askedOf(const QByteArray &name, const Offer &offer);

    // Counts the bursts whose process has been quiet long enough (all of
    // them with all), and waits for the next of the others.
    void countQuietBursts(bool all = false);

    // Another client (or nobody) owns CLIPBOARD now.
    void takenFrom();

    X11Clipboard &m_owner;
    X11Connection &m_x;
    QTimer m_quiet;  // runs until the next burst's process has been quiet long enough
    QElapsedTimer m_clock;
    const xcb_atom_t m_clipboard;
    const xcb_atom_t m_targets;
    const xcb_atom_t m_timestamp;
    QHash<xcb_window_t, ProcessId> m_requestors;  // the requestor windows of the bursts under way
    QHash<ProcessId, Burst> m_bursts;  // what each process's burst under way took
    QHash<ProcessId, Clipboard::ContentRead> m_readers;  // who read the program's present content, and what
    ProcessId m_keeper = 0;  // took the program's last content over with a copy
    Offer m_lost;  // what the content last taken from the program offered
    QHash<quint32, ProcessId> m_clientProcesses;  // the recorded clients (their resource bases) and their processes
    QHash<xcb_atom_t, QByteArray> m_names;
    xcb_connection_t *m_recordControl = nullptr;
    xcb_connection_t *m_record = nullptr;  // the recorded requests come here
    unsigned int m_recordSequence = 0;
    std::unique_ptr<QSocketNotifier> m_recorded;
};

} // namespace tivra::platform::x11
