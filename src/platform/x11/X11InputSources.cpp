#include "platform/x11/X11InputSources.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMutex>

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

// Xlib last: its macros (None, Bool, KeyPress …) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace tivra::platform::x11 {

namespace {

// RECORD's categories of intercepted protocol, and XTest's request that
// injects.
constexpr uint8_t kFromServer = 0, kFromClient = 1;
constexpr uint8_t kXTestFakeInput = 2;
// How long a round trip through RECORD may take before the watch is given up.
constexpr int kRecordRoundTripMs = 5000;
// The server sends the mark made under its hold at once: it is read from
// the socket, where it is already, or never.
constexpr int kHeldMarkMs = 500;
// The pointer's motions while the first button is held that make a drag
// (which may drop into an input) rather than a click: a hand's click
// trembles by a motion or two, a drag from one place to another makes dozens.
constexpr int kDragMotions = 3;

bool later(quint32 a, quint32 b)
{
    return qint32(a - b) > 0;
}

quint32 word(const uint8_t *bytes)
{
    quint32 value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The kind of a core device event (its type, as a client's XTest request
// names it too).
std::optional<X11InputSources::Kind> kindOfCore(uint8_t type)
{
    switch (type) {
    case KeyPress:
        return X11InputSources::Kind::KeyDown;
    case KeyRelease:
        return X11InputSources::Kind::KeyUp;
    case ButtonPress:
        return X11InputSources::Kind::ButtonDown;
    case ButtonRelease:
        return X11InputSources::Kind::ButtonUp;
    case MotionNotify:
        return X11InputSources::Kind::Motion;
    default:
        return std::nullopt;
    }
}

// Said once in the program's run: from here on its own keys and clicks read
// as the user's.
void sayOwnInputIsUsers(const char *why)
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        qWarning("X11InputSources: %s: the program's own keys and clicks cannot be told from the user's and count "
                 "as the user's input (a send holds or stops for them); the user's last Enter is not known",
                 why);
}

// The kind of a raw XInput 2 event: its types run in the core types' order.
std::optional<X11InputSources::Kind> kindOf(int evtype)
{
    static_assert(XI_RawKeyRelease - XI_RawKeyPress == KeyRelease - KeyPress
                  && XI_RawButtonPress - XI_RawKeyPress == ButtonPress - KeyPress
                  && XI_RawButtonRelease - XI_RawKeyPress == ButtonRelease - KeyPress
                  && XI_RawMotion - XI_RawKeyPress == MotionNotify - KeyPress);
    if (evtype < XI_RawKeyPress || evtype > XI_RawMotion)
        return std::nullopt;
    return kindOfCore(uint8_t(evtype - XI_RawKeyPress + KeyPress));
}

} // namespace

struct X11InputSources::State
{
    QMutex lock;
    std::function<quint32()> tickCount;
    std::function<std::optional<quint32>()> desktopLastInput;
    enum class Watch { Off, RawEvents, Record };
    Watch watch = Watch::Off;
    Display *dpy = nullptr;  // the watch's control connection: the marker, and the raw events
    Window marker = 0;       // a window of this connection whose property changes carry the server's time
    Atom markerAtom = 0;
    // XInput 2.2.
    int xiOpcode = -1;
    int xtestKeyboard = -1;  // the core XTEST devices: where the program's injections come from
    int xtestPointer = -1;
    // RECORD: its data connection, and the XTest requests' opcode.
    xcb_connection_t *data = nullptr;
    unsigned int recordSequence = 0;
    uint8_t xtestOpcode = 0;
    quint32 injectorIdBase = 0;
    struct Request
    {
        bool own;  // sent by the program's injecting connection
        Kind kind;
        quint32 detail;
    };
    // The XTest request the server ran last, until its event came.
    std::optional<Request> request;
    struct Expected
    {
        Kind kind;
        quint32 detail;
    };
    // What the program's latest injection sent and the server has not
    // reported yet. Most come before the injection's round trip; an event of
    // a device that a grab froze comes when the grab lets it go (a button's
    // release after its press), and is still the program's then.
    QList<Expected> expected;
    std::optional<quint32> lastUser;
    // The user's last press of a key or a button: before the watch began, the
    // desktop's last input (a tick); once seen, its server time, mapped at
    // each answer as tickOfServerTime maps, so that the two compare alike.
    std::optional<quint32> lastUserPressBefore;
    std::optional<Time> lastUserPressTime;
    // The user's presses of that key or button, the last one's, stamped with
    // that time or the millisecond before (stampedAlike; a press of another
    // key stamped alike, as a fast hand's typing has, is not counted: it may
    // have come before the asking one).
    int lastUserPressesAlike = 0;
    std::pair<Kind, quint32> lastUserPressWhat{Kind::KeyDown, 0};
    // The user's last input that can change text (Input::lastUserTextInputTick),
    // counted from the same start as their presses.
    std::optional<Time> lastUserTextTime;
    QSet<int> quietKeys;        // key codes that change no text: modifiers, caret keys
    // The user's last press that may change what a window shows
    // (Input::lastUserSwitchTick), counted from the same start.
    std::optional<Time> lastUserSwitchTime;
    QSet<int> modifierOnlyKeys;  // the modifiers and the lock keys
    QSet<int> switchKeys;        // caret keys, Tab, Escape, the function keys
    QSet<int> controlEditKeys;   // with Control: select all, copy, cut, paste, undo, redo, a word deleted
    QSet<int> windowSwitchKeys;  // Alt, Meta and Super: the window manager's switching keys are made with them
    bool firstButtonHeld = false;
    int motionsHeld = 0;        // the pointer's motions since the first button went down
    std::optional<quint32> lastUserEnter;
    QList<QPair<quint32, quint32>> userEnters;  // the user's Enters: tick, modifiers; oldest first
    // The window each press of the user's went to: the presses read and
    // not yet looked at (their server's time, and their kind), and the
    // runs of presses into one window (Input::userPressWindows).
    X11InputSources::PressWindow pressWindow;
    QList<QPair<Time, Input::PressWindow::Kind>> unplaced;
    QList<Input::PressWindow> pressWindows;
    // Ticks less the server's time: the least of what the markers showed
    // (a marker's time may lag, never lead), one offset for every time the
    // server stamped, so that they all compare like with like.
    std::optional<qint32> offset;

