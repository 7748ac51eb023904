#include "platform/x11/X11Windows.h"

#include "platform/Win32Constants.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <QSet>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace tivra::platform::x11 {

using namespace tivra::platform::w32;
using styles::WindowType;

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr quint32 kTitleLongs = 1u << 16;  // 256 KiB of title is more than any window sets

const quint32 *cardinals(const xcb_get_property_reply_t *r, int *count)
{
    if (!r || r->format != 32) {
        *count = 0;
        return nullptr;
    }
    *count = xcb_get_property_value_length(r) / 4;
    return static_cast<const quint32 *>(xcb_get_property_value(r));
}

QByteArray bytesOf(const xcb_get_property_reply_t *r)
{
    if (!r || r->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
}

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, quint32 longs)
{
    return xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, longs);
}

// Text up to maxChars - 1 UTF-16 units, as a Win32 text buffer of maxChars holds.
QString truncated(const QString &text, int maxChars)
{
    if (maxChars <= 0)
        return {};
    return text.size() > maxChars - 1 ? text.left(maxChars - 1) : text;
}

} // namespace

X11Windows::X11Windows(X11Connection &connection)
    : m_x(connection)
{
}

// ------------------------------------------------------------------ facts --

WindowFacts X11Windows::readFacts(xcb_window_t w, quint32 parts)
{
    WindowFacts f;
    f.window = w;
    xcb_connection_t *c = m_x.conn();
    if (!c || w == XCB_WINDOW_NONE)
        return f;

    // Send every request first, then collect the replies: one round trip.
    const auto attrCookie = xcb_get_window_attributes(c, w);
    xcb_get_geometry_cookie_t geoCookie{};
    xcb_translate_coordinates_cookie_t trCookie{};
    xcb_query_tree_cookie_t treeCookie{};
    xcb_get_property_cookie_t classCookie{}, netNameCookie{}, nameCookie{}, pidCookie{}, wmStateCookie{},
        netStateCookie{}, typeCookie{}, motifCookie{}, normalCookie{}, hintsCookie{}, transientCookie{},
        extentsCookie{}, desktopCookie{};
    if (parts & WindowFacts::Geometry) {
        geoCookie = xcb_get_geometry(c, w);
        trCookie = xcb_translate_coordinates(c, w, m_x.root(), 0, 0);
    }
    if (parts & WindowFacts::Tree)
        treeCookie = xcb_query_tree(c, w);
    if (parts & WindowFacts::Class)
        classCookie = askProperty(c, w, XCB_ATOM_WM_CLASS, 1024);
    if (parts & WindowFacts::Title) {
        netNameCookie = askProperty(c, w, m_x.atom("_NET_WM_NAME"), kTitleLongs);
        nameCookie = askProperty(c, w, XCB_ATOM_WM_NAME, kTitleLongs);
    }
    if (parts & WindowFacts::Pid)
        pidCookie = askProperty(c, w, m_x.atom("_NET_WM_PID"), 1);
    if (parts & WindowFacts::WmState)
        wmStateCookie = askProperty(c, w, m_x.atom("WM_STATE"), 2);
    if (parts & WindowFacts::NetState)
        netStateCookie = askProperty(c, w, m_x.atom("_NET_WM_STATE"), 64);
    if (parts & WindowFacts::Type)
        typeCookie = askProperty(c, w, m_x.atom("_NET_WM_WINDOW_TYPE"), 64);
    if (parts & WindowFacts::Hints) {
        motifCookie = askProperty(c, w, m_x.atom("_MOTIF_WM_HINTS"), 5);
        normalCookie = askProperty(c, w, XCB_ATOM_WM_NORMAL_HINTS, 18);
        hintsCookie = askProperty(c, w, XCB_ATOM_WM_HINTS, 9);
    }
    if (parts & WindowFacts::Transient)
        transientCookie = askProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, 1);
    if (parts & WindowFacts::Extents)
        extentsCookie = askProperty(c, w, m_x.atom("_NET_FRAME_EXTENTS"), 4);
    if (parts & WindowFacts::Desktop)
        desktopCookie = askProperty(c, w, m_x.atom("_NET_WM_DESKTOP"), 1);

    Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, attrCookie, nullptr));
    if (attr) {
        f.valid = true;
        f.mapState = attr->map_state;
        f.overrideRedirect = attr->override_redirect;
        f.inputOnly = attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    }
    auto prop = [&](xcb_get_property_cookie_t cookie) {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
    };
    // Every cookie is collected even for a vanished window, so no reply is left behind.
    if (parts & WindowFacts::Geometry) {
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geoCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> tr(xcb_translate_coordinates_reply(c, trCookie, nullptr));
        if (geo && tr) {
            f.hasGeometry = true;
            f.x = geo->x;
            f.y = geo->y;
            f.width = geo->width;
            f.height = geo->height;
            f.border = geo->border_width;
            f.rootX = tr->dst_x;
            f.rootY = tr->dst_y;
        }
    }
    if (parts & WindowFacts::Tree) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
        if (tree)
            f.parent = tree->parent;
    }
    if (parts & WindowFacts::Class) {
        const QByteArray raw = bytesOf(prop(classCookie).get());
        const int nul = raw.indexOf('\0');
        if (nul >= 0) {
            QByteArray cls = raw.mid(nul + 1);
            const int end = cls.indexOf('\0');
            f.wmClass = end >= 0 ? cls.left(end) : cls;
        }
    }
    if (parts & WindowFacts::Title) {
        auto netName = prop(netNameCookie);
        auto name = prop(nameCookie);
        if (netName && netName->type == m_x.atom("UTF8_STRING") && netName->format == 8) {
            f.title = QString::fromUtf8(bytesOf(netName.get()));
        } else if (name && name->format == 8) {
            const QByteArray raw = bytesOf(name.get());
            f.title = name->type == m_x.atom("UTF8_STRING") ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
        }
    }
    if (parts & WindowFacts::Pid) {
        int n = 0;
        auto r = prop(pidCookie);
        if (const quint32 *v = cardinals(r.get(), &n); n >= 1)
            f.pid = v[0];
    }
    if (parts & WindowFacts::WmState) {
        int n = 0;
        auto r = prop(wmStateCookie);
        if (const quint32 *v = cardinals(r.get(), &n); n >= 1)
            f.wmState = v[0];
    }
    if (parts & WindowFacts::NetState) {
        int n = 0;
        auto r = prop(netStateCookie);
        if (const quint32 *v = cardinals(r.get(), &n))
            for (int i = 0; i < n; ++i)
                f.netState.append(v[i]);
        f.hints.stateHidden = f.netState.contains(m_x.atom("_NET_WM_STATE_HIDDEN"));
        f.hints.stateMaximizedVert = f.netState.contains(m_x.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        f.hints.stateMaximizedHorz = f.netState.contains(m_x.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        f.hints.stateAbove = f.netState.contains(m_x.atom("_NET_WM_STATE_ABOVE"));
        f.hints.stateSkipTaskbar = f.netState.contains(m_x.atom("_NET_WM_STATE_SKIP_TASKBAR"));
    }
    if (parts & WindowFacts::Type) {
        static const struct { const char *name; WindowType type; } kTypes[] = {
            {"_NET_WM_WINDOW_TYPE_NORMAL", WindowType::Normal},
            {"_NET_WM_WINDOW_TYPE_DIALOG", WindowType::Dialog},
            {"_NET_WM_WINDOW_TYPE_UTILITY", WindowType::Utility},
            {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowType::Toolbar},
            {"_NET_WM_WINDOW_TYPE_MENU", WindowType::Menu},
            {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowType::DropdownMenu},
            {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowType::PopupMenu},
            {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowType::Tooltip},
            {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowType::Notification},
            {"_NET_WM_WINDOW_TYPE_SPLASH", WindowType::Splash},
            {"_NET_WM_WINDOW_TYPE_COMBO", WindowType::Combo},
            {"_NET_WM_WINDOW_TYPE_DND", WindowType::Dnd},
            {"_NET_WM_WINDOW_TYPE_DOCK", WindowType::Dock},
            {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowType::Desktop},
        };
        int n = 0;
        auto r = prop(typeCookie);
        const quint32 *v = cardinals(r.get(), &n);
        // The list is in order of preference: the first type we know wins.
        for (int i = 0; v && i < n && !f.hasType; ++i)
            for (const auto &t : kTypes)
                if (v[i] == m_x.atom(t.name)) {
                    f.type = t.type;
                    f.hasType = true;
                    break;
                }
        f.hints.type = f.type;
    }
    if (parts & WindowFacts::Hints) {
        int n = 0;
        auto motif = prop(motifCookie);
        if (const quint32 *v = cardinals(motif.get(), &n); n >= 3) {
            f.hints.hasMotif = true;
            f.hints.motifFlags = v[0];
            f.hints.motifFunctions = v[1];
            f.hints.motifDecorations = v[2];
        }
        auto normal = prop(normalCookie);
        if (const quint32 *v = cardinals(normal.get(), &n); n >= 9) {
            constexpr quint32 PMinSize = 16, PMaxSize = 32;
            if (v[0] & PMinSize) {
                f.hints.hasMinSize = true;
                f.hints.minWidth = int(v[5]);
                f.hints.minHeight = int(v[6]);
            }
            if (v[0] & PMaxSize) {
                f.hints.hasMaxSize = true;
                f.hints.maxWidth = int(v[7]);
                f.hints.maxHeight = int(v[8]);
            }
            constexpr quint32 PWinGravity = 512;
            if ((v[0] & PWinGravity) && n >= 18 && v[17] >= XCB_GRAVITY_NORTH_WEST && v[17] <= XCB_GRAVITY_STATIC)
                f.winGravity = v[17];
        }
        auto hints = prop(hintsCookie);
        if (const quint32 *v = cardinals(hints.get(), &n); n >= 2) {
            if (v[0] & 1u)  // InputHint
                f.hints.acceptsInput = v[1] != 0;
            f.urgencyHint = (v[0] & 256u) != 0;  // UrgencyHint
        }
    }
    if (parts & WindowFacts::Transient) {
        int n = 0;
        auto r = prop(transientCookie);
        if (const quint32 *v = cardinals(r.get(), &n); n >= 1) {
            f.hasTransient = true;
            f.transientFor = v[0];
            f.hints.transientFor = true;
        }
    }
    if (parts & WindowFacts::Extents) {
        int n = 0;
        auto r = prop(extentsCookie);
        if (const quint32 *v = cardinals(r.get(), &n); n >= 4)
            for (int i = 0; i < 4; ++i)
                f.extents[i] = int(v[i]);
    }
    if (parts & WindowFacts::Desktop) {
        int n = 0;
        auto r = prop(desktopCookie);
        if (const quint32 *v = cardinals(r.get(), &n); n >= 1)
            f.desktop = v[0];
    }
    return f;
}

styles::Styles X11Windows::stylesOf(const WindowFacts &facts)
{
    styles::WindowFacts s = facts.hints;
    s.viewable = facts.viewable();
    s.overrideRedirect = facts.overrideRedirect;
    s.iconicState = facts.wmState && *facts.wmState == 3;
    s.topLevel = isTopLevel(facts);
    return styles::synthesize(s);
}

bool X11Windows::isTopLevel(const WindowFacts &f)
{
    if (f.window == m_x.root())
        return true;
    // A root child, or a client that a window manager put into a frame.
    return f.parent == m_x.root() || f.wmState.has_value();
}

bool X11Windows::hasWindowManager()
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return false;
    const xcb_atom_t check = m_x.atom("_NET_SUPPORTING_WM_CHECK");
    Reply<xcb_get_property_reply_t> onRoot(
        xcb_get_property_reply(c, xcb_get_property(c, 0, m_x.root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    int n = 0;
    const quint32 *v = cardinals(onRoot.get(), &n);
    if (n < 1 || v[0] == 0)
        return false;
    const xcb_window_t child = v[0];
    // A stale property outlives its window manager: the check window must name itself.
    Reply<xcb_get_property_reply_t> onChild(
        xcb_get_property_reply(c, xcb_get_property(c, 0, child, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const quint32 *w = cardinals(onChild.get(), &n);
    return n >= 1 && w[0] == child;
}

QVector<xcb_window_t> X11Windows::children(xcb_window_t window)
{
    QVector<xcb_window_t> out;
    xcb_connection_t *c = m_x.conn();
    if (!c || !window)
        return out;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return out;
    const xcb_window_t *kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    out.reserve(n);
    for (int i = n - 1; i >= 0; --i)  // the server lists bottom first
        out.append(kids[i]);
    return out;
}

xcb_window_t X11Windows::rootChildOf(xcb_window_t window)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !window || window == m_x.root())
        return 0;
    xcb_window_t w = window;
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == m_x.root())
            return w;
        if (tree->parent == XCB_WINDOW_NONE)
            return 0;
        w = tree->parent;
    }
    return 0;
}

xcb_window_t X11Windows::clientOf(xcb_window_t rootChild)
{
    const WindowFacts f = readFacts(rootChild, WindowFacts::WmState);
    if (!f.valid)
        return 0;
    if (f.wmState || f.overrideRedirect || !hasWindowManager())
        return rootChild;
    // Under a window manager the client sits a few levels inside its frame.
    QVector<xcb_window_t> level = children(rootChild);
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        QVector<xcb_get_property_cookie_t> cookies;
        for (xcb_window_t w : level)
            cookies.append(askProperty(m_x.conn(), w, m_x.atom("WM_STATE"), 2));
        xcb_window_t found = 0;
        for (int i = 0; i < level.size(); ++i) {
            Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(m_x.conn(), cookies[i], nullptr));
            if (!found && r && r->type != XCB_ATOM_NONE)
                found = level[i];
        }
        if (found)
            return found;
        QVector<xcb_window_t> next;
        for (xcb_window_t w : level)
            next += children(w);
        level = next;
    }
    return rootChild;  // a withdrawn client or a window of the manager itself
}

