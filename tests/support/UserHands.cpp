#include "support/UserHands.h"

#include <QByteArray>
#include <QCoreApplication>

#include <atomic>
#include <thread>

#include <poll.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, KeyPress …) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tivra::test {

namespace {

bool hasXInput22(Display *dpy, int *opcode = nullptr)
{
    int op = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(dpy, "XInputExtension", &op, &event, &error))
        return false;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return false;
    if (opcode)
        *opcode = op;
    return true;
}

// The XTEST slave of use attached to master (-1 when none).
int xtestSlaveOf(Display *dpy, int master, int use)
{
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(dpy, XIAllDevices, &count);
    int id = -1;
    for (int i = 0; i < count && id < 0; ++i) {
        if (devices[i].use == use && devices[i].attachment == master && devices[i].name
            && QByteArray(devices[i].name).contains("XTEST"))
            id = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    return id;
}

// The core master pair: the virtual core pointer and its keyboard.
void coreMasters(Display *dpy, int *pointer, int *keyboard)
{
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(dpy, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterPointer && QByteArray(devices[i].name) == "Virtual core pointer") {
            *pointer = devices[i].deviceid;
            *keyboard = devices[i].attachment;
        }
    }
    XIFreeDeviceInfo(devices);
}

} // namespace

struct UserHands::State
{
    Display *dpy = nullptr;
    Device device = Device::CoreXTest;
    bool ok = false;
    int masterPointer = -1;  // OwnMaster: the pair added for the hands
    int masterKeyboard = -1;
    int pointerSlave = -1;   // OwnMaster: the pair's XTEST slaves, where the hands' input comes from
    int keyboardSlave = -1;
    XDevice *pointerDevice = nullptr;
    XDevice *keyboardDevice = nullptr;

    Window root() const { return DefaultRootWindow(dpy); }

    bool addMaster()
    {
        if (!hasXInput22(dpy))
            return false;
        const QByteArray name = "tivra-user-" + QByteArray::number(qint64(::getpid()));
        XIAddMasterInfo add{};
        add.type = XIAddMaster;
        add.name = const_cast<char *>(name.constData());
        add.send_core = True;
        add.enable = True;
        if (XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&add), 1) != Success)
            return false;
        XSync(dpy, False);
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(dpy, XIAllMasterDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterPointer && QByteArray(devices[i].name) == name + " pointer") {
                masterPointer = devices[i].deviceid;
                masterKeyboard = devices[i].attachment;
            }
        }
        XIFreeDeviceInfo(devices);
        if (masterPointer < 0)
            return false;
        pointerSlave = xtestSlaveOf(dpy, masterPointer, XISlavePointer);
        keyboardSlave = xtestSlaveOf(dpy, masterKeyboard, XISlaveKeyboard);
        if (pointerSlave < 0 || keyboardSlave < 0)
            return false;
        pointerDevice = XOpenDevice(dpy, XID(pointerSlave));
        keyboardDevice = XOpenDevice(dpy, XID(keyboardSlave));
        return pointerDevice && keyboardDevice;
    }

    void removeMaster()
    {
        if (pointerDevice)
            XCloseDevice(dpy, pointerDevice);
        if (keyboardDevice)
            XCloseDevice(dpy, keyboardDevice);
        if (masterPointer < 0)
            return;
        int corePointer = -1, coreKeyboard = -1;
        coreMasters(dpy, &corePointer, &coreKeyboard);
        XIRemoveMasterInfo remove{};
        remove.type = XIRemoveMaster;
        remove.deviceid = masterPointer;
        remove.return_mode = XIAttachToMaster;
        remove.return_pointer = corePointer;
        remove.return_keyboard = coreKeyboard;
        XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo *>(&remove), 1);
        XSync(dpy, False);
    }

    void button(bool press, unsigned int which = 1)
    {
        if (device == Device::OwnMaster)
            XTestFakeDeviceButtonEvent(dpy, pointerDevice, which, press, nullptr, 0, CurrentTime);
        else
            XTestFakeButtonEvent(dpy, which, press, CurrentTime);
        XSync(dpy, False);
    }

    void moveTo(QPoint at)
    {
        if (device == Device::OwnMaster) {
            int axes[2] = {at.x(), at.y()};
            XTestFakeDeviceMotionEvent(dpy, pointerDevice, False, 0, axes, 2, CurrentTime);
        } else {
            XTestFakeMotionEvent(dpy, DefaultScreen(dpy), at.x(), at.y(), CurrentTime);
        }
        XSync(dpy, False);
    }

    void key(KeyCode code, bool press)
    {
        if (device == Device::OwnMaster)
            XTestFakeDeviceKeyEvent(dpy, keyboardDevice, code, press, nullptr, 0, CurrentTime);
        else
            XTestFakeKeyEvent(dpy, code, press, CurrentTime);
        XSync(dpy, False);
    }
};

UserHands::UserHands(Device device)
    : d(std::make_unique<State>())
{
    d->device = device;
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy)
        return;
    if (device == Device::OwnMaster) {
        d->ok = d->addMaster();
        return;
    }
    d->ok = true;
}

UserHands::~UserHands()
{
    if (!d->dpy)
        return;
    d->removeMaster();
    XCloseDisplay(d->dpy);
}

bool UserHands::ok() const
{
    return d->ok;
}

