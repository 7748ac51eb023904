#include "platform/x11/X11Input.h"

#include "platform/Errors.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"
#include "platform/helpers/KeyTables.h"
#include "platform/x11/X11Clock.h"
#include "platform/x11/X11InputTags.h"
#include "platform/x11/X11Windows.h"

#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tivra::platform::x11 {

namespace {

using namespace tivra::platform::w32;

constexpr quint32 MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008, MK_MBUTTON = 0x0010;
constexpr quint32 VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
constexpr quint32 kShiftLKeysym = 0xffe1;
constexpr int kWheelDelta = 120;
constexpr uint8_t kBadAccess = 10;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// A request of an extension the server lacks would close the connection:
// ask first.
bool hasExtension(xcb_connection_t *c, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

// The keysym of a UTF-16 unit typed with KEYEVENTF_UNICODE: Latin-1 directly,
// everything else in the Unicode keysym range.
quint32 keysymForUnit(quint16 unit)
{
    if ((unit >= 0x20 && unit <= 0x7E) || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    if (unit == '\r' || unit == '\n')
        return 0xff0d;
    if (unit == '\t')
        return 0xff09;
    if (unit == 0x08)
        return 0xff08;
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 0;  // a surrogate half names no character on its own
    return 0x01000000u | unit;
}

} // namespace

X11Input::X11Input(X11Connection &connection, X11InputSources::Watches watches)
    : m_x(connection)
    , m_keymap(connection.conn())
{
    xcb_connection_t *c = m_x.conn();
    if (c && hasExtension(c, &xcb_test_id)) {
        auto version = own(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
        m_hasXTest = version != nullptr;
    }
    if (c) {
        auto idle = std::make_shared<X11Clock>();
        idle->setConnection(&m_x);
        m_sources = std::make_unique<X11InputSources>(
            m_x.displayName(), xcb_get_setup(c)->resource_id_base, [idle] { return idle->tickCount(); },
            [idle] { return idle->lastInputTick(); }, watches, [this](bool key) {
                X11Windows windows(m_x);
                PressWindow went;
                if (key) {
                    went.window = windows.foregroundWindow();
                } else if (const std::optional<QPoint> at = cursorPos()) {
                    went.window = windows.related(windows.windowFromPoint(*at), Windows::Relation::Root);
                }
                went.process = went.window ? windows.threadProcess(went.window).pid : 0;
                return went;
            });
    }
}

QList<Input::UserKeyPress> X11Input::userEntersSince(std::optional<quint32> tick)
{
    QList<UserKeyPress> out;
    if (!m_sources)
        return out;
    for (const QPair<quint32, quint32> &enter : m_sources->userEntersSince(tick))
        out.append(UserKeyPress{enter.first, 0, enter.second});
    return out;
}

std::optional<Input::UserKeyPress> X11Input::lastUserEnter()
{
    const std::optional<quint32> tick = m_sources ? m_sources->lastUserEnterTick() : std::nullopt;
    if (!tick)
        return std::nullopt;
    return UserKeyPress{*tick, 0, m_sources->lastUserEnterModifiers()};
}

std::optional<quint32> X11Input::lastUserInputTick()
{
    return m_sources ? m_sources->lastUserInputTick() : std::nullopt;
}

std::optional<quint32> X11Input::lastUserPressTick()
{
    return m_sources ? m_sources->lastUserPressTick() : std::nullopt;
}

std::optional<quint32> X11Input::lastUserTextInputTick()
{
    return m_sources ? m_sources->lastUserTextInputTick() : std::nullopt;
}

std::optional<quint32> X11Input::lastUserSwitchTick()
{
    return m_sources ? m_sources->lastUserSwitchTick() : std::nullopt;
}

std::optional<Input::PressStamp> X11Input::lastUserPress()
{
    return m_sources ? m_sources->lastUserPress() : std::nullopt;
}

QList<Input::PressWindow> X11Input::userPressWindows()
{
    return m_sources ? m_sources->userPressWindows() : QList<PressWindow>();
}

X11Input::Area X11Input::rootArea()
{
    Area area;
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return area;
    auto geo = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_x.root()), nullptr));
    if (geo) {
        area.width = geo->width;
        area.height = geo->height;
    }
    return area;
}