xcb_window_t X11Windows::topLevelOf(xcb_window_t window)
{
    if (!window || window == m_x.root())
        return 0;
    const xcb_window_t top = rootChildOf(window);
    if (!top)
        return 0;
    // The client stands for its whole frame: a window inside the client, the
    // client itself and the frame's decorations all belong to it.
    return clientOf(top);
}

QList<WindowId> X11Windows::topLevelWindows()
{
    QList<WindowId> out;
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return out;
    const QVector<xcb_window_t> tops = children(m_x.root());
    // Pipelined: attributes and WM_STATE of every root child at once.
    QVector<xcb_get_window_attributes_cookie_t> attrCookies;
    QVector<xcb_get_property_cookie_t> stateCookies;
    const xcb_atom_t wmState = m_x.atom("WM_STATE");
    for (xcb_window_t w : tops) {
        attrCookies.append(xcb_get_window_attributes(c, w));
        stateCookies.append(askProperty(c, w, wmState, 2));
    }
    const bool wm = hasWindowManager();
    for (int i = 0; i < tops.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, stateCookies[i], nullptr));
        if (!attr || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const bool hasState = state && state->type != XCB_ATOM_NONE;
        if (hasState || attr->override_redirect || !wm)
            out.append(tops[i]);
        else
            out.append(clientOf(tops[i]));
    }
    return out;
}

