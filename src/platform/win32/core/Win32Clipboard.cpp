// The native clipboard: multi-format writes, the program's own data object,
// the file drop, the registered "PNG" read, the byte builders of the formats;
// and window capture.

#include "platform/win32/core/Win32Com.h"

#include "platform/helpers/ClipboardBytes.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <utility>

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace tivra::platform::win32core {

using detail::hwnd;
using detail::lastErrorOr;

static_assert(sizeof(DROPFILES) == 20, "DROPFILES: the file names start at byte 20");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "CF_DIB: the pixels follow a 40-byte header");

namespace {
std::atomic<int> g_ownReads{0};  // reads of the core's under way, on any thread of the program

// The program's own reads through the core: the render they cause, on this
// thread or on the one that answers for the content, or the GetData, is not
// another program taking the content.
struct OwnRead
{
    OwnRead() { ++g_ownReads; }
    ~OwnRead() { --g_ownReads; }
    OwnRead(const OwnRead &) = delete;
    OwnRead &operator=(const OwnRead &) = delete;
};

// Puts one block on the open clipboard; the stage that failed, or None.
ClipWrite putBlock(const ClipBlock &block)
{
    ClipWrite result;
    UINT format = block.format;
    if (!block.formatName.empty()) {
        format = RegisterClipboardFormatW(block.formatName.c_str());
        if (!format)
            return {ClipStage::Format, lastErrorOr(ERROR_GEN_FAILURE), 0};
    }
    result.format = format;
    const SIZE_T size = block.bytes.empty() ? 1 : block.bytes.size();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!memory) {
        result.failedAt = ClipStage::Alloc;
        result.error = lastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
        return result;
    }
    void *target = GlobalLock(memory);
    if (!target) {
        result.failedAt = ClipStage::Lock;
        result.error = lastErrorOr(ERROR_GEN_FAILURE);
        GlobalFree(memory);
        return result;
    }
    if (!block.bytes.empty())
        std::memcpy(target, block.bytes.data(), block.bytes.size());
    GlobalUnlock(memory);
    if (!SetClipboardData(format, memory)) {
        // The clipboard took no ownership: the block is still ours to free.
        result.failedAt = ClipStage::SetData;
        result.error = lastErrorOr(ERROR_GEN_FAILURE);
        GlobalFree(memory);
        return result;
    }
    result.format = 0;
    return result;
}
} // namespace

std::vector<ClipBlock> ownWriteBlocks()
{
    std::vector<ClipBlock> out;
    for (const wchar_t *name : {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory",
                                L"CanUploadToCloudClipboard"}) {
        ClipBlock block;
        block.formatName = name;
        block.bytes.assign(4, 0);  // a DWORD 0: not allowed
        out.push_back(block);
    }
    return out;
}

ClipWrite writeClipboard(Handle owner, const std::vector<ClipBlock> &blocks)
{
    static const std::vector<ClipBlock> ownWrite = ownWriteBlocks();
    if (!OpenClipboard(hwnd(owner)))
        return {ClipStage::Open, lastErrorOr(ERROR_ACCESS_DENIED), 0};
    ClipWrite result;
    if (!EmptyClipboard()) {
        result = {ClipStage::Empty, lastErrorOr(ERROR_GEN_FAILURE), 0};
    } else {
        for (const std::vector<ClipBlock> *list : {&blocks, &ownWrite}) {
            for (const ClipBlock &block : *list) {
                result = putBlock(block);
                if (!result.ok())
                    break;
            }
            if (!result.ok())
                break;
        }
    }
    CloseClipboard();
    return result;
}

ClipWrite writeFileDrop(Handle owner, const std::wstring &path)
{
    ClipBlock block;
    block.format = CF_HDROP;
    block.bytes = dropFilesBytes({path});
    return writeClipboard(owner, {block});
}

ClipRead readClipboard(std::size_t maxBytes)
{
    const OwnRead own;
    ClipRead result;
    if (!OpenClipboard(nullptr)) {
        result.error = lastErrorOr(ERROR_ACCESS_DENIED);
        return result;
    }
    result.opened = true;
    std::vector<clipbytes::OfferedFormat> offered;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
        clipbytes::OfferedFormat format;
        format.format = f;
        wchar_t name[256];
        const int length = f >= 0xC000 ? GetClipboardFormatNameW(f, name, 256) : 0;
        format.name.assign(name, name + std::max(0, length));
        offered.push_back(format);
    }
    std::size_t total = 0;
    for (std::uint32_t f : clipbytes::formatsToKeep(offered)) {
        HANDLE data = GetClipboardData(f);
        const SIZE_T size = data ? GlobalSize(data) : 0;
        if (!size)
            continue;  // not given, or no memory block
        total += size;
        if (total > maxBytes) {
            result.tooLarge = true;
            result.blocks.clear();
            break;
        }
        const void *bytes = GlobalLock(data);
        if (!bytes)
            continue;
        ClipBlock block;
        block.format = f;
        for (const clipbytes::OfferedFormat &o : offered) {
            if (o.format == f)
                block.formatName.assign(o.name.begin(), o.name.end());
        }
        const auto *begin = static_cast<const std::uint8_t *>(bytes);
        block.bytes.assign(begin, begin + size);
        GlobalUnlock(data);
        result.blocks.push_back(std::move(block));
    }
    CloseClipboard();
    return result;
}

