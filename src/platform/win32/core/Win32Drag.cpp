// The OLE file drag: the drop source, the fallback data object and
// DoDragDrop. COM reference counts are plain counters: OLE calls both objects
// only on the thread that runs DoDragDrop.

#include "platform/win32/core/Win32Com.h"

#include "platform/helpers/ClipboardBytes.h"
#include "platform/win32/core/Win32Drag.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstddef>
#include <cstring>

namespace tivra::platform::win32core {

static_assert(sizeof(FILEGROUPDESCRIPTORW) == dragbytes::GroupDescriptorSize, "FILEGROUPDESCRIPTORW layout");
static_assert(offsetof(FILEGROUPDESCRIPTORW, fgd) + offsetof(FILEDESCRIPTORW, cFileName) == dragbytes::NameOffset,
              "cFileName offset");
static_assert(offsetof(FILEGROUPDESCRIPTORW, fgd) + offsetof(FILEDESCRIPTORW, nFileSizeHigh) == 4 + 64,
              "nFileSizeHigh offset");
static_assert(FD_FILESIZE == dragbytes::FdFileSize, "FD_FILESIZE");

namespace {

using namespace detail;

// {B8C0BD9F-ED24-455C-83E6-D5390C4FE8C4}
const GUID kBhidDataObject = {0xB8C0BD9F, 0xED24, 0x455C, {0x83, 0xE6, 0xD5, 0x39, 0x0C, 0x4F, 0xE8, 0xC4}};

CLIPFORMAT registeredFormat(std::atomic<UINT> &kept, const wchar_t *name)
{
    UINT id = kept.load();
    if (!id) {
        id = RegisterClipboardFormatW(name);
        kept.store(id);
    }
    return static_cast<CLIPFORMAT>(id);
}

CLIPFORMAT groupDescriptorFormat()
{
    static std::atomic<UINT> kept{0};
    return registeredFormat(kept, L"FileGroupDescriptorW");
}

CLIPFORMAT fileContentsFormat()
{
    static std::atomic<UINT> kept{0};
    return registeredFormat(kept, L"FileContents");
}

// A new block of the same size with a copy of the bytes; null for a null
// input or when allocating or locking fails. The receiver owns the copy.
HGLOBAL duplicateGlobal(HGLOBAL source)
{
    if (!source)
        return nullptr;
    const SIZE_T size = GlobalSize(source);
    const void *bytes = GlobalLock(source);
    if (!bytes)
        return nullptr;
    HGLOBAL copy = blockFromBytes(bytes, size);
    GlobalUnlock(source);
    return copy;
}

std::u16string utf16(const std::wstring &text)
{
    return std::u16string(text.begin(), text.end());
}

std::wstring fileNameOf(const std::wstring &path)
{
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool fileSize(const std::wstring &path, std::uint64_t &size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

class DropSource final : public IDropSource
{
public:
    DropSource(const std::atomic<bool> &drop, const std::atomic<bool> &cancel)
        : m_drop(drop)
        , m_cancel(cancel)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        return queryOne<IDropSource>(this, riid, IID_IDropSource, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    // The key and button state is ignored: the drag goes on until the driver decides.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD) override
    {
        if (escapePressed || m_cancel.load())
            return DRAGDROP_S_CANCEL;
        if (m_drop.load())
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~DropSource() = default;
    ULONG m_refs = 1;
    const std::atomic<bool> &m_drop;
    const std::atomic<bool> &m_cancel;
};

// The data object used when the shell cannot make one: the file as CF_HDROP,
// as a virtual file ("FileGroupDescriptorW") and its bytes ("FileContents").
class FileDropData final : public IDataObject
{
public:
    FileDropData(HGLOBAL hdrop, std::wstring path)
        : m_hdrop(hdrop)
        , m_path(std::move(path))
    {
        const CLIPFORMAT formats[3] = {CF_HDROP, groupDescriptorFormat(), fileContentsFormat()};
        for (int i = 0; i < 3; ++i) {
            m_formats[i].cfFormat = formats[i];
            m_formats[i].ptd = nullptr;
            m_formats[i].dwAspect = DVASPECT_CONTENT;
            m_formats[i].lindex = i == 2 ? 0 : -1;
            m_formats[i].tymed = TYMED_HGLOBAL;
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        return queryOne<IDataObject>(this, riid, IID_IDataObject, out);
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
        if (!format || !medium || !m_hdrop || format->dwAspect != DVASPECT_CONTENT || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        HGLOBAL block = nullptr;
        if (format->cfFormat == CF_HDROP) {
            block = m_hdrop;
        } else if (format->cfFormat == groupDescriptorFormat()) {
            if (!m_group)
                m_group = buildGroupDescriptor();
            block = m_group;
        } else if (format->cfFormat == fileContentsFormat()) {
            if (format->lindex != 0)
                return DV_E_LINDEX;
            if (!m_contents)
                m_contents = readContents();  // a failed read is tried again next time
            block = m_contents;
        } else {
            return DV_E_FORMATETC;
        }
        HGLOBAL copy = duplicateGlobal(block);
        if (!copy)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *format) override
    {
        if (!format || !m_hdrop)
            return DV_E_FORMATETC;
        if (format->dwAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        if (!(format->tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        if (format->cfFormat == CF_HDROP || format->cfFormat == groupDescriptorFormat())
            return S_OK;
        if (format->cfFormat == fileContentsFormat())
            return format->lindex == 0 ? S_OK : DV_E_LINDEX;
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_formats[0];
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **out) override
    {
        if (!out)
            return E_POINTER;
        if (direction != DATADIR_GET) {
            *out = nullptr;
            return E_NOTIMPL;
        }
        return SHCreateStdEnumFmtEtc(3, m_formats, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~FileDropData()
    {
        for (HGLOBAL block : {m_hdrop, m_group, m_contents}) {
            if (block)
                GlobalFree(block);
        }
    }

    HGLOBAL buildGroupDescriptor() const
    {
        std::uint64_t size = 0;
        fileSize(m_path, size);
        const std::vector<std::uint8_t> bytes = dragbytes::fileGroupDescriptor(utf16(fileNameOf(m_path)), size);
        return blockFromBytes(bytes.data(), bytes.size());
    }

    HGLOBAL readContents() const
    {
        std::uint64_t size = 0;
        if (!fileSize(m_path, size) || !dragbytes::fileContentsAllowed(size))
            return nullptr;
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return nullptr;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(size));
        void *target = block ? GlobalLock(block) : nullptr;
        bool ok = target != nullptr;
        DWORD total = 0;
        while (ok && total < size) {
            DWORD got = 0;
            ok = ReadFile(file, static_cast<std::uint8_t *>(target) + total, DWORD(size - total), &got, nullptr) && got > 0;
            total += got;
        }
        if (target)
            GlobalUnlock(block);
        CloseHandle(file);
        if (!ok) {
            if (block)
                GlobalFree(block);
            return nullptr;
        }
        return block;
    }

    ULONG m_refs = 1;
    HGLOBAL m_hdrop = nullptr;
    HGLOBAL m_group = nullptr;
    HGLOBAL m_contents = nullptr;
    std::wstring m_path;
    FORMATETC m_formats[3] = {};
};

} // namespace

DragData createFileDragData(const std::wstring &nativePath, DragDataKind &kind)
{
    IShellItem *item = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(nativePath.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void **>(&item)))
        && item) {
        IDataObject *object = nullptr;
        const HRESULT bound = item->BindToHandler(nullptr, kBhidDataObject, IID_IDataObject,
                                                  reinterpret_cast<void **>(&object));
        item->Release();
        if (SUCCEEDED(bound) && object) {
            kind = DragDataKind::Shell;
            return reinterpret_cast<DragData>(object);
        }
    }
    const std::vector<std::uint8_t> bytes = clipbytes::dropFiles({utf16(nativePath)});
    HGLOBAL hdrop = blockFromBytes(bytes.data(), bytes.size());
    if (!hdrop) {
        kind = DragDataKind::Failed;
        return 0;
    }
    kind = DragDataKind::Fallback;
    return reinterpret_cast<DragData>(static_cast<IDataObject *>(new FileDropData(hdrop, nativePath)));
}

void releaseFileDragData(DragData data)
{
    if (auto *object = reinterpret_cast<IDataObject *>(data))
        object->Release();
}

std::uint32_t doFileDragDrop(DragData data, const std::atomic<bool> &drop, const std::atomic<bool> &cancel,
                             std::uint32_t allowedEffects)
{
    auto *object = reinterpret_cast<IDataObject *>(data);
    if (!object)
        return 0;
    auto *source = new DropSource(drop, cancel);
    DWORD effect = 0;
    DoDragDrop(object, source, allowedEffects, &effect);
    source->Release();
    return effect;
}

} // namespace tivra::platform::win32core
