#pragma once

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

namespace tivra::platform::x11 {

class X11Windows;
class X11WinEvents : public UnsupportedWinEvents
{
public:
    X11WinEvents(X11Connection &connection, X11Windows &windows) : m_x(connection), m_windows(windows) {}

private:
    X11Connection &m_x;
    X11Windows &m_windows;
};

} // namespace tivra::platform::x11
