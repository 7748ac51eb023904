#include "platform/x11/X11Events.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"
#include "platform/x11/X11Windows.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tivra::platform::x11 {

using namespace tivra::platform::w32;

namespace {
constexpr int kForegroundPollMs = 100;

bool intersects(quint32 min, quint32 max, quint32 lo, quint32 hi)
{
    return min <= hi && lo <= max;
}
} // namespace

X11WinEvents::X11WinEvents(X11Connection &connection, X11Windows &windows)
    : m_x(connection)
    , m_windows(windows)
    , m_ownPid(quint32(::getpid()))
{
}

X11WinEvents::~X11WinEvents()
{
    for (xcb_generic_event_t *e : m_pending)
        std::free(e);
    delete m_context;  // the notifier and timers with it
    if (m_ev)
        xcb_disconnect(m_ev);
}

bool X11WinEvents::ensureConnection()
{
    if (m_ev)
        return true;
    if (!m_x.isValid())
        return false;
    xcb_connection_t *c = xcb_connect(m_x.displayName().isEmpty() ? nullptr : m_x.displayName().constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    m_ev = c;
    m_context = new QObject;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_ev), QSocketNotifier::Read, m_context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_context, [this] { drain(); });
    m_poll = new QTimer(m_context);
    m_poll->setInterval(kForegroundPollMs);
    QObject::connect(m_poll, &QTimer::timeout, m_context, [this] {
        drain();
        checkForeground();
    });
    // The root: the active window, the current desktop, and top-levels coming and going.
    select(m_x.root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    syncEvents();
    return true;
}

void X11WinEvents::select(xcb_window_t window, quint32 mask)
{
    if (m_arrivalsWatched.contains(window))
        mask |= XCB_EVENT_MASK_FOCUS_CHANGE;
    if (window && window == m_managerProbe)
        mask |= XCB_EVENT_MASK_PROPERTY_CHANGE;  // a top-level window too: selected again with the others
    xcb_change_window_attributes(m_ev, window, XCB_CW_EVENT_MASK, &mask);
}

bool X11WinEvents::isManagersOwn(xcb_window_t window, bool manager)
{
    // Under a window manager the front is one of its clients (WM_STATE): a
    // window it does not manage (its own, such as the one it focuses while
    // no client has the focus, or an override-redirect one) is no window the
    // user was in, and its arrivals are not watched.
    if (!manager)
        return false;
    const WindowFacts f = m_windows.readFacts(window, WindowFacts::WmState);
    return f.valid && !f.wmState.has_value();
}

void X11WinEvents::watchArrivalsOf(WindowId window)
{
    const xcb_window_t w = xcb_window_t(window);
    if (!w || !m_keepForeground || !ensureConnection())
        return;
    watchTopLevelArrivals(w);
}

void X11WinEvents::watchTopLevelArrivals(xcb_window_t window)
{
    // Every top-level window there is now, and window: where the manager
    // moves the front on twice before anyone reads it (the user's click into
    // their window, then this program's request), the reports still name the
    // window in between. Selected again each time: an id may name a new
    // window by now (a window that went, its id given to another one);
    // windows gone meanwhile are no longer in the list.
    QSet<xcb_window_t> watched;
    if (window)
        watched.insert(window);
    const bool manager = m_windows.hasWindowManager();
    for (WindowId top : m_windows.topLevelWindows()) {
        if (!isManagersOwn(xcb_window_t(top), manager))
            watched.insert(xcb_window_t(top));
    }
    m_arrivalsWatched = watched;
    for (xcb_window_t each : std::as_const(m_arrivalsWatched))
        select(each, m_tracked.contains(each) ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0u);
    syncEvents();  // the selection is in place before anyone asks the manager for the window
}

bool X11WinEvents::wantsForeground() const
{
    for (const auto &[id, hook] : m_hooks)
        if (intersects(hook.eventMin, hook.eventMax, EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND))
            return true;
    return false;
}

