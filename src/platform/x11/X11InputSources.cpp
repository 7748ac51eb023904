#include "platform/x11/X11InputSources.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

// Xlib last: its macros (None, Bool, KeyPress …) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace tivra::platform::x11 {

namespace {

bool later(quint32 a, quint32 b)
{
    return qint32(a - b) > 0;
}

std::optional<X11InputSources::Kind> kindOf(int evtype)
{
    switch (evtype) {
    case XI_RawKeyPress:
        return X11InputSources::Kind::KeyDown;
    case XI_RawKeyRelease:
        return X11InputSources::Kind::KeyUp;
    case XI_RawButtonPress:
        return X11InputSources::Kind::ButtonDown;
    case XI_RawButtonRelease:
        return X11InputSources::Kind::ButtonUp;
    case XI_RawMotion:
        return X11InputSources::Kind::Motion;
    default:
        return std::nullopt;
    }
}

} // namespace

struct X11InputSources::State
{
    QMutex lock;
    std::function<quint32()> tickCount;
    std::function<std::optional<quint32>()> desktopLastInput;
    Display *dpy = nullptr;
    int xiOpcode = -1;
    int xtestKeyboard = -1;  // the core XTEST devices: where the program's injections come from
    int xtestPointer = -1;
    Window marker = 0;       // a window of this connection whose property changes carry the server's time
    Atom markerAtom = 0;
    bool tells = false;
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
    std::optional<quint32> lastUserEnter;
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
    quint32 lastUserEnterModifiers = 0;
    QPointer<QSocketNotifier> notifier;
    bool notifierTried = false;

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

    // Takes in every event the server had sent by now. Under the lock.
    void drain()
    {
        if (!dpy)
            return;
        ensureNotifier();
        // A zero-length append changes nothing but is reported, with the
        // server's time: the events before it in the stream came earlier.
        XChangeProperty(dpy, marker, markerAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XSync(dpy, False);
        const quint32 now = tickCount();
        std::optional<Time> serverNow;
        std::optional<Time> user;  // the server's time of the latest input of the user's
        std::optional<Time> enter;  // of the user's latest Enter
        quint32 enterModifiers = 0;  // held with it
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == PropertyNotify && ev.xproperty.window == marker) {
                serverNow = ev.xproperty.time;
                continue;
            }
            if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode || !XGetEventData(dpy, &ev.xcookie))
                continue;
            if (kindOf(ev.xcookie.evtype)) {
                const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
                const bool own = isOwn(*raw);
                if (!own && (!user || later(quint32(raw->time), quint32(*user))))
                    user = raw->time;
                const bool isEnter = raw->evtype == XI_RawKeyPress
                    && (raw->detail == returnKey || raw->detail == keypadEnterKey);
                if (!own && isEnter && (!enter || later(quint32(raw->time), quint32(*enter)))) {
                    enter = raw->time;
                    quint32 held = 0;
                    for (const quint32 bit : std::as_const(heldModifiers))
                        held |= bit;
                    enterModifiers = held;
                }
                if (!own && (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease)) {
                    for (const QPair<int, quint32> &key : std::as_const(modifierKeys)) {
                        if (key.first != raw->detail)
                            continue;
                        if (raw->evtype == XI_RawKeyPress)
                            heldModifiers.insert(key.first, key.second);
                        else
                            heldModifiers.remove(key.first);
                    }
                }
            }
            XFreeEventData(dpy, &ev.xcookie);
        }
        if (serverNow) {
            const qint32 sample = qint32(now - quint32(*serverNow));
            if (!offset || sample < *offset)
                offset = sample;
        }
        if (!user)
            return;
        const quint32 tick = ticksOf(*user, now);
        if (!lastUser || later(tick, *lastUser))
            lastUser = tick;
        if (enter) {
            const quint32 enterTick = ticksOf(*enter, now);
            if (!lastUserEnter || later(enterTick, *lastUserEnter)) {
                lastUserEnter = enterTick;
                lastUserEnterModifiers = enterModifiers;
            }
        }
    }

    // Reads on the application's thread as events come, so that they do not
    // pile up between two questions.
    void ensureNotifier()
    {
        if (notifierTried)
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return;
        notifierTried = true;
        notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
            QMutexLocker locker(&lock);
            drain();
        });
    }
};