QList<WindowId> X11Windows::descendants(WindowId parent)
{
    QList<WindowId> out;
    if (!parent)
        return out;
    // Pre-order, each level top first, as EnumChildWindows walks.
    std::function<void(xcb_window_t, int)> walk = [&](xcb_window_t w, int depth) {
        if (depth > 64)
            return;
        for (xcb_window_t child : children(w)) {
            out.append(child);
            walk(child, depth + 1);
        }
    };
    walk(xcb_window_t(parent), 0);
    return out;
}

WindowId X11Windows::related(WindowId window, Relation relation)
{
    const xcb_window_t w = xcb_window_t(window);
    switch (relation) {
    case Relation::FirstChild: {
        if (!w) {
            const QList<WindowId> tops = topLevelWindows();
            return tops.isEmpty() ? 0 : tops.first();
        }
        const QVector<xcb_window_t> kids = children(w);
        return kids.isEmpty() ? 0 : kids.first();
    }
    case Relation::Owner: {
        const WindowFacts f = readFacts(w, WindowFacts::Transient);
        if (!f.valid || !f.hasTransient || f.transientFor == m_x.root())
            return 0;
        return f.transientFor;
    }
    case Relation::Next: {
        const WindowFacts f = readFacts(w, WindowFacts::Tree | WindowFacts::WmState);
        if (!f.valid)
            return 0;
        if (isTopLevel(f)) {
            const QList<WindowId> tops = topLevelWindows();
            const int i = tops.indexOf(window);
            return i >= 0 && i + 1 < tops.size() ? tops.at(i + 1) : 0;
        }
        const QVector<xcb_window_t> siblings = children(f.parent);
        const int i = siblings.indexOf(w);
        return i >= 0 && i + 1 < siblings.size() ? siblings.at(i + 1) : 0;
    }
    case Relation::Root:
        return topLevelOf(w);
    case Relation::Parent: {
        const WindowFacts f = readFacts(w, WindowFacts::Tree | WindowFacts::WmState);
        if (!f.valid || isTopLevel(f))
            return 0;
        return f.parent;
    }
    case Relation::LastActivePopup: {
        if (!isWindow(window))
            return 0;
        // The topmost mapped window transient for it, else the window itself.
        for (WindowId top : topLevelWindows()) {
            if (top == window)
                break;
            const WindowFacts f = readFacts(xcb_window_t(top), WindowFacts::Transient);
            if (f.valid && f.viewable() && f.hasTransient && f.transientFor == w)
                return top;
        }
        return window;
    }
    }
    return 0;
}