    // The server's time of an input, in ticks (never after now).
    quint32 ticksOf(Time time, quint32 now) const
    {
        if (!offset)
            return now;
        const quint32 tick = quint32(time) + quint32(*offset);
        return later(tick, now) ? now : tick;
    }
    int returnKey = -1;  // the key codes of Return and of the keypad's Enter
    int keypadEnterKey = -1;
    // The key codes of Shift, Control and Alt (left and right) with their
    // Input::KeyModifier bit; those the user holds; those held with the
    // user's last Enter.
    QList<QPair<int, quint32>> modifierKeys;
    QHash<int, quint32> heldModifiers;
    QSet<quint32> userKeysDown;  // the keys the user holds down now
    quint32 lastUserEnterModifiers = 0;
    // The reader: a thread that drains as the watch's events come, woken
    // through a pipe to stop.
    std::thread reader;
    int wake[2] = {-1, -1};

    // What one drain saw, in the server's time.
    struct Seen
    {
        std::optional<Time> serverNow;  // the marker's
        std::optional<Time> user;       // the latest input of the user's
        std::optional<Time> press;      // the user's latest press of a key or a button
        int pressesAlike = 0;           // those of its key or button stamped with that time
        std::pair<Kind, quint32> pressWhat{Kind::KeyDown, 0};
        std::optional<Time> text;       // the user's latest input that can change text
        std::optional<Time> switched;   // the user's latest press that may change what a window shows
        std::optional<Time> enter;      // the user's latest Enter
        quint32 enterModifiers = 0;     // held with it
        QList<QPair<Time, quint32>> enters;  // every Enter of the user's, with its modifiers
        QList<QPair<Time, Input::PressWindow::Kind>> presses;  // every new press of the user's: its time, its kind
    };

    // Whether a press stamped `then` is counted with one stamped `now` (not
    // before it): the same millisecond, or the one before. The time of a raw
    // event may be a millisecond before the time of the event the server
    // delivers for the same press (seen on Xvfb), which is the stamp the
    // program's own windows get: a press that asked for a send, stamped T
    // there, may be T - 1 here, and a press of the user's right behind it
    // T. Counted together, the user's press is one more than the asking one.
    static bool stampedAlike(Time then, Time now) { return quint32(now - then) <= 1; }

    // The injection running now sent this event.
    bool takeExpected(Kind kind, quint32 detail)
    {
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (expected.at(i).kind == kind && (kind == Kind::Motion || expected.at(i).detail == detail)) {
                expected.removeAt(i);
                return true;
            }
        }
        return false;
    }

    bool isOwn(const XIRawEvent &raw)
    {
        if (expected.isEmpty() || (raw.sourceid != xtestKeyboard && raw.sourceid != xtestPointer))
            return false;
        const std::optional<Kind> kind = kindOf(raw.evtype);
        return kind && takeExpected(*kind, quint32(raw.detail));
    }

