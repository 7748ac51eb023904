#pragma once

// What the core's COM objects share: memory blocks for a medium and a
// QueryInterface. Never included by a header outside src/platform/win32/core.

#include "platform/win32/core/Win32Sdk.h"

#include <ole2.h>

#include <cstddef>
#include <cstring>

namespace tivra::platform::win32core::detail {

// A new moveable block holding a copy of size bytes; null when allocating or
// locking fails. The receiver owns it.
inline HGLOBAL blockFromBytes(const void *bytes, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return nullptr;
    void *target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    if (size)
        std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    return block;
}

// QueryInterface of an object that offers IUnknown and one interface.
template<class Interface>
HRESULT queryOne(Interface *self, REFIID riid, REFIID offered, void **out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, offered)) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace tivra::platform::win32core::detail