bool X11Windows::isWindow(WindowId window)
{
    return window && readFacts(xcb_window_t(window), WindowFacts::Attributes).valid;
}

bool X11Windows::isVisible(WindowId window)
{
    return readFacts(xcb_window_t(window), WindowFacts::Attributes).viewable();
}

bool X11Windows::isIconic(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::WmState | WindowFacts::NetState);
    return f.valid && ((f.wmState && *f.wmState == 3) || f.hints.stateHidden);
}

bool X11Windows::isZoomed(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::NetState);
    return f.valid && f.hints.stateMaximizedVert && f.hints.stateMaximizedHorz;
}

bool X11Windows::isEnabled(WindowId window)
{
    return isWindow(window);  // X11 has no notion of a disabled window
}

bool X11Windows::isChild(WindowId parent, WindowId window)
{
    if (!parent || !window || parent == window)
        return false;
    xcb_connection_t *c = m_x.conn();
    xcb_window_t w = xcb_window_t(window);
    for (int depth = 0; c && depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree || tree->parent == XCB_WINDOW_NONE)
            return false;
        if (tree->parent == xcb_window_t(parent))
            return true;
        w = tree->parent;
    }
    return false;
}

QString X11Windows::className(WindowId window, int maxChars)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::Class);
    return truncated(QString::fromLocal8Bit(f.wmClass), maxChars);
}