    // The event the server made for the XTest request it ran last, if it is
    // of that request's kind and key or button; the program's when that
    // request was one of its injection's.
    bool isOwnRecorded(Kind kind, quint32 detail)
    {
        if (!request || request->kind != kind || (kind != Kind::Motion && request->detail != detail))
            return false;
        const bool own = request->own;
        request.reset();
        return own && takeExpected(kind, detail);
    }

    // One input event, whoever's: the user's moves their last input, their
    // Enter and the modifiers they hold.
    void see(Seen &seen, Kind kind, quint32 detail, Time time, bool own)
    {
        if (own)
            return;
        if (!seen.user || later(quint32(time), quint32(*seen.user)))
            seen.user = time;
        const bool keyDown = kind == Kind::KeyDown;
        // A key held down repeats its press: only its first one is new.
        const bool repeat = keyDown && userKeysDown.contains(detail);
        if (keyDown)
            userKeysDown.insert(detail);
        else if (kind == Kind::KeyUp)
            userKeysDown.remove(detail);
        if ((keyDown && !repeat) || kind == Kind::ButtonDown) {
            // A switching key: Alt, Meta or Super itself, or one held.
            const bool switching = keyDown
                && std::any_of(userKeysDown.cbegin(), userKeysDown.cend(),
                               [this](quint32 key) { return windowSwitchKeys.contains(int(key)); });
            seen.presses.append({time, pressKind(kind, detail, switching)});
            const std::pair<Kind, quint32> what{kind, detail};
            if (seen.press && stampedAlike(*seen.press, time) && seen.pressWhat == what) {
                seen.press = time;
                ++seen.pressesAlike;
            } else if (!seen.press || !later(quint32(*seen.press), quint32(time))) {
                seen.press = time;
                seen.pressesAlike = 1;
                seen.pressWhat = what;
            }
        }
        if (changesText(kind, detail, repeat) && (!seen.text || later(quint32(time), quint32(*seen.text))))
            seen.text = time;
        if (maySwitch(kind, detail, repeat) && (!seen.switched || later(quint32(time), quint32(*seen.switched))))
            seen.switched = time;
        const bool isEnter = keyDown && (int(detail) == returnKey || int(detail) == keypadEnterKey);
        if (isEnter) {
            quint32 held = 0;
            for (const quint32 bit : std::as_const(heldModifiers))
                held |= bit;
            seen.enters.append({time, held});
            if (!seen.enter || later(quint32(time), quint32(*seen.enter))) {
                seen.enter = time;
                seen.enterModifiers = held;
            }
        }
        if (!keyDown && kind != Kind::KeyUp)
            return;
        for (const QPair<int, quint32> &key : std::as_const(modifierKeys)) {
            if (key.first != int(detail))
                continue;
            if (keyDown)
                heldModifiers.insert(key.first, key.second);
            else
                heldModifiers.remove(key.first);
        }
    }

    // The kind of one new press of the user's (Input::PressWindow::Kind).
    Input::PressWindow::Kind pressKind(Kind kind, quint32 detail, bool switching) const
    {
        using P = Input::PressWindow;
        if (kind == Kind::ButtonDown)
            return detail == 2 || detail == 3 ? P::TextButton : P::Button;
        if (switching)
            return P::SwitchKey;
        quint32 held = 0;
        for (const quint32 bit : heldModifiers)
            held |= bit;
        if ((int(detail) == returnKey || int(detail) == keypadEnterKey) && held == 0)
            return P::Enter;
        return maySwitch(kind, detail, false) ? P::MoveKey : P::Key;
    }

    // Whether one press of the user's may change what a window shows
    // (Input::lastUserSwitchTick): a button other than the wheel's, a caret
    // key, Tab, Escape, a function key, any key but a modifier with Alt
    // held, and with Control held but its editing keys.
    bool maySwitch(Kind kind, quint32 detail, bool repeat) const
    {
        if (kind == Kind::ButtonDown)
            return detail < 4 || detail > 7;
        if (kind != Kind::KeyDown || repeat || modifierOnlyKeys.contains(int(detail)))
            return false;
        if (switchKeys.contains(int(detail)))
            return true;
        quint32 held = 0;
        for (const quint32 bit : heldModifiers)
            held |= bit;
        if (held & Input::AltHeld)
            return true;
        // Control with the editing keys edits the input.
        return (held & Input::ControlHeld) && !controlEditKeys.contains(int(detail));
    }