X11InputSources::X11InputSources(const QByteArray &displayName, std::function<quint32()> tickCount,
                                 std::function<std::optional<quint32>()> desktopLastInput)
    : d(std::make_unique<State>())
{
    d->tickCount = std::move(tickCount);
    d->desktopLastInput = std::move(desktopLastInput);
    // Input before the watch began: its source is not known, so the user's.
    d->lastUser = d->desktopLastInput ? d->desktopLastInput() : std::nullopt;
    Display *dpy = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!dpy)
        return;
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &d->xiOpcode, &event, &error)
        || XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(dpy);
        return;
    }
    // The program's connection injects through the core XTEST devices: the
    // XTEST slaves of the default master pointer and its keyboard.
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
            d->xtestPointer = dev.deviceid;
        else if (xtest && dev.use == XISlaveKeyboard && dev.attachment == coreKeyboard)
            d->xtestKeyboard = dev.deviceid;
    }
    XIFreeDeviceInfo(devices);
    if (d->xtestPointer < 0 || d->xtestKeyboard < 0) {
        XCloseDisplay(dpy);
        return;
    }
    d->returnKey = XKeysymToKeycode(dpy, XK_Return);
    d->keypadEnterKey = XKeysymToKeycode(dpy, XK_KP_Enter);
    for (const auto &[sym, bit] : {std::pair{XK_Shift_L, Input::ShiftHeld}, std::pair{XK_Shift_R, Input::ShiftHeld},
                                   std::pair{XK_Control_L, Input::ControlHeld}, std::pair{XK_Control_R, Input::ControlHeld},
                                   std::pair{XK_Alt_L, Input::AltHeld}, std::pair{XK_Alt_R, Input::AltHeld}}) {
        if (const int code = XKeysymToKeycode(dpy, KeySym(sym)))
            d->modifierKeys.append({code, quint32(bit)});
    }
    const Window root = DefaultRootWindow(dpy);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
        XISetMask(bits, type);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(dpy, root, &mask, 1);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    d->marker = XCreateWindow(dpy, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWOverrideRedirect | CWEventMask, &attributes);
    d->markerAtom = XInternAtom(dpy, "_TIVRA_INPUT_MARK", False);
    XSync(dpy, False);
    d->dpy = dpy;
    d->tells = true;
}

X11InputSources::~X11InputSources()
{
    delete d->notifier.data();
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

bool X11InputSources::tellsSources() const
{
    return d->tells;
}

void X11InputSources::inject(const std::function<void(const Expect &)> &injection)
{
    QMutexLocker locker(&d->lock);
    if (!d->tells) {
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
    if (!d->tells)
        return std::nullopt;
    d->drain();
    if (!d->offset)
        return std::nullopt;
    return d->ticksOf(serverTime, d->tickCount());
}

std::optional<quint32> X11InputSources::lastUserEnterTick()
{
    QMutexLocker locker(&d->lock);
    if (!d->tells)
        return std::nullopt;
    d->drain();
    return d->lastUserEnter;
}

quint32 X11InputSources::lastUserEnterModifiers()
{
    QMutexLocker locker(&d->lock);
    return d->tells ? d->lastUserEnterModifiers : 0;
}

std::optional<quint32> X11InputSources::lastUserInputTick()
{
    QMutexLocker locker(&d->lock);
    if (!d->tells)
        return d->desktopLastInput ? d->desktopLastInput() : std::nullopt;
    d->drain();
    return d->lastUser;
}

} // namespace tivra::platform::x11