QString X11Windows::windowText(WindowId window, int maxChars)
{
    return truncated(readFacts(xcb_window_t(window), WindowFacts::Title).title, maxChars);
}

int X11Windows::windowTextLength(WindowId window)
{
    return int(readFacts(xcb_window_t(window), WindowFacts::Title).title.size());
}

quint32 X11Windows::resClientPid(xcb_window_t window)
{
    xcb_connection_t *c = m_x.conn();
    // A request of an extension the server lacks would close the connection.
    const xcb_query_extension_reply_t *res = c ? xcb_get_extension_data(c, &xcb_res_id) : nullptr;
    if (!res || !res->present || !window)
        return 0;
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr));
    if (!r)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

quint32 X11Windows::processOf(const WindowFacts &facts)
{
    // _NET_WM_PID is whatever the client wrote, and any client may write any
    // number there. The server knows who created the window when that client
    // is local: its answer stands, and a property that names another process
    // only tells that the window is not what it claims to be.
    const quint32 server = resClientPid(facts.window);
    return server ? server : facts.pid;
}

std::optional<quint32> X11Windows::userTime(WindowId window)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !window)
        return std::nullopt;
    const auto card = [&](xcb_window_t w, const char *name) -> std::optional<quint32> {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, askProperty(c, w, m_x.atom(name), 1), nullptr));
        int count = 0;
        const quint32 *value = cardinals(r.get(), &count);
        return count > 0 ? std::optional<quint32>(value[0]) : std::nullopt;
    };
    // Toolkits keep the stamp on a window of its own that the top-level
    // names, so that its changes do not wake the window manager.
    const std::optional<quint32> timeWindow = card(xcb_window_t(window), "_NET_WM_USER_TIME_WINDOW");
    const std::optional<quint32> time =
        card(timeWindow && *timeWindow ? xcb_window_t(*timeWindow) : xcb_window_t(window), "_NET_WM_USER_TIME");
    return time;
}