    // Whether one event of the user's can change an input's text: a key
    // that is neither a modifier nor a caret key, the middle or the right
    // button (a paste of the primary selection, a menu that may paste), the
    // first button let go after a drag (a drop). A plain click of the first
    // button and the wheel (buttons 4 to 7), the side buttons too, do not.
    bool changesText(Kind kind, quint32 detail, bool repeat)
    {
        switch (kind) {
        case Kind::KeyDown:
            return !repeat && !quietKeys.contains(int(detail));
        case Kind::ButtonDown:
            if (detail == 1) {
                firstButtonHeld = true;
                motionsHeld = 0;
            }
            return detail == 2 || detail == 3;
        case Kind::Motion:
            if (firstButtonHeld)
                ++motionsHeld;
            return false;
        case Kind::ButtonUp:
            if (detail != 1)
                return false;
            firstButtonHeld = false;
            return std::exchange(motionsHeld, 0) >= kDragMotions;
        case Kind::KeyUp:
            break;
        }
        return false;
    }

    // Takes what a drain saw into the answers; now: the tick when its marker
    // had been stamped.
    void settle(const Seen &seen, quint32 now)
    {
        if (seen.serverNow) {
            const qint32 sample = qint32(now - quint32(*seen.serverNow));
            if (!offset || sample < *offset)
                offset = sample;
        }
        if (!seen.user)
            return;
        const quint32 tick = ticksOf(*seen.user, now);
        if (!lastUser || later(tick, *lastUser))
            lastUser = tick;
        if (seen.press && lastUserPressTime && stampedAlike(*lastUserPressTime, *seen.press)
            && seen.pressWhat == lastUserPressWhat) {
            lastUserPressTime = seen.press;
            lastUserPressesAlike += seen.pressesAlike;
        } else if (seen.press && (!lastUserPressTime || !later(quint32(*lastUserPressTime), quint32(*seen.press)))) {
            lastUserPressTime = seen.press;
            lastUserPressesAlike = seen.pressesAlike;
            lastUserPressWhat = seen.pressWhat;
        }
        if (seen.text && (!lastUserTextTime || later(quint32(*seen.text), quint32(*lastUserTextTime))))
            lastUserTextTime = seen.text;
        if (seen.switched && (!lastUserSwitchTime || later(quint32(*seen.switched), quint32(*lastUserSwitchTime))))
            lastUserSwitchTime = seen.switched;
        if (pressWindow)
            unplaced += seen.presses;
        for (const QPair<Time, quint32> &enter : seen.enters)
            userEnters.append({ticksOf(enter.first, now), enter.second});
        while (userEnters.size() > Input::kUserEntersKept)
            userEnters.removeFirst();
        if (seen.enter) {
            const quint32 enterTick = ticksOf(*seen.enter, now);
            if (!lastUserEnter || later(enterTick, *lastUserEnter)) {
                lastUserEnter = enterTick;
                lastUserEnterModifiers = seen.enterModifiers;
            }
        }
    }

    // A zero-length append changes nothing but is reported, with the
    // server's time: the events before it came earlier.
    void mark()
    {
        XChangeProperty(dpy, marker, markerAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XSync(dpy, False);
    }

    // Takes in every event the server had sent by now. Without a watch only
    // the marker comes: the server's time still maps to ticks. Under the
    // lock.
    void drain()
    {
        if (!dpy)
            return;
        mark();
        const quint32 now = tickCount();
        Seen seen;
        if (watch != Watch::Record)
            drainRawEvents(seen);
        else if (!drainRecord(seen))
            return;
        settle(seen, now);
        placePresses();
    }

    // Each press read since the last look went to the window the press
    // goes to now: read as they come (the reader), they are looked at while
    // the pointer is where it was pressed and the front where it was then.
    // Never while another client holds the server: the look would wait.
    void placePresses()
    {
        if (unplaced.isEmpty())
            return;
        const quint32 now = tickCount();
        Input::PressWindow key, button;
        bool keyRead = false, buttonRead = false;
        for (const QPair<Time, Input::PressWindow::Kind> &press : std::as_const(unplaced)) {
            const bool isKey = press.second != Input::PressWindow::Button && press.second != Input::PressWindow::TextButton;
            bool &read = isKey ? keyRead : buttonRead;
            Input::PressWindow &went = isKey ? key : button;
            if (!std::exchange(read, true))
                went = pressWindow(isKey);
            Input::keepPress(pressWindows, {ticksOf(press.first, now), went.window, went.process, press.second});
        }
        unplaced.clear();
    }

    void drainRawEvents(Seen &seen)
    {
        while (XPending(dpy) > 0)
            takeNextEvent(seen);
    }

    // Reads one queued event into seen; true for the marker's.
    bool takeNextEvent(Seen &seen)
    {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.window == marker) {
            seen.serverNow = ev.xproperty.time;
            return true;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode || !XGetEventData(dpy, &ev.xcookie))
            return false;
        if (const std::optional<Kind> kind = kindOf(ev.xcookie.evtype)) {
            const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
            see(seen, *kind, quint32(raw->detail), raw->time, isOwn(*raw));
        }
        XFreeEventData(dpy, &ev.xcookie);
        return false;
    }