void UserHands::click(QPoint at)
{
    if (d->device == Device::OwnMaster)
        XIWarpPointer(d->dpy, d->masterPointer, 0, d->root(), 0, 0, 0, 0, at.x(), at.y());
    else
        XTestFakeMotionEvent(d->dpy, DefaultScreen(d->dpy), at.x(), at.y(), CurrentTime);
    d->button(true);
    d->button(false);
}

void UserHands::clickWith(QPoint at, int button)
{
    d->moveTo(at);
    d->button(true, unsigned(button));
    d->button(false, unsigned(button));
}

void UserHands::drag(QPoint from, QPoint to)
{
    d->moveTo(from);
    d->button(true);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        d->moveTo(from + (to - from) * i / kSteps);
    d->button(false);
}

void UserHands::press(const char *keysym)
{
    const KeyCode code = XKeysymToKeycode(d->dpy, XStringToKeysym(keysym));
    d->key(code, true);
    d->key(code, false);
}

void UserHands::focus(quint32 window)
{
    if (d->device == Device::OwnMaster)
        XISetFocus(d->dpy, d->masterKeyboard, Window(window), CurrentTime);
    else
        XSetInputFocus(d->dpy, Window(window), RevertToPointerRoot, CurrentTime);
    XSync(d->dpy, False);
}

void UserHands::activate(quint32 window)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Window(window);
    ev.xclient.message_type = XInternAtom(d->dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // a pager's request: the user's own
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d->dpy, d->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d->dpy, False);
}

void UserHands::clickThenClickInto(QPoint first, quint32 window, QPoint second)
{
    const int screen = DefaultScreen(d->dpy);
    XTestFakeMotionEvent(d->dpy, screen, first.x(), first.y(), CurrentTime);
    XTestFakeButtonEvent(d->dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(d->dpy, 1, False, CurrentTime);
    XTestFakeMotionEvent(d->dpy, screen, second.x(), second.y(), CurrentTime);
    XTestFakeButtonEvent(d->dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(d->dpy, 1, False, CurrentTime);
    XSync(d->dpy, False);
    focus(window);
}

void UserHands::clickInto(quint32 window, QPoint at)
{
    if (d->device == Device::CoreXTest) {
        click(at);
        focus(window);
        return;
    }
    // The pair's pointer moves there (input of its own device) and the
    // manager is asked as a pager asks. openbox follows the core devices
    // only: a button of the pair on a managed window left the front on no
    // window or on the old one, and so did setting the pair's keyboard focus
    // (XISetFocus). The pair's keyboard focus is left to follow its pointer,
    // which is on the window now.
    for (const QPoint p : {at + QPoint(1, 1), at}) {  // moves even where the pointer is already
        int axes[2] = {p.x(), p.y()};
        XTestFakeDeviceMotionEvent(d->dpy, d->pointerDevice, False, 0, axes, 2, CurrentTime);
    }
    XSync(d->dpy, False);
    activate(window);
}

void UserHands::type(const QString &text)
{
    for (const QChar ch : text) {
        // Latin-1 keysyms are their code points; a line break is Return.
        const KeySym sym = ch == QLatin1Char('\n') ? KeySym(XK_Return) : KeySym(ch.unicode());
        const KeyCode code = XKeysymToKeycode(d->dpy, sym);
        d->key(code, true);
        d->key(code, false);
    }
}

void UserHands::typeHolding(const char *modifier, const QString &text)
{
    const KeyCode code = XKeysymToKeycode(d->dpy, XStringToKeysym(modifier));
    d->key(code, true);
    type(text);
    d->key(code, false);
}

struct ProgramKeyWatch::State
{
    Display *dpy = nullptr;
    int opcode = -1;
    int source = -1;  // the core XTEST keyboard
    KeyCode code = 0;
    std::function<void()> act;
    std::atomic<bool> stop{false};
    std::atomic<bool> fired{false};
    std::thread thread;

    void run()
    {
        const int fd = ConnectionNumber(dpy);
        while (!stop) {
            while (XPending(dpy) > 0) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type != GenericEvent || ev.xcookie.extension != opcode || !XGetEventData(dpy, &ev.xcookie))
                    continue;
                const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
                const bool match = raw->evtype == XI_RawKeyRelease && raw->sourceid == source && raw->detail == code;
                XFreeEventData(dpy, &ev.xcookie);
                if (match) {
                    act();
                    fired = true;
                    return;
                }
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }
};

ProgramKeyWatch::ProgramKeyWatch(quint32 keysym, std::function<void()> act)
    : d(std::make_unique<State>())
{
    d->act = std::move(act);
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy || !hasXInput22(d->dpy, &d->opcode))
        return;
    int pointer = -1, keyboard = -1;
    coreMasters(d->dpy, &pointer, &keyboard);
    d->source = xtestSlaveOf(d->dpy, keyboard, XISlaveKeyboard);
    d->code = XKeysymToKeycode(d->dpy, KeySym(keysym));
    if (d->source < 0 || !d->code)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(d->dpy, DefaultRootWindow(d->dpy), &mask, 1);
    XSync(d->dpy, False);
    d->thread = std::thread([this] { d->run(); });
}

ProgramKeyWatch::~ProgramKeyWatch()
{
    d->stop = true;
    if (d->thread.joinable())
        d->thread.join();
    if (d->dpy)
        XCloseDisplay(d->dpy);
}

bool ProgramKeyWatch::ok() const
{
    return d->thread.joinable();
}

bool ProgramKeyWatch::fired() const
{
    return d->fired;
}

} // namespace tivra::test
