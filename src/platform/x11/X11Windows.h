#pragma once

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

namespace tivra::platform::x11 {


class X11Windows : public UnsupportedWindows
{
public:
    explicit X11Windows(X11Connection &connection) : m_x(connection) {}

private:
    X11Connection &m_x;
};

} // namespace tivra::platform::x11