    // The same as drainRawEvents, without a request of this connection's
    // (the server may be held by another): waits for the mark another
    // connection made, for a short while; false when it did not come.
    bool drainRawEventsToMark(Seen &seen)
    {
        QDeadlineTimer deadline(kHeldMarkMs);
        for (;;) {
            while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
                if (takeNextEvent(seen))
                    return true;
            }
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || ::poll(&fd, 1, int(left)) <= 0)
                return false;
        }
    }

    std::optional<Input::PressStamp> press()
    {
        std::optional<quint32> tick;
        if (watch == Watch::Off)
            tick = desktopLastInput ? desktopLastInput() : std::nullopt;
        else if (!lastUserPressTime)
            tick = lastUserPressBefore;
        else
            return Input::PressStamp{ticksOf(*lastUserPressTime, tickCount()), quint32(*lastUserPressTime),
                                     lastUserPressesAlike};
        if (!tick)
            return std::nullopt;
        return Input::PressStamp{*tick, std::nullopt};
    }

    std::optional<quint32> textTick()
    {
        if (watch == Watch::Off)
            return desktopLastInput ? desktopLastInput() : std::nullopt;
        if (!lastUserTextTime)
            return lastUserPressBefore;
        return ticksOf(*lastUserTextTime, tickCount());
    }

    std::optional<quint32> switchTick()
    {
        if (watch == Watch::Off)
            return desktopLastInput ? desktopLastInput() : std::nullopt;
        if (!lastUserSwitchTime)
            return lastUserPressBefore;
        return ticksOf(*lastUserSwitchTime, tickCount());
    }

    std::optional<quint32> pressTick()
    {
        const std::optional<Input::PressStamp> stamp = press();
        return stamp ? std::optional<quint32>(stamp->tick) : std::nullopt;
    }

    // Reads the recorded protocol up to the marker; false when the watch
    // was lost on the way (the answers then fall back on the desktop's).
    bool drainRecord(Seen &seen)
    {
        // The marker reaches this connection too: nothing to read there.
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        bool marked = false;
        while (!marked) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(data, recordSequence, &reply, &error) && (reply || error)) {
                std::free(error);
                if (reply)
                    marked = takeRecorded(*static_cast<const xcb_record_enable_context_reply_t *>(reply), seen);
                std::free(reply);
                continue;
            }
            pollfd fd{xcb_get_file_descriptor(data), POLLIN, 0};
            if (xcb_connection_has_error(data) || ::poll(&fd, 1, kRecordRoundTripMs) == 0
                || xcb_connection_has_error(data)) {
                loseWatch("the RECORD watch stopped answering");
                return false;
            }
        }
        return true;
    }

    // One reply of the recording: true when it held the marker.
    bool takeRecorded(const xcb_record_enable_context_reply_t &reply, Seen &seen)
    {
        const uint8_t *bytes = xcb_record_enable_context_data(&reply);
        const int length = xcb_record_enable_context_data_length(&reply);
        bool marked = false;
        if (reply.category == kFromClient) {
            // The XTest requests of one client (the only requests recorded).
            for (int at = 0; at + 8 <= length;) {
                quint16 units;
                std::memcpy(&units, bytes + at + 2, sizeof units);
                if (reply.client_swapped)
                    units = quint16((units >> 8) | (units << 8));
                if (bytes[at] == xtestOpcode && bytes[at + 1] == kXTestFakeInput) {
                    const std::optional<Kind> kind = kindOfCore(bytes[at + 4]);
                    request.reset();
                    if (kind)
                        request = Request{reply.xid_base == injectorIdBase, *kind, bytes[at + 5]};
                }
                if (units == 0)
                    break;  // a big request: never an XTest one
                at += units * 4;
            }
        } else if (reply.category == kFromServer) {
            for (int at = 0; at + 32 <= length; at += 32) {
                const uint8_t *event = bytes + at;
                if ((event[0] & 0x7F) == PropertyNotify && word(event + 4) == marker) {
                    seen.serverNow = word(event + 12);
                    marked = true;
                    request.reset();  // later events are not of earlier requests
                } else if (const std::optional<Kind> kind = kindOfCore(event[0] & 0x7F)) {
                    see(seen, *kind, event[1], word(event + 4), isOwnRecorded(*kind, event[1]));
                }
            }
        }
        return marked;
    }

    void loseWatch(const char *why)
    {
        watch = Watch::Off;  // the reader ends at its next turn
        sayOwnInputIsUsers(why);
    }

    // Drains as the watch's events come, so that they do not pile up
    // between two questions and each press is placed at once.
    void startReader()
    {
        if (::pipe(wake) != 0) {
            wake[0] = wake[1] = -1;
            return;
        }
        const int fd = watch == Watch::Record ? xcb_get_file_descriptor(data) : ConnectionNumber(dpy);
        reader = std::thread([this, fd] {
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
                    return;
                QMutexLocker locker(&lock);
                if (watch == Watch::Off)
                    return;
                drain();
            }
        });
        rememberReader(this);
    }

    // The application's end stops every reader still running: the default
    // platform lives to the process's end, and a thread left running then
    // would race the teardown of Xlib and the C runtime. Questions drain on
    // their own, so a watch without its reader still answers.
    static QMutex &readersLock()
    {
        static QMutex lock;
        return lock;
    }
    static QSet<State *> &readers()
    {
        static QSet<State *> running;
        return running;
    }
    static void rememberReader(State *state)
    {
        QMutexLocker locker(&readersLock());
        static bool hooked = false;
        if (!hooked) {
            qAddPostRoutine(stopEveryReader);
            hooked = true;
        }
        readers().insert(state);
    }
    static void forgetReader(State *state)
    {
        QMutexLocker locker(&readersLock());
        readers().remove(state);
    }
    static void stopEveryReader()
    {
        QSet<State *> running;
        {
            QMutexLocker locker(&readersLock());
            running.swap(readers());
        }
        for (State *state : std::as_const(running))
            state->stopReader();
    }

    void stopReader()
    {
        forgetReader(this);
        if (reader.joinable()) {
            const char stop = 0;
            while (::write(wake[1], &stop, 1) < 0 && errno == EINTR) {
            }
            reader.join();
        }
        for (int &fd : wake) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    // Watches the raw events of every master device: true with XInput 2.2
    // and the core XTEST devices found.
    bool watchRawEvents()
    {
        int event = 0, error = 0;
        int major = 2, minor = 2;
        if (!XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error)
            || XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
            return false;
        // The program's connection injects through the core XTEST devices:
        // the XTEST slaves of the default master pointer and its keyboard.
        // False only says that no client pointer was set: the device is the
        // first master pointer then.
        int corePointer = -1;
        XIGetClientPointer(dpy, 0, &corePointer);
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(dpy, XIAllDevices, &count);
        int coreKeyboard = -1;
        for (int i = 0; i < count; ++i) {
            const bool first = corePointer <= 0 && devices[i].use == XIMasterPointer;
            if (devices[i].deviceid == corePointer || first) {
                corePointer = devices[i].deviceid;
                coreKeyboard = devices[i].attachment;
            }
        }
        for (int i = 0; i < count; ++i) {
            const XIDeviceInfo &dev = devices[i];
            const bool xtest = dev.name && QByteArray(dev.name).contains("XTEST");
            if (xtest && dev.use == XISlavePointer && dev.attachment == corePointer)
                xtestPointer = dev.deviceid;
            else if (xtest && dev.use == XISlaveKeyboard && dev.attachment == coreKeyboard)
                xtestKeyboard = dev.deviceid;
        }
        XIFreeDeviceInfo(devices);
        if (xtestPointer < 0 || xtestKeyboard < 0)
            return false;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
            XISetMask(bits, type);
        XIEventMask mask;
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof(bits);
        mask.mask = bits;
        XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
        return true;
    }

    // Records, on a data connection of its own, the device events and every
    // client's XTest requests, and the marker's changes as this control
    // connection hears of them. True once the recording runs.
    bool watchRecord(const QByteArray &displayName)
    {
        data = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        if (xcb_connection_has_error(data))
            return false;
        const xcb_query_extension_reply_t *record = xcb_get_extension_data(data, &xcb_record_id);
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(data, &xcb_test_id);
        if (!record || !record->present || !xtest || !xtest->present)
            return false;
        xtestOpcode = xtest->major_opcode;
        auto *version = xcb_record_query_version_reply(data, xcb_record_query_version(data, 1, 13), nullptr);
        if (!version)
            return false;
        std::free(version);
        // The context is the data connection's: it goes with it.
        const xcb_record_context_t context = xcb_generate_id(data);
        xcb_record_range_t input;
        std::memset(&input, 0, sizeof input);
        input.device_events.first = KeyPress;
        input.device_events.last = MotionNotify;
        input.ext_requests.major.first = input.ext_requests.major.last = xtestOpcode;
        input.ext_requests.minor.first = input.ext_requests.minor.last = kXTestFakeInput;
        const xcb_record_client_spec_t everyone = XCB_RECORD_CS_ALL_CLIENTS;
        xcb_record_range_t marks;
        std::memset(&marks, 0, sizeof marks);
        marks.delivered_events.first = marks.delivered_events.last = PropertyNotify;
        const xcb_record_client_spec_t control = xcb_record_client_spec_t(marker);
        xcb_generic_error_t *error =
            xcb_request_check(data, xcb_record_create_context_checked(data, context, 0, 1, 1, &everyone, &input));
        if (!error)
            error = xcb_request_check(data, xcb_record_register_clients_checked(data, context, 0, 1, 1, &control, &marks));
        if (error) {
            std::free(error);
            return false;
        }
        recordSequence = xcb_record_enable_context(data, context).sequence;
        xcb_flush(data);
        return true;
    }
};