bool X11WinEvents::wantsObjects() const
{
    if (m_shell)
        return true;
    for (const auto &[id, hook] : m_hooks)
        if (intersects(hook.eventMin, hook.eventMax, EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND)
            || intersects(hook.eventMin, hook.eventMax, EVENT_OBJECT_DESTROY, EVENT_OBJECT_UNCLOAKED))
            return true;
    return false;
}

quintptr X11WinEvents::setWinEventHook(quint32 eventMin, quint32 eventMax, ProcessId pid, ThreadId tid, quint32 flags,
                                       WinEventCallback callback)
{
    if (!callback || eventMin > eventMax || !ensureConnection())
        return 0;
    quintptr id = 0;
    {
        QMutexLocker lock(&m_lock);
        id = m_nextHook++;
        const bool hadForeground = wantsForeground();
        m_hooks[id] = Hook{eventMin, eventMax, pid, tid, flags, std::move(callback)};
        if (!hadForeground && wantsForeground())
            m_lastForeground = m_windows.foregroundWindow();  // report changes from now on
    }
    updateWatching();
    return id;
}

bool X11WinEvents::unhookWinEvent(quintptr hook)
{
    bool found = false;
    {
        QMutexLocker lock(&m_lock);
        found = m_hooks.erase(hook) > 0;
    }
    if (found)
        updateWatching();
    return found;
}

WinEvents::ShellStart X11WinEvents::startShellHook(const QString &, std::function<void(int, WindowId)> callback)
{
    if (!callback)
        return {false, 0, err::InvalidParameter};
    if (!ensureConnection())
        return {false, 0, err::NotSupported};
    {
        QMutexLocker lock(&m_lock);
        m_shell = std::move(callback);
    }
    updateWatching();
    return {true, 0, 0};
}

void X11WinEvents::stopShellHook()
{
    {
        QMutexLocker lock(&m_lock);
        m_shell = nullptr;
    }
    if (m_ev)
        updateWatching();
}

void X11WinEvents::updateWatching()
{
    if (!m_ev)
        return;
    bool foreground = false;
    {
        QMutexLocker lock(&m_lock);
        foreground = wantsForeground();
    }
    if (foreground && !m_poll->isActive())
        m_poll->start();
    else if (!foreground)
        m_poll->stop();
    rescan();
}

void X11WinEvents::scheduleRescan()
{
    if (m_rescanPending)
        return;
    m_rescanPending = true;
    QTimer::singleShot(0, m_context, [this] {
        m_rescanPending = false;
        rescan();
    });
}

X11WinEvents::Tracked X11WinEvents::readState(xcb_window_t client)
{
    Tracked t;
    const WindowFacts f = m_windows.readFacts(client, WindowFacts::WmState | WindowFacts::NetState | WindowFacts::Pid
                                                          | WindowFacts::Hints);
    if (!f.valid)
        return t;
    t.viewable = f.viewable();
    t.iconic = (f.wmState && *f.wmState == 3) || f.hints.stateHidden;
    t.pid = m_windows.processOf(f);
    t.urgent = f.urgencyHint || f.netState.contains(m_x.atom("_NET_WM_STATE_DEMANDS_ATTENTION"));
    t.cloaked = m_windows.isCloaked(client).value_or(false);
    return t;
}

void X11WinEvents::watchNewArrivals()
{
    // A window that came up since the arrivals were selected: its arrivals
    // in front are told by name from now on as well, so that a stay in it
    // read late, after the front moved on, is still reported.
    bool added = false;
    const bool manager = m_windows.hasWindowManager();
    for (WindowId top : m_windows.topLevelWindows()) {
        const xcb_window_t w = xcb_window_t(top);
        if (m_arrivalsWatched.contains(w) || isManagersOwn(w, manager))
            continue;
        m_arrivalsWatched.insert(w);
        select(w, m_tracked.contains(w) ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0u);
        added = true;
    }
    if (added)
        xcb_flush(m_ev);
}

