#pragma once

// The Windows SDK as every source of the core includes it, with the same
// switches, and the handle conversions they share. Never included by a
// header outside src/platform/win32/core.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif

#include "platform/win32/core/Win32Core.h"

#include <windows.h>

namespace tivra::platform::win32core::detail {

inline HWND hwnd(Handle h)
{
    return reinterpret_cast<HWND>(h);
}

inline Handle handle(HWND h)
{
    return reinterpret_cast<Handle>(h);
}

inline Rect fromRect(const RECT &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// GetLastError, never 0: some calls fail without setting it.
inline std::uint32_t lastErrorOr(std::uint32_t fallback)
{
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

} // namespace tivra::platform::win32core::detail