bool hasFileDrop()
{
    return IsClipboardFormatAvailable(CF_HDROP) != FALSE;
}

Handle clipboardOwner()
{
    return detail::handle(GetClipboardOwner());
}

std::uint32_t probeClipboard()
{
    if (!OpenClipboard(nullptr))
        return lastErrorOr(ERROR_ACCESS_DENIED);
    CloseClipboard();
    return 0;
}

std::uint32_t registerClipboardFormat(const std::wstring &name)
{
    return RegisterClipboardFormatW(name.c_str());
}

namespace {
thread_local HHOOK t_renderHook = nullptr;
thread_local HHOOK t_renderAskHook = nullptr;
thread_local std::function<void(std::uint32_t)> *t_rendered = nullptr;

thread_local HWND t_probeWindow = nullptr;  // opens the clipboard to see whether anybody holds it

// Who asked for a render, or called the data object, on the thread that
// answers: nobody else when the program asked itself (a read of the core's
// on any thread; a reader on this thread, which holds the clipboard open, as
// the application's own clipboard reads do; a window of this process that
// holds it open; a direct call while nobody holds the clipboard); else the
// process of the window that holds the clipboard open, 0 when the reader
// opened it without a window (the system keeps no other trace of who opened
// it, and a data object is not told who called).
struct Reader
{
    bool own = false;
    std::uint32_t pid = 0;
};
Reader askingReader()
{
    if (g_ownReads.load() > 0)
        return {true, 0};
    SetLastError(ERROR_SUCCESS);
    if (EnumClipboardFormats(0) || GetLastError() != ERROR_CLIPBOARD_NOT_OPEN)
        return {true, 0};  // open on this thread
    DWORD pid = 0;
    if (HWND open = GetOpenClipboardWindow()) {
        GetWindowThreadProcessId(open, &pid);
        return {pid == GetCurrentProcessId(), pid};
    }
    // Held without a window by a reader elsewhere, or by nobody: then the
    // call is the program's own. The probe opens it with a window of its
    // own, which fails while anybody else holds it.
    if (t_probeWindow && OpenClipboard(t_probeWindow)) {
        CloseClipboard();
        return {true, 0};
    }
    return {false, 0};
}

thread_local IDataObject *t_ownData = nullptr;  // the last placed, with the program's reference

bool ownDataIsCurrent()
{
    return t_ownData && OleIsCurrentClipboard(t_ownData) == S_OK;
}

// The reader of the render under way, asked before the window procedure
// runs: once the data is handed over the reader goes on, and may have closed
// the clipboard before the watch hears of it.
thread_local Reader t_renderReader;

LRESULT CALLBACK renderAskProc(int code, WPARAM wParam, LPARAM lParam)
{
    const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (code == HC_ACTION && message && message->message == WM_RENDERFORMAT)
        t_renderReader = askingReader();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK renderHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && t_rendered && *t_rendered) {
        const auto *message = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
        // The program's own data object counts its renders in GetData.
        if (message && message->message == WM_RENDERFORMAT && !ownDataIsCurrent()) {
            const Reader reader = std::exchange(t_renderReader, Reader{true, 0});
            if (!reader.own)
                (*t_rendered)(reader.pid);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The program's content as OLE hands it out: each format a memory block,
// rendered from the bytes held here, on the thread that placed it.
class OwnData final : public IDataObject
{
public:
    struct Entry
    {
        FORMATETC etc;
        std::vector<std::uint8_t> bytes;
        bool content;  // false: a format that marks the write, not the content
    };

    OwnData(std::vector<Entry> entries, std::function<void(std::uint32_t, std::uint32_t)> read)
        : m_entries(std::move(entries))
        , m_read(std::move(read))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        return detail::queryOne<IDataObject>(this, riid, IID_IDataObject, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *format, STGMEDIUM *medium) override
    {
        const Entry *entry = nullptr;
        const HRESULT found = medium ? find(format, entry) : E_INVALIDARG;
        if (FAILED(found))
            return found;
        // An empty block is one zero byte: a block of none cannot be locked.
        HGLOBAL block = entry->bytes.empty() ? detail::blockFromBytes("", 1)
                                             : detail::blockFromBytes(entry->bytes.data(), entry->bytes.size());
        if (!block)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;  // the reader's to free
        medium->pUnkForRelease = nullptr;
        noteRead(*entry);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *format, STGMEDIUM *medium) override
    {
        const Entry *entry = nullptr;
        const HRESULT found = medium ? find(format, entry) : E_INVALIDARG;
        if (FAILED(found))
            return found;
        if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal)
            return DV_E_TYMED;
        if (GlobalSize(medium->hGlobal) < entry->bytes.size())
            return STG_E_MEDIUMFULL;
        void *target = GlobalLock(medium->hGlobal);
        if (!target)
            return E_OUTOFMEMORY;
        if (!entry->bytes.empty())
            std::memcpy(target, entry->bytes.data(), entry->bytes.size());
        GlobalUnlock(medium->hGlobal);
        noteRead(*entry);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *format) override
    {
        const Entry *entry = nullptr;
        const HRESULT found = find(format, entry);
        return FAILED(found) ? found : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *in, FORMATETC *out) override
    {
        if (!in || !out)
            return E_INVALIDARG;
        *out = *in;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        formats.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            formats.push_back(entry.etc);
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~OwnData() = default;

    HRESULT find(const FORMATETC *format, const Entry *&entry) const
    {
        if (!format)
            return E_INVALIDARG;
        for (const Entry &e : m_entries) {
            if (e.etc.cfFormat != format->cfFormat)
                continue;
            if (format->dwAspect != DVASPECT_CONTENT)
                return DV_E_DVASPECT;
            if (format->lindex != -1)
                return DV_E_LINDEX;
            if (!(format->tymed & TYMED_HGLOBAL))
                return DV_E_TYMED;
            entry = &e;
            return S_OK;
        }
        return DV_E_FORMATETC;
    }
    void noteRead(const Entry &entry) const
    {
        if (!entry.content || !m_read)
            return;
        const Reader reader = askingReader();
        if (!reader.own)
            m_read(entry.etc.cfFormat, reader.pid);
    }

    std::atomic<ULONG> m_refs{1};
    const std::vector<Entry> m_entries;
    const std::function<void(std::uint32_t, std::uint32_t)> m_read;
};
} // namespace

ClipWrite placeOwnData(const std::vector<ClipBlock> &blocks,
                       std::function<void(std::uint32_t format, std::uint32_t reader)> read)
{
    static const std::vector<ClipBlock> ownWrite = ownWriteBlocks();
    std::vector<OwnData::Entry> entries;
    for (const std::vector<ClipBlock> *list : {&blocks, &ownWrite}) {
        for (const ClipBlock &block : *list) {
            UINT format = block.format;
            if (!block.formatName.empty()) {
                format = RegisterClipboardFormatW(block.formatName.c_str());
                if (!format)
                    return {ClipStage::Format, lastErrorOr(ERROR_GEN_FAILURE), 0};
            }
            OwnData::Entry entry;
            entry.etc.cfFormat = static_cast<CLIPFORMAT>(format);
            entry.etc.ptd = nullptr;
            entry.etc.dwAspect = DVASPECT_CONTENT;
            entry.etc.lindex = -1;
            entry.etc.tymed = TYMED_HGLOBAL;
            entry.bytes = block.bytes;
            entry.content = list == &blocks;
            entries.push_back(std::move(entry));
        }
    }
    if (!t_probeWindow)
        t_probeWindow = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    auto *object = new OwnData(std::move(entries), std::move(read));
    const HRESULT placed = OleSetClipboard(object);
    if (FAILED(placed)) {
        object->Release();
        return {ClipStage::SetData, static_cast<std::uint32_t>(placed), 0};
    }
    // The clipboard holds its own reference; the previous object goes when
    // both have let it go.
    if (t_ownData)
        t_ownData->Release();
    t_ownData = object;
    return {};
}

bool ownDataOnClipboard()
{
    return ownDataIsCurrent();
}

std::uint32_t releaseOwnData()
{
    if (!t_ownData)
        return 0;
    HRESULT flushed = S_OK;
    if (ownDataIsCurrent()) {
        const OwnRead own;  // the flush renders every format: not a read
        flushed = OleFlushClipboard();
    }
    t_ownData->Release();
    t_ownData = nullptr;
    if (t_probeWindow)
        DestroyWindow(t_probeWindow);
    t_probeWindow = nullptr;
    return SUCCEEDED(flushed) ? 0 : static_cast<std::uint32_t>(flushed);
}

bool watchRenderRequests(std::function<void(std::uint32_t reader)> rendered)
{
    unwatchRenderRequests();
    // Before the window procedure: who asks; after it: the data was
    // rendered and handed over.
    t_renderAskHook = SetWindowsHookExW(WH_CALLWNDPROC, renderAskProc, nullptr, GetCurrentThreadId());
    t_renderHook = t_renderAskHook
        ? SetWindowsHookExW(WH_CALLWNDPROCRET, renderHookProc, nullptr, GetCurrentThreadId())
        : nullptr;
    if (!t_renderHook) {
        unwatchRenderRequests();
        return false;
    }
    t_rendered = new std::function<void(std::uint32_t)>(std::move(rendered));
    return true;
}

void unwatchRenderRequests()
{
    if (t_renderHook)
        UnhookWindowsHookEx(t_renderHook);
    if (t_renderAskHook)
        UnhookWindowsHookEx(t_renderAskHook);
    t_renderHook = nullptr;
    t_renderAskHook = nullptr;
    delete t_rendered;
    t_rendered = nullptr;
}

RawPng readRegisteredPng(Handle owner, bool enumerateByName)
{
    const OwnRead own;
    RawPng result;
    if (!OpenClipboard(hwnd(owner))) {
        result.openError = lastErrorOr(ERROR_ACCESS_DENIED);
        return result;
    }
    result.opened = true;
    UINT format = 0;
    if (!enumerateByName) {
        format = RegisterClipboardFormatW(L"PNG");
        if (format && !IsClipboardFormatAvailable(format))
            format = 0;
    } else {
        for (UINT f = EnumClipboardFormats(0); f && !format; f = EnumClipboardFormats(f)) {
            wchar_t name[256];
            const int length = GetClipboardFormatNameW(f, name, 256);
            if (length == 3 && _wcsicmp(name, L"PNG") == 0)
                format = f;
        }
    }
    if (format) {
        if (HANDLE data = GetClipboardData(format)) {
            const SIZE_T size = GlobalSize(data);
            if (size >= 1 && size <= MaxPngBytes) {
                if (const void *bytes = GlobalLock(data)) {
                    const auto *begin = static_cast<const std::uint8_t *>(bytes);
                    result.bytes.assign(begin, begin + size);
                    GlobalUnlock(data);
                }
            }
        }
    }
    CloseClipboard();
    return result;
}

// The byte layouts live in the portable helpers (checked on every machine);
// wchar_t is one UTF-16 unit on Windows.
std::vector<std::uint8_t> unicodeTextBytes(const std::wstring &text)
{
    return clipbytes::unicodeText(std::u16string(text.begin(), text.end()));
}

std::vector<std::uint8_t> dropFilesBytes(const std::vector<std::wstring> &paths)
{
    std::vector<std::u16string> names;
    names.reserve(paths.size());
    for (const std::wstring &path : paths)
        names.emplace_back(path.begin(), path.end());
    return clipbytes::dropFiles(names);
}

std::string cfHtmlEnvelope(const std::string &fragmentUtf8)
{
    return clipbytes::cfHtmlEnvelope(fragmentUtf8);
}

std::vector<std::uint8_t> dibBytes(int width, int height, const std::vector<std::uint32_t> &pixels)
{
    return clipbytes::dib(width, height, pixels);
}

// ---- capture

CaptureResult captureWindow(Handle window)
{
    CaptureResult result;
    RECT rect;
    if (!window || !GetWindowRect(hwnd(window), &rect)) {
        result.error = lastErrorOr(ERROR_INVALID_WINDOW_HANDLE);
        return result;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width < 1 || height < 1) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    HDC windowDc = GetWindowDC(hwnd(window));
    if (!windowDc) {
        result.error = lastErrorOr(ERROR_INVALID_WINDOW_HANDLE);
        return result;
    }
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = memoryDc ? CreateCompatibleBitmap(windowDc, width, height) : nullptr;
    if (!bitmap) {
        result.error = lastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
        if (memoryDc)
            DeleteDC(memoryDc);
        ReleaseDC(hwnd(window), windowDc);
        return result;
    }
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    bool drawn = PrintWindow(hwnd(window), memoryDc, PW_RENDERFULLCONTENT) != FALSE;
    if (!drawn) {
        result.printWindowFailed = true;
        drawn = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
        if (!drawn)
            result.error = lastErrorOr(ERROR_GEN_FAILURE);
    }
    // GetDIBits wants the bitmap out of every device context.
    SelectObject(memoryDc, previous);
    if (drawn) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof(info));
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        result.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        const int lines = GetDIBits(memoryDc, bitmap, 0, static_cast<UINT>(height), result.pixels.data(), &info,
                                    DIB_RGB_COLORS);
        if (lines != height) {
            result.error = lastErrorOr(ERROR_GEN_FAILURE);
            result.pixels.clear();
        } else {
            // GDI leaves the fourth byte undefined (mostly 0): a window's image is opaque.
            for (std::uint32_t &pixel : result.pixels)
                pixel |= 0xFF000000u;
            result.width = width;
            result.height = height;
        }
    }
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(hwnd(window), windowDc);
    return result;
}

} // namespace tivra::platform::win32core