X11Input::Area X11Input::primaryArea()
{
    xcb_connection_t *c = m_x.conn();
    if (c && hasExtension(c, &xcb_randr_id)) {
        auto primary = own(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, m_x.root()), nullptr));
        if (primary && primary->output != XCB_NONE) {
            auto output = own(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
            if (output && output->crtc != XCB_NONE) {
                auto crtc = own(xcb_randr_get_crtc_info_reply(
                    c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
                if (crtc && crtc->width > 0 && crtc->height > 0)
                    return {crtc->x, crtc->y, crtc->width, crtc->height};
            }
        }
    }
    return rootArea();
}

Input::SendResult X11Input::injectBatch(const QVector<InputRecord> &batch)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !m_hasXTest)
        return {0, err::NotSupported};
    SendResult result;
    m_sources->inject([&](const X11InputSources::Expect &expect) { result = injectRecords(batch, expect); });
    return result;
}

bool X11Input::unlessUserPressedSince(const PressStamp &since, const std::function<void()> &act)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !m_sources || !m_sources->tellsSources())
        return Input::unlessUserPressedSince(since, act);
    // The time the requests carry is read before the server is held: its
    // connection would wait there.
    const X11Connection::HeldTime time(m_x.serverTime());
    return m_sources->whileInputHeld(c, [&](const std::optional<PressStamp> &press) {
        if (pressedAfter(press, since))
            return false;
        act();
        return true;
    });
}

Input::SendResult X11Input::injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || !m_hasXTest)
        return {0, err::NotSupported};
    SendResult result{0, err::InvalidWindowHandle};
    m_sources->inject([&](const X11InputSources::Expect &expect) {
        // Nothing in here waits for another client: they are all held.
        xcb_grab_server(c);
        if (keysReach(roots))
            result = injectRecords(batch, expect);  // ends with the requests' round trip
        xcb_ungrab_server(c);
        xcb_flush(c);
    });
    return result;
}

bool X11Input::keysReach(const QVector<WindowId> &roots)
{
    xcb_connection_t *c = m_x.conn();
    // Another client's keyboard grab takes every key; X tells of one only by
    // refusing another (a frozen keyboard would deliver the keys after the
    // grab, wherever the focus is then).
    auto grab = own(xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, m_x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC), nullptr));
    if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS)
        return false;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    auto focus = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // No focus, or the pointer's window (PointerRoot): not known to be the target.
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return false;
    // The focus, or a window above it up to the screen's root (a reparenting
    // manager's frame included).
    xcb_window_t w = focus->focus;
    for (int level = 0; level < 64 && w != XCB_WINDOW_NONE && w != m_x.root(); ++level) {
        if (roots.contains(WindowId(w)))
            return true;
        auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return false;
        w = tree->parent;
    }
    return false;
}

