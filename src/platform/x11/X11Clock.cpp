#include "platform/x11/X11Clock.h"

#include "platform/x11/X11Connection.h"

#include <xcb/screensaver.h>

#include <cstdlib>

namespace tivra::platform::x11 {

std::optional<quint32> X11Clock::lastInputTick()
{
    if (!m_x || !m_x->isValid())
        return std::nullopt;
    xcb_connection_t *c = m_x->conn();
    const xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(c, m_x->root());
    xcb_screensaver_query_info_reply_t *reply = xcb_screensaver_query_info_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    const quint32 idleMs = reply->ms_since_user_input;
    std::free(reply);
    return tickCount() - idleMs;
}

} // namespace tivra::platform::x11