Windows::ThreadProcess X11Windows::threadProcess(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::Pid);
    if (!f.valid)
        return {};
    const quint32 pid = processOf(f);
    return {pid, pid};
}

quint32 X11Windows::windowLong(WindowId window, int index)
{
    if (index != GWL_STYLE && index != GWL_EXSTYLE)
        return 0;
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::All);
    if (!f.valid)
        return 0;
    const styles::Styles s = stylesOf(f);
    return index == GWL_STYLE ? s.style : s.exStyle;
}

WinRect X11Windows::frameRectOf(const WindowFacts &f)
{
    return {f.rootX - f.extents[0], f.rootY - f.extents[2], f.rootX + f.width + f.extents[1],
            f.rootY + f.height + f.extents[3]};
}

std::optional<WinRect> X11Windows::windowRect(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::Geometry | WindowFacts::Extents);
    if (!f.valid || !f.hasGeometry)
        return std::nullopt;
    return frameRectOf(f);
}

std::optional<WinRect> X11Windows::clientRect(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::Geometry);
    if (!f.valid || !f.hasGeometry)
        return std::nullopt;
    return WinRect{0, 0, f.width, f.height};
}

std::optional<WinRect> X11Windows::frameBounds(WindowId window)
{
    // What the user sees of a window a manager has framed is its frame. The
    // client's size can lag behind it: during a resize openbox sizes the frame
    // first and the client once the program has answered its sync request,
    // which on a loaded machine can take seconds. Read from the client, the
    // bounds would stay at the size before the last step until then, and a
    // dock placed on the frame's change notification would stand beside a
    // rectangle the window no longer has.
    const xcb_window_t w = xcb_window_t(window);
    const xcb_window_t frame = rootChildOf(w);
    if (frame && frame != w) {
        const WindowFacts f = readFacts(frame, WindowFacts::Geometry);
        if (f.valid && f.hasGeometry)
            return WinRect{f.x, f.y, f.x + f.width + 2 * f.border, f.y + f.height + 2 * f.border};  // a child of the root: x, y are its outer corner
    }
    return windowRect(window);
}

std::optional<bool> X11Windows::isCloaked(WindowId window)
{
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::Desktop);
    if (!f.valid)
        return std::nullopt;
    if (!f.desktop || *f.desktop == 0xFFFFFFFFu)
        return false;
    xcb_connection_t *c = m_x.conn();
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, askProperty(c, m_x.root(), m_x.atom("_NET_CURRENT_DESKTOP"), 1), nullptr));
    int n = 0;
    const quint32 *v = cardinals(r.get(), &n);
    return n >= 1 && v[0] != *f.desktop;
}

std::optional<WinRect> X11Windows::normalRect(WindowId window)
{
    return windowRect(window);
}

int X11Windows::windowDpi(WindowId window)
{
    if (!isWindow(window))
        return 0;
    xcb_connection_t *c = m_x.conn();
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, askProperty(c, m_x.root(), XCB_ATOM_RESOURCE_MANAGER, 1u << 16), nullptr));
    const QByteArray resources = bytesOf(r.get());
    for (const QByteArray &line : resources.split('\n')) {
        if (!line.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const double dpi = line.mid(8).trimmed().toDouble(&ok);
        return ok && dpi > 0 ? int(dpi + 0.5) : 0;
    }
    return 0;
}