Input::SendResult X11Input::injectRecords(const QVector<InputRecord> &batch, const X11InputSources::Expect &expect)
{
    xcb_connection_t *c = m_x.conn();

    struct Sent
    {
        int record;
        xcb_void_cookie_t cookie;
    };
    QVector<Sent> sent;
    int prepared = 0;
    quint32 error = 0;
    const xcb_window_t root = m_x.root();

    auto fake = [&](int record, uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
        using Kind = X11InputSources::Kind;
        expect(type == XCB_KEY_PRESS        ? Kind::KeyDown
               : type == XCB_KEY_RELEASE    ? Kind::KeyUp
               : type == XCB_BUTTON_PRESS   ? Kind::ButtonDown
               : type == XCB_BUTTON_RELEASE ? Kind::ButtonUp
                                            : Kind::Motion,
               detail);
        sent.append({record, xcb_test_fake_input_checked(c, type, detail, XCB_CURRENT_TIME,
                                                         type == XCB_MOTION_NOTIFY ? root : xcb_window_t(XCB_WINDOW_NONE),
                                                         x, y, 0)});
    };

    std::optional<Area> primary;
    std::optional<Area> virtualScreen;

    for (int i = 0; i < batch.size() && error == 0; ++i) {
        const InputRecord &rec = batch.at(i);
        if (rec.type == InputRecord::Keyboard) {
            const KeyRecord &k = rec.key;
            const bool up = k.flags & KEYEVENTF_KEYUP;
            xcb_keycode_t keycode = 0;
            bool needsShift = false;
            if (k.flags & KEYEVENTF_UNICODE) {
                const quint32 sym = keysymForUnit(k.scan);
                const QVector<xcb_keycode_t> codes = m_keymap.keycodes(sym);
                if (!codes.isEmpty()) {
                    keycode = codes.first();
                    needsShift = m_keymap.keysym(keycode, 0) != sym && m_keymap.keysym(keycode, 1) == sym;
                }
            } else {
                quint32 vk = k.vk;
                if (k.flags & KEYEVENTF_SCANCODE) {
                    const quint32 code = (k.scan & 0xFF) | ((k.flags & KEYEVENTF_EXTENDEDKEY) ? 0xE000u : 0u);
                    vk = helpers::mapVirtualKey(code, helpers::MAPVK_VSC_TO_VK_EX);
                }
                const QVector<xcb_keycode_t> codes = m_keymap.keycodesForVk(vk);
                if (!codes.isEmpty())
                    keycode = codes.first();
            }
            if (keycode == 0) {
                error = err::InvalidParameter;
                break;
            }
            const xcb_keycode_t shift = needsShift && !up ? m_keymap.keycode(kShiftLKeysym) : 0;
            if (shift)
                fake(i, XCB_KEY_PRESS, shift);
            fake(i, up ? XCB_KEY_RELEASE : XCB_KEY_PRESS, keycode);
            if (shift)
                fake(i, XCB_KEY_RELEASE, shift);
            InputTags::note(keycode, !up, k.extraInfo);
        } else {
            const MouseRecord &m = rec.mouse;
            if (m.flags & MOUSEEVENTF_MOVE) {
                if (m.flags & MOUSEEVENTF_ABSOLUTE) {
                    Area area;
                    if (m.flags & MOUSEEVENTF_VIRTUALDESK) {
                        if (!virtualScreen)
                            virtualScreen = rootArea();
                        area = *virtualScreen;
                    } else {
                        if (!primary)
                            primary = primaryArea();
                        area = *primary;
                    }
                    const int x = helpers::pixelFromAbsolute(m.dx, area.left, area.width);
                    const int y = helpers::pixelFromAbsolute(m.dy, area.top, area.height);
                    fake(i, XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
                } else {
                    fake(i, XCB_MOTION_NOTIFY, 1, static_cast<int16_t>(m.dx), static_cast<int16_t>(m.dy));
                }
            }
            const struct
            {
                quint32 flag;
                uint8_t type;
                uint8_t button;
            } buttons[] = {
                {MOUSEEVENTF_LEFTDOWN, XCB_BUTTON_PRESS, 1},   {MOUSEEVENTF_LEFTUP, XCB_BUTTON_RELEASE, 1},
                {MOUSEEVENTF_RIGHTDOWN, XCB_BUTTON_PRESS, 3},  {MOUSEEVENTF_RIGHTUP, XCB_BUTTON_RELEASE, 3},
                {MOUSEEVENTF_MIDDLEDOWN, XCB_BUTTON_PRESS, 2}, {MOUSEEVENTF_MIDDLEUP, XCB_BUTTON_RELEASE, 2},
            };
            for (const auto &b : buttons) {
                if (m.flags & b.flag)
                    fake(i, b.type, b.button);
            }
            if (m.flags & MOUSEEVENTF_WHEEL) {
                const qint32 delta = static_cast<qint32>(m.mouseData);
                const uint8_t button = delta > 0 ? 4 : 5;
                const int clicks = qMax(1, qAbs(delta) / kWheelDelta);
                if (delta != 0) {
                    for (int n = 0; n < clicks; ++n) {
                        fake(i, XCB_BUTTON_PRESS, button);
                        fake(i, XCB_BUTTON_RELEASE, button);
                    }
                }
            }
        }
        prepared = i + 1;
    }

    // One round trip for the whole batch: the first refused request decides
    // how many records went in.
    quint32 inserted = static_cast<quint32>(prepared);
    for (const Sent &s : sent) {
        xcb_generic_error_t *e = xcb_request_check(c, s.cookie);
        if (e) {
            if (static_cast<quint32>(s.record) < inserted) {
                inserted = static_cast<quint32>(s.record);
                error = e->error_code == kBadAccess ? err::AccessDenied : err::InvalidParameter;
            }
            std::free(e);
        }
    }
    if (sent.isEmpty())
        xcb_flush(c);
    return {inserted, inserted == static_cast<quint32>(batch.size()) ? 0u : error};
}

qint16 X11Input::asyncKeyState(quint32 vk)
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return 0;
    constexpr qint16 down = static_cast<qint16>(0x8000);
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
        auto pointer = own(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x.root()), nullptr));
        if (!pointer)
            return 0;
        const uint16_t mask = vk == VK_LBUTTON ? XCB_BUTTON_MASK_1
                              : vk == VK_RBUTTON ? XCB_BUTTON_MASK_3
                                                 : XCB_BUTTON_MASK_2;
        return (pointer->mask & mask) ? down : 0;
    }
    const QVector<xcb_keycode_t> codes = m_keymap.keycodesForVk(vk);
    if (codes.isEmpty())
        return 0;
    auto keymap = own(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap)
        return 0;
    for (xcb_keycode_t kc : codes) {
        if (keymap->keys[kc / 8] & (1u << (kc % 8)))
            return down;
    }
    return 0;
}