void X11WinEvents::rescan()
{
    if (!m_ev)
        return;
    if (m_keepForeground)
        watchNewArrivals();
    bool all = false;
    QSet<quint32> pids;
    bool objects = false;
    {
        QMutexLocker lock(&m_lock);
        objects = wantsObjects();
        all = bool(m_shell);
        for (const auto &[id, hook] : m_hooks) {
            if (!intersects(hook.eventMin, hook.eventMax, EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND)
                && !intersects(hook.eventMin, hook.eventMax, EVENT_OBJECT_DESTROY, EVENT_OBJECT_UNCLOAKED))
                continue;
            const quint32 pid = hook.pid ? hook.pid : hook.tid;
            if (pid)
                pids.insert(pid);
            else
                all = true;
        }
    }
    if (!objects) {
        m_tracked.clear();
        m_frames.clear();
        return;
    }
    QHash<xcb_window_t, Tracked> next;
    QHash<xcb_window_t, xcb_window_t> frames;
    QVector<xcb_window_t> reframed;
    for (WindowId w : m_windows.topLevelWindows()) {
        const xcb_window_t client = xcb_window_t(w);
        auto known = m_tracked.constFind(client);
        Tracked t;
        if (known != m_tracked.constEnd()) {
            t = known.value();
        } else {
            t = readState(client);
        }
        if (!all && !pids.contains(t.pid))
            continue;
        const xcb_window_t frame = m_windows.rootChildOf(client);
        if (known == m_tracked.constEnd() || known->frame != frame) {
            select(client, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
            if (frame && frame != client)
                select(frame, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            if (known != m_tracked.constEnd())
                reframed.append(client);
        }
        t.frame = frame;
        next.insert(client, t);
        if (frame && frame != client)
            frames.insert(frame, client);
    }
    // A client in transit between frames (a manager taking it in, not yet
    // marking it with WM_STATE) may be missing from the list for a moment:
    // keep watching it while it exists.
    for (auto it = m_tracked.constBegin(); it != m_tracked.constEnd(); ++it) {
        const xcb_window_t client = it.key();
        if (next.contains(client) || !(all || pids.contains(it->pid)) || !m_windows.isWindow(client))
            continue;
        Tracked t = it.value();
        const xcb_window_t frame = m_windows.rootChildOf(client);
        if (frame != t.frame) {
            if (frame && frame != client)
                select(frame, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            reframed.append(client);
        }
        t.frame = frame;
        next.insert(client, t);
        if (frame && frame != client)
            frames.insert(frame, client);
    }
    m_tracked = next;
    m_frames = frames;
    syncEvents();
    // A window manager that (re)frames a client maps the new frame before we
    // watch it: read the state again now that we do.
    for (xcb_window_t client : reframed)
        onStateMaybeChanged(client);
}

void X11WinEvents::syncEvents()
{
    // The selections travel on their own connection: a round trip makes sure the
    // server has them before anything done on the query connection next, so no
    // change goes unreported. Events read meanwhile wait in xcb's queue, where
    // the socket notifier would not see them: drain them from the event loop.
    std::free(xcb_get_input_focus_reply(m_ev, xcb_get_input_focus(m_ev), nullptr));
    QTimer::singleShot(0, m_context, [this] { drain(); });
}

xcb_window_t X11WinEvents::clientFor(xcb_window_t window) const
{
    if (m_tracked.contains(window))
        return window;
    return m_frames.value(window, 0);
}

void X11WinEvents::drain()
{
    if (!m_ev)
        return;
    // Every event goes through pumpForeground, which dates its report in
    // the order the server sent them. A handler may pump again: each event
    // is taken off the queue first.
    for (;;) {
        if (m_pending.empty())
            pumpForeground();
        if (m_pending.empty())
            return;
        xcb_generic_event_t *e = m_pending.front();
        m_pending.pop_front();
        handle(e);
        std::free(e);
    }
}

bool X11WinEvents::watchForeground()
{
    if (!ensureConnection())
        return false;
    m_keepForeground = true;
    watchTopLevelArrivals(0);
    return true;
}

QList<WinEvents::ForegroundReport> X11WinEvents::foregroundReports(quint64 after)
{
    if (m_ev && m_keepForeground && m_context && QThread::currentThread() == m_context->thread())
        pumpForeground();
    return WinEvents::foregroundReports(after);
}

bool X11WinEvents::managerSupports(xcb_atom_t request)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        m_ev, xcb_get_property(m_ev, 0, m_x.root(), m_x.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool supported = false;
    if (r && r->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n && !supported; ++i)
            supported = atoms[i] == request;
    }
    std::free(r);
    return supported;
}

bool X11WinEvents::awaitManager(int timeoutMs)
{
    if (!m_ev || !m_keepForeground || !m_context || QThread::currentThread() != m_context->thread())
        return false;
    // Without a manager the server moves the focus itself as the input
    // comes, and the FocusIn reports are in already.
    if (!m_windows.hasWindowManager())
        return true;
    // The manager handles what it is sent in turn: once it answered a
    // request sent now, it has handled the user's input the server gave it
    // before, and whatever focus it set then is reported ahead of the answer
    // (FocusIn of the window, selected on every top-level window). A manager
    // that does not list the request may never answer it.
    const xcb_atom_t request = m_x.atom("_NET_REQUEST_FRAME_EXTENTS");
    if (!request || !m_x.atom("_NET_FRAME_EXTENTS") || !managerSupports(request))
        return false;
    // Each request asks about a window of its own, made for it: the answer
    // is the manager's setting of that window's extents, so it answers that
    // request and no other. A request left unanswered (a manager that went
    // away with it pending) costs only its own wait: its window goes with
    // it, and an answer the manager still gives there is never read.
    m_managerProbe = xcb_generate_id(m_ev);
    m_managerAnswered = false;
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_ev, XCB_COPY_FROM_PARENT, m_managerProbe, m_x.root(), -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t ask;
    std::memset(&ask, 0, sizeof ask);
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = m_managerProbe;
    ask.type = request;
    xcb_send_event(m_ev, 0, m_x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(m_ev);
    const QDeadlineTimer deadline(timeoutMs);
    bool answered = false;
    for (;;) {
        pumpForeground();
        if (m_managerAnswered) {
            answered = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || xcb_connection_has_error(m_ev))
            break;
        pollfd ready{xcb_get_file_descriptor(m_ev), POLLIN, 0};
        ::poll(&ready, 1, int(left));
    }
    xcb_destroy_window(m_ev, m_managerProbe);
    xcb_flush(m_ev);
    m_managerProbe = 0;
    m_managerAnswered = false;
    return answered;
}

bool X11WinEvents::isManagerAnswer(const xcb_generic_event_t *event) const
{
    if (!m_managerProbe || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    return p->window == m_managerProbe && p->atom == m_x.atom("_NET_FRAME_EXTENTS");
}

namespace {

// The server's time an event carries, where it carries one.
std::optional<xcb_timestamp_t> serverTimeOf(const xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
        return reinterpret_cast<const xcb_property_notify_event_t *>(event)->time;
    return std::nullopt;
}

} // namespace

std::optional<quint32> X11WinEvents::tickOfServerTime(xcb_timestamp_t time) const
{
    return current().clock().tickOfEventTime(time);
}

void X11WinEvents::pumpForeground()
{
    const bool hadPending = !m_pending.empty();
    std::vector<xcb_generic_event_t *> batch;
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_ev))
        batch.push_back(e);
    // The server sends its events in the order they happened: an event came
    // after the latest one read before it that carries a time, and before
    // the next one that does (or, at the latest, now).
    const quint32 now = m_ticks.tickCount();
    std::vector<std::optional<quint32>> nextTime(batch.size());
    std::optional<quint32> next;
    for (size_t i = batch.size(); i-- > 0;) {
        nextTime[i] = next;
        if (const std::optional<xcb_timestamp_t> t = serverTimeOf(batch[i]))
            next = tickOfServerTime(*t);
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        xcb_generic_event_t *e = batch[i];
        const std::optional<xcb_timestamp_t> t = serverTimeOf(e);
        const std::optional<quint32> at = t ? tickOfServerTime(*t) : std::nullopt;
        if (at)
            m_lastEventTick = at;
        noteForeground(e, nextTime[i].value_or(now), m_lastEventTick);
        m_pending.push_back(e);
    }
    if (!hadPending && !m_pending.empty())
        QTimer::singleShot(0, m_context, [this] { drain(); });
}

bool X11WinEvents::isActiveWindowNotify(const xcb_generic_event_t *event) const
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    return p->window == m_x.root() && p->atom == m_x.atom("_NET_ACTIVE_WINDOW");
}

void X11WinEvents::noteForeground(const xcb_generic_event_t *event, quint32 noLaterThan, std::optional<quint32> from)
{
    if (isManagerAnswer(event)) {
        m_managerAnswered = true;
        return;
    }
    if (!m_keepForeground)
        return;
    if (isActiveWindowNotify(event)) {
        // The notification carries no value: the window in front now came
        // with this change or a later one, no later than now.
        recordForeground(m_windows.foregroundWindow(), m_ticks.tickCount(), from);
        return;
    }
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return;
    const auto *f = reinterpret_cast<const xcb_focus_in_event_t *>(event);
    // The focus came into the window or below it; NotifyPointer is only the
    // window under the pointer while the focus is on the root.
    if (m_arrivalsWatched.contains(f->event) && f->detail != XCB_NOTIFY_DETAIL_POINTER)
        recordForeground(WindowId(f->event), noLaterThan, from);
}

void X11WinEvents::handle(const void *raw)
{
    const auto *e = static_cast<const xcb_generic_event_t *>(raw);
    const xcb_window_t root = m_x.root();
    switch (e->response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY: {
        const auto *d = static_cast<const xcb_destroy_notify_event_t *>(raw);
        if (d->event != d->window)
            break;  // the root's copy; the window's own arrives as well when tracked
        auto it = m_tracked.find(d->window);
        if (it != m_tracked.end()) {
            const quint32 pid = it->pid;
            if (it->frame)
                m_frames.remove(it->frame);
            m_tracked.erase(it);
            deliver(EVENT_OBJECT_DESTROY, d->window, pid);
        } else {
            m_frames.remove(d->window);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto *m = static_cast<const xcb_map_notify_event_t *>(raw);
        if (const xcb_window_t client = clientFor(m->window))
            onStateMaybeChanged(client);
        else if (m->event == root)
            scheduleRescan();
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *u = static_cast<const xcb_unmap_notify_event_t *>(raw);
        if (const xcb_window_t client = clientFor(u->window))
            onStateMaybeChanged(client);
        break;
    }
    case XCB_CREATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        scheduleRescan();
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto *c = static_cast<const xcb_configure_notify_event_t *>(raw);
        if (c->event != c->window)
            break;
        if (const xcb_window_t client = clientFor(c->window))
            deliver(EVENT_OBJECT_LOCATIONCHANGE, client, m_tracked.value(client).pid);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *p = static_cast<const xcb_property_notify_event_t *>(raw);
        if (p->window == root) {
            if (p->atom == m_x.atom("_NET_ACTIVE_WINDOW"))
                checkForeground();
            else if (p->atom == m_x.atom("_NET_CLIENT_LIST") && m_keepForeground)
                scheduleRescan();  // a window the manager took in: its arrivals are watched too
            else if (p->atom == m_x.atom("_NET_CURRENT_DESKTOP"))
                for (xcb_window_t client : m_tracked.keys())
                    onDesktopMaybeChanged(client);
            break;
        }
        if (!m_tracked.contains(p->window))
            break;
        if (p->atom == m_x.atom("WM_STATE")) {
            onStateMaybeChanged(p->window);
        } else if (p->atom == m_x.atom("_NET_WM_STATE")) {
            onStateMaybeChanged(p->window);
            onUrgencyMaybeChanged(p->window);
        } else if (p->atom == XCB_ATOM_WM_HINTS) {
            onUrgencyMaybeChanged(p->window);
        } else if (p->atom == m_x.atom("_NET_WM_DESKTOP")) {
            onDesktopMaybeChanged(p->window);
        }
        break;
    }
    default:
        break;  // errors of selections on windows that vanished meanwhile, and the rest
    }
}

void X11WinEvents::onStateMaybeChanged(xcb_window_t client)
{
    auto it = m_tracked.find(client);
    if (it == m_tracked.end())
        return;
    const Tracked now = readState(client);
    const Tracked before = it.value();
    if (!m_windows.isWindow(client))
        return;  // DestroyNotify follows
    it->viewable = now.viewable;
    it->iconic = now.iconic;
    const quint32 pid = before.pid;
    if (!before.iconic && now.iconic)
        deliver(EVENT_SYSTEM_MINIMIZESTART, client, pid);
    else if (before.iconic && !now.iconic)
        deliver(EVENT_SYSTEM_MINIMIZEEND, client, pid);
    else if (!before.viewable && now.viewable)
        deliver(EVENT_OBJECT_SHOW, client, pid);
    else if (before.viewable && !now.viewable && !now.iconic)
        deliver(EVENT_OBJECT_HIDE, client, pid);
}

void X11WinEvents::onDesktopMaybeChanged(xcb_window_t client)
{
    auto it = m_tracked.find(client);
    if (it == m_tracked.end())
        return;
    const bool cloaked = m_windows.isCloaked(client).value_or(false);
    if (cloaked == it->cloaked)
        return;
    it->cloaked = cloaked;
    deliver(cloaked ? EVENT_OBJECT_CLOAKED : EVENT_OBJECT_UNCLOAKED, client, it->pid);
}

void X11WinEvents::onUrgencyMaybeChanged(xcb_window_t client)
{
    auto it = m_tracked.find(client);
    if (it == m_tracked.end())
        return;
    const bool urgent = readState(client).urgent;
    const bool rising = urgent && !it->urgent;
    it->urgent = urgent;
    if (!rising)
        return;
    std::function<void(int, WindowId)> shell;
    {
        QMutexLocker lock(&m_lock);
        shell = m_shell;
    }
    if (shell)
        shell(HSHELL_FLASH, client);
}

void X11WinEvents::checkForeground()
{
    bool wanted = false;
    {
        QMutexLocker lock(&m_lock);
        wanted = wantsForeground();
    }
    if (!wanted)
        return;
    // A window manager passes through "no active window" while it moves the
    // focus (and when a window re-asks for it): only a different window taking
    // the foreground is a change.
    const WindowId now = m_windows.foregroundWindow();
    if (!now || now == m_lastForeground)
        return;
    m_lastForeground = now;
    deliver(EVENT_SYSTEM_FOREGROUND, xcb_window_t(now), m_windows.threadProcess(now).pid);
}

void X11WinEvents::deliver(quint32 event, xcb_window_t window, quint32 pid)
{
    QVector<quintptr> targets;
    {
        QMutexLocker lock(&m_lock);
        for (const auto &[id, hook] : m_hooks) {
            if (event < hook.eventMin || event > hook.eventMax)
                continue;
            if ((hook.flags & WINEVENT_SKIPOWNPROCESS) && pid == m_ownPid)
                continue;
            const quint32 only = hook.pid ? hook.pid : hook.tid;
            if (only && only != pid)
                continue;
            targets.append(id);
        }
    }
    for (quintptr id : targets) {
        WinEventCallback callback;
        {
            // A callback may unhook itself or another hook: look each one up afresh.
            QMutexLocker lock(&m_lock);
            auto it = m_hooks.find(id);
            if (it == m_hooks.end())
                continue;
            callback = it->second.callback;
        }
        callback(event, window, OBJID_WINDOW, CHILDID_SELF);
    }
}

} // namespace tivra::platform::x11