X11InputSources::X11InputSources(const QByteArray &displayName, quint32 injectorIdBase,
                                 std::function<quint32()> tickCount,
                                 std::function<std::optional<quint32>()> desktopLastInput, Watches watches,
                                 PressWindow pressWindow)
    : d(std::make_unique<State>())
{
    d->pressWindow = std::move(pressWindow);
    d->tickCount = std::move(tickCount);
    d->desktopLastInput = std::move(desktopLastInput);
    d->injectorIdBase = injectorIdBase;
    // Input before the watch began: its source is not known, so the user's.
    d->lastUser = d->desktopLastInput ? d->desktopLastInput() : std::nullopt;
    d->lastUserPressBefore = d->lastUser;
    Display *dpy = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!dpy)
        return;
    d->dpy = dpy;
    d->returnKey = XKeysymToKeycode(dpy, XK_Return);
    d->keypadEnterKey = XKeysymToKeycode(dpy, XK_KP_Enter);
    for (const KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Meta_L,
                             XK_Meta_R, XK_Super_L, XK_Super_R, XK_ISO_Level3_Shift, XK_Caps_Lock, XK_Num_Lock, XK_Left,
                             XK_Right, XK_Up, XK_Down, XK_Home, XK_End, XK_Page_Up, XK_Page_Down}) {
        if (const int code = XKeysymToKeycode(dpy, sym))
            d->quietKeys.insert(code);
    }
    for (const KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Meta_L,
                             XK_Meta_R, XK_Super_L, XK_Super_R, XK_ISO_Level3_Shift, XK_Caps_Lock, XK_Num_Lock}) {
        if (const int code = XKeysymToKeycode(dpy, sym))
            d->modifierOnlyKeys.insert(code);
    }
    for (const KeySym sym : {XK_Left, XK_Right, XK_Up, XK_Down, XK_Home, XK_End, XK_Page_Up, XK_Page_Down, XK_Tab,
                             XK_ISO_Left_Tab, XK_Escape, XK_F1, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9,
                             XK_F10, XK_F11, XK_F12}) {
        if (const int code = XKeysymToKeycode(dpy, sym))
            d->switchKeys.insert(code);
    }
    for (const KeySym sym : {XK_a, XK_c, XK_v, XK_x, XK_y, XK_z, XK_BackSpace, XK_Delete}) {
        if (const int code = XKeysymToKeycode(dpy, sym))
            d->controlEditKeys.insert(code);
    }
    for (const KeySym sym : {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_Super_L, XK_Super_R}) {
        if (const int code = XKeysymToKeycode(dpy, sym))
            d->windowSwitchKeys.insert(code);
    }
    for (const auto &[sym, bit] : {std::pair{XK_Shift_L, Input::ShiftHeld}, std::pair{XK_Shift_R, Input::ShiftHeld},
                                   std::pair{XK_Control_L, Input::ControlHeld}, std::pair{XK_Control_R, Input::ControlHeld},
                                   std::pair{XK_Alt_L, Input::AltHeld}, std::pair{XK_Alt_R, Input::AltHeld}}) {
        if (const int code = XKeysymToKeycode(dpy, KeySym(sym)))
            d->modifierKeys.append({code, quint32(bit)});
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    d->marker = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWOverrideRedirect | CWEventMask, &attributes);
    d->markerAtom = XInternAtom(dpy, "_TIVRA_INPUT_MARK", False);
    XSync(dpy, False);
    if (watches == Watches::Best && d->watchRawEvents())
        d->watch = State::Watch::RawEvents;
    else if (watches != Watches::Neither && d->watchRecord(displayName))
        d->watch = State::Watch::Record;
    else
        sayOwnInputIsUsers("neither XInput 2.2 nor RECORD on this display");
    XSync(dpy, False);
    if (d->watch != State::Watch::Off)
        d->startReader();
}