std::optional<QPoint> X11Windows::clientToScreen(WindowId window, QPoint point)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !window)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), m_x.root(), qint16(point.x()), qint16(point.y())),
        nullptr));
    if (!r)
        return std::nullopt;
    return QPoint(r->dst_x, r->dst_y);
}

std::optional<QPoint> X11Windows::screenToClient(WindowId window, QPoint point)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !window)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, m_x.root(), xcb_window_t(window), qint16(point.x()), qint16(point.y())),
        nullptr));
    if (!r)
        return std::nullopt;
    return QPoint(r->dst_x, r->dst_y);
}

WindowId X11Windows::windowFromPoint(QPoint screen)
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return 0;
    // Down from the root through the mapped windows that contain the point.
    xcb_window_t rootChild = 0;
    xcb_window_t deepest = 0;
    xcb_window_t current = m_x.root();
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, m_x.root(), current, qint16(screen.x()), qint16(screen.y())), nullptr));
        if (!r || r->child == XCB_WINDOW_NONE)
            break;
        current = r->child;
        deepest = current;
        if (!rootChild)
            rootChild = current;
    }
    if (!rootChild)
        return 0;
    const xcb_window_t client = clientOf(rootChild);
    // A point on a frame's decoration answers the frame's client.
    if (deepest == client || isChild(client, deepest))
        return deepest;
    return client;
}

WindowId X11Windows::childFromPoint(WindowId parent, QPoint client, quint32 cwpFlags)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !parent)
        return 0;
    const WindowFacts p = readFacts(xcb_window_t(parent), WindowFacts::Geometry);
    if (!p.valid || !p.hasGeometry)
        return 0;
    if (client.x() < 0 || client.y() < 0 || client.x() >= p.width || client.y() >= p.height)
        return 0;
    const QVector<xcb_window_t> kids = children(xcb_window_t(parent));
    QVector<xcb_get_window_attributes_cookie_t> attrCookies;
    QVector<xcb_get_geometry_cookie_t> geoCookies;
    for (xcb_window_t k : kids) {
        attrCookies.append(xcb_get_window_attributes(c, k));
        geoCookies.append(xcb_get_geometry(c, k));
    }
    WindowId found = 0;
    for (int i = 0; i < kids.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geoCookies[i], nullptr));
        if (found || !a || !g || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        if ((cwpFlags & CWP_SKIPINVISIBLE) && a->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const int outer = 2 * g->border_width;
        if (client.x() >= g->x && client.y() >= g->y && client.x() < g->x + g->width + outer
            && client.y() < g->y + g->height + outer)
            found = kids[i];
    }
    return found ? found : parent;
}

xcb_window_t X11Windows::activeWindowProperty()
{
    xcb_connection_t *c = m_x.conn();
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_x.root(), m_x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    int n = 0;
    const quint32 *v = cardinals(r.get(), &n);
    return n >= 1 ? v[0] : 0;
}

WindowId X11Windows::focusTopLevel(xcb_window_t *rawFocus)
{
    xcb_connection_t *c = m_x.conn();
    Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const xcb_window_t focus = r ? r->focus : 0;
    if (rawFocus)
        *rawFocus = focus;
    // None (0) and PointerRoot (1) name no window.
    if (focus <= 1 || focus == m_x.root())
        return 0;
    return topLevelOf(focus);
}

WindowId X11Windows::foregroundWindow()
{
    if (!m_x.conn())
        return 0;
    if (hasWindowManager()) {
        const xcb_window_t active = activeWindowProperty();
        return isWindow(active) ? active : 0;
    }
    return focusTopLevel(nullptr);
}