quint32 X11Input::mapVirtualKey(quint32 code, quint32 mapType)
{
    return helpers::mapVirtualKey(code, mapType);
}

std::optional<QPoint> X11Input::cursorPos()
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return std::nullopt;
    auto pointer = own(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_x.root()), nullptr));
    if (!pointer)
        return std::nullopt;
    return QPoint(pointer->root_x, pointer->root_y);
}

bool X11Input::placeCursor(QPoint point)
{
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return false;
    xcb_generic_error_t *e = xcb_request_check(
        c, xcb_warp_pointer_checked(c, XCB_WINDOW_NONE, m_x.root(), 0, 0, 0, 0, static_cast<int16_t>(point.x()),
                                    static_cast<int16_t>(point.y())));
    if (e) {
        std::free(e);
        return false;
    }
    return true;
}

int X11Input::showCursor(bool show)
{
    QMutexLocker lock(&m_cursorLock);
    const int before = m_cursorCount;
    m_cursorCount += show ? 1 : -1;
    xcb_connection_t *c = m_x.conn();
    if (!c)
        return m_cursorCount;
    if (!m_xfixesReady && hasExtension(c, &xcb_xfixes_id)) {
        // XFixes answers cursor requests only after a version handshake.
        auto version = own(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        m_xfixesReady = version != nullptr;
    }
    if (m_xfixesReady) {
        if (before >= 0 && m_cursorCount < 0)
            xcb_xfixes_hide_cursor(c, m_x.root());
        else if (before < 0 && m_cursorCount >= 0)
            xcb_xfixes_show_cursor(c, m_x.root());
        xcb_flush(c);
    }
    return m_cursorCount;
}

bool X11Input::postMessage(WindowId window, quint32 msg, quintptr wParam, qintptr lParam)
{
    xcb_connection_t *c = m_x.conn();
    if (!c || window == 0)
        return false;
    uint8_t type = 0;
    uint8_t button = 0;
    uint32_t eventMask = 0;
    switch (msg) {
    case WM_MOUSEMOVE: type = XCB_MOTION_NOTIFY; eventMask = XCB_EVENT_MASK_POINTER_MOTION; break;
    case WM_LBUTTONDOWN: type = XCB_BUTTON_PRESS; button = 1; break;
    case WM_LBUTTONUP: type = XCB_BUTTON_RELEASE; button = 1; break;
    case WM_RBUTTONDOWN: type = XCB_BUTTON_PRESS; button = 3; break;
    case WM_RBUTTONUP: type = XCB_BUTTON_RELEASE; button = 3; break;
    case WM_MBUTTONDOWN: type = XCB_BUTTON_PRESS; button = 2; break;
    case WM_MBUTTONUP: type = XCB_BUTTON_RELEASE; button = 2; break;
    default: return false;  // no X counterpart for other posted messages
    }
    if (type == XCB_BUTTON_PRESS)
        eventMask = XCB_EVENT_MASK_BUTTON_PRESS;
    else if (type == XCB_BUTTON_RELEASE)
        eventMask = XCB_EVENT_MASK_BUTTON_RELEASE;

    const auto xwin = static_cast<xcb_window_t>(window);
    const int16_t x = static_cast<int16_t>(lParam & 0xFFFF);
    const int16_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    auto translated = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xwin, m_x.root(), x, y), nullptr));
    if (!translated)
        return false;  // the window is gone

    uint16_t state = 0;
    if (wParam & MK_LBUTTON)
        state |= XCB_KEY_BUT_MASK_BUTTON_1;
    if (wParam & MK_RBUTTON)
        state |= XCB_KEY_BUT_MASK_BUTTON_3;
    if (wParam & MK_MBUTTON)
        state |= XCB_KEY_BUT_MASK_BUTTON_2;
    if (wParam & MK_SHIFT)
        state |= XCB_KEY_BUT_MASK_SHIFT;
    if (wParam & MK_CONTROL)
        state |= XCB_KEY_BUT_MASK_CONTROL;

    // Button and motion events share one layout.
    xcb_button_press_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = type;
    ev.detail = button;
    ev.time = XCB_CURRENT_TIME;
    ev.root = m_x.root();
    ev.event = xwin;
    ev.child = XCB_WINDOW_NONE;
    ev.root_x = translated->dst_x;
    ev.root_y = translated->dst_y;
    ev.event_x = x;
    ev.event_y = y;
    ev.state = state;
    ev.same_screen = 1;
    static_assert(sizeof(ev) == 32, "core events are 32 bytes");
    xcb_generic_error_t *e = xcb_request_check(
        c, xcb_send_event_checked(c, 0, xwin, eventMask, reinterpret_cast<const char *>(&ev)));
    if (e) {
        std::free(e);
        return false;
    }
    return true;
}

quint32 X11Input::virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32, int qtKey)
{
    // Qt on xcb reports the keysym as the native virtual key. Windows reports
    // the unsided VK_SHIFT/CONTROL/MENU in key messages, so do the same.
    quint32 vk = nativeVirtualKey ? helpers::vkForKeysym(nativeVirtualKey) : 0;
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: vk = VK_SHIFT; break;
    case VK_LCONTROL:
    case VK_RCONTROL: vk = VK_CONTROL; break;
    case VK_LMENU:
    case VK_RMENU: vk = VK_MENU; break;
    default: break;
    }
    return vk ? vk : helpers::vkForQtKey(qtKey);
}

} // namespace tivra::platform::x11