X11InputSources::~X11InputSources()
{
    d->stopReader();
    if (d->data)
        xcb_disconnect(d->data);
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

bool X11InputSources::tellsSources() const
{
    QMutexLocker locker(&d->lock);
    return d->watch != State::Watch::Off;
}

void X11InputSources::inject(const std::function<void(const Expect &)> &injection)
{
    QMutexLocker locker(&d->lock);
    if (d->watch == State::Watch::Off) {
        injection([](Kind, quint32) {});
        return;
    }
    d->drain();  // what came before is judged without this injection
    d->expected.clear();
    injection([this](Kind kind, quint32 detail) { d->expected.append({kind, detail}); });
    d->drain();  // the injection has been taken: its events are here, but for frozen ones
}

std::optional<quint32> X11InputSources::tickOfServerTime(quint32 serverTime)
{
    QMutexLocker locker(&d->lock);
    d->drain();
    if (!d->offset)
        return std::nullopt;
    return d->ticksOf(serverTime, d->tickCount());
}

std::optional<quint32> X11InputSources::lastUserEnterTick()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->watch != State::Watch::Off ? d->lastUserEnter : std::nullopt;
}

QList<QPair<quint32, quint32>> X11InputSources::userEntersSince(std::optional<quint32> tick)
{
    QMutexLocker locker(&d->lock);
    d->drain();
    QList<QPair<quint32, quint32>> out;
    if (d->watch == State::Watch::Off)
        return out;
    for (const QPair<quint32, quint32> &enter : std::as_const(d->userEnters)) {
        if (!tick || later(enter.first, *tick))
            out.append(enter);
    }
    return out;
}