std::optional<Windows::GuiThreadInfo> X11Windows::guiThreadInfo(ThreadId thread)
{
    if (!m_x.conn())
        return std::nullopt;
    GuiThreadInfo info;
    const WindowId foreground = foregroundWindow();
    const quint32 pid = thread ? thread : threadProcess(foreground).pid;
    if (foreground && threadProcess(foreground).pid == pid)
        info.active = foreground;
    xcb_window_t rawFocus = 0;
    focusTopLevel(&rawFocus);
    if (rawFocus > 1 && rawFocus != m_x.root()) {
        const WindowId focusTop = topLevelOf(rawFocus);
        if (focusTop && threadProcess(focusTop).pid == pid)
            info.focus = rawFocus;
    }
    return info;
}

WindowId X11Windows::focusWindow()
{
    if (!m_x.conn())
        return 0;
    return focusTopLevel(nullptr);
}

Windows::KeyboardRoute X11Windows::keyboardRoute()
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return KeyboardRoute::FocusElsewhere;
    // An active keyboard grab sends every key to its holder whatever the
    // focus says, so it is looked for first, and X tells of one only by
    // refusing another. The probe's grab freezes the keyboard (synchronous
    // mode), so a key the user types in the instant it is held is queued and
    // delivered normally once it is released instead of reaching this
    // program.
    Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, m_x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
        nullptr));
    if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) {
        // AlreadyGrabbed, Frozen (another client's synchronous grab) or no
        // answer: the keys would not go where the focus says.
        return KeyboardRoute::HeldElsewhere;
    }
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    // Under a window manager _NET_ACTIVE_WINDOW is only what the manager last
    // said; the server's input focus is where keys really go.
    xcb_window_t rawFocus = 0;
    const WindowId focusTop = focusTopLevel(&rawFocus);
    const WindowId foreground = foregroundWindow();
    if (!focusTop || !foreground || focusTop != WindowId(topLevelOf(xcb_window_t(foreground))))
        return KeyboardRoute::FocusElsewhere;
    return KeyboardRoute::Reaches;
}

WindowId X11Windows::desktopWindow()
{
    return m_x.root();
}

WindowId X11Windows::shellWindow()
{
    for (WindowId w : topLevelWindows()) {
        const WindowFacts f = readFacts(xcb_window_t(w), WindowFacts::Type);
        if (f.valid && f.type == WindowType::Desktop)
            return w;
    }
    return 0;
}

Windows::ScreenMetrics X11Windows::screenMetrics()
{
    ScreenMetrics m;
    xcb_connection_t *c = m_x.conn();
    if (!c || !m_x.screen())
        return m;
    const int width = m_x.screen()->width_in_pixels;
    const int height = m_x.screen()->height_in_pixels;
    m.virtualScreen = {0, 0, width, height};
    m.primary = {0, 0, width, height};
    // The monitors the server reports, primary first.
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_x.root(), 1), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t *info = it.data;
            if (info->width == 0 || info->height == 0)
                continue;
            const WinRect area{info->x, info->y, info->x + info->width, info->y + info->height};
            if (info->primary)
                m.workAreas.prepend(area);
            else
                m.workAreas.append(area);
        }
    }
    // The RandR primary output, when the server names one with a CRTC.
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, m_x.root()), nullptr));
    if (!primary || !primary->output)
        return m;
    Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
    if (!output || !output->crtc)
        return m;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
    if (crtc && crtc->width > 0 && crtc->height > 0)
        m.primary = {crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height};
    return m;
}

Windows::Snapshot X11Windows::snapshot(WindowId window)
{
    Snapshot s;
    const WindowFacts f = readFacts(xcb_window_t(window), WindowFacts::All);
    if (!f.valid)
        return s;
    s.valid = true;
    s.cls = QString::fromLocal8Bit(f.wmClass);
    s.title = f.title;
    const quint32 pid = processOf(f);
    s.tp = {pid, pid};
    const styles::Styles st = stylesOf(f);
    s.style = st.style;
    s.exStyle = st.exStyle;
    if (f.hasGeometry)
        s.rect = frameRectOf(f);
    s.visible = f.viewable();
    s.iconic = (f.wmState && *f.wmState == 3) || f.hints.stateHidden;
    s.owner = f.hasTransient && f.transientFor != m_x.root() ? f.transientFor : 0;
    return s;
}

} // namespace tivra::platform::x11