quint32 X11InputSources::lastUserEnterModifiers()
{
    QMutexLocker locker(&d->lock);
    return d->watch != State::Watch::Off ? d->lastUserEnterModifiers : 0;
}

std::optional<quint32> X11InputSources::lastUserInputTick()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    if (d->watch == State::Watch::Off)
        return d->desktopLastInput ? d->desktopLastInput() : std::nullopt;
    return d->lastUser;
}

std::optional<quint32> X11InputSources::lastUserPressTick()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->pressTick();
}

std::optional<quint32> X11InputSources::lastUserTextInputTick()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->textTick();
}

std::optional<quint32> X11InputSources::lastUserSwitchTick()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->switchTick();
}

std::optional<Input::PressStamp> X11InputSources::lastUserPress()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->press();
}

QList<Input::PressWindow> X11InputSources::userPressWindows()
{
    QMutexLocker locker(&d->lock);
    d->drain();
    return d->watch == State::Watch::Off ? QList<Input::PressWindow>() : d->pressWindows;
}

bool X11InputSources::whileInputHeld(xcb_connection_t *grabber,
                                     const std::function<bool(const std::optional<Input::PressStamp> &press)> &look)
{
    QMutexLocker locker(&d->lock);
    d->drain();
    if (d->watch != State::Watch::RawEvents || !grabber)
        return look(d->press());
    xcb_grab_server(grabber);
    // The mark is made on the held connection: the server sent this
    // connection the events of every input it had run before the mark came.
    xcb_change_property(grabber, XCB_PROP_MODE_APPEND, xcb_window_t(d->marker), xcb_atom_t(d->markerAtom),
                        XCB_ATOM_STRING, 8, 0, nullptr);
    std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
    const quint32 now = d->tickCount();
    State::Seen seen;
    bool ran = false;
    if (d->drainRawEventsToMark(seen)) {
        d->settle(seen, now);
        ran = look(d->press());
    }
    xcb_ungrab_server(grabber);
    xcb_flush(grabber);
    d->placePresses();
    return ran;
}

} // namespace tivra::platform::x11
