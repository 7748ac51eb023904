#include "platform/win32/core/Win32Sdk.h"

#include <dpapi.h>
#include <dwmapi.h>
#include <psapi.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <cwctype>

namespace tivra::platform::win32core {

using detail::handle;
using detail::hwnd;

namespace {
// Closes a kernel handle when the scope ends.
struct ScopedHandle
{
    HANDLE h = nullptr;
    explicit ScopedHandle(HANDLE value)
        : h(value)
    {
    }
    ~ScopedHandle()
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    ScopedHandle(const ScopedHandle &) = delete;
    ScopedHandle &operator=(const ScopedHandle &) = delete;
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

std::wstring trimmed(const std::wstring &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
} // namespace

std::uint32_t currentProcessId()
{
    return GetCurrentProcessId();
}

std::uint32_t currentThreadId()
{
    return GetCurrentThreadId();
}

TextResult processImage(std::uint32_t pid, ImageQuery query, int maxChars)
{
    TextResult result;
    if (maxChars <= 0) {
        result.error = ERROR_INSUFFICIENT_BUFFER;
        return result;
    }
    const DWORD access = query == ImageQuery::FullImageName ? PROCESS_QUERY_LIMITED_INFORMATION
                                                            : (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    ScopedHandle process(OpenProcess(access, FALSE, pid));
    if (!process.valid()) {
        result.error = GetLastError();
        return result;
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(maxChars), L'\0');
    DWORD length = 0;
    switch (query) {
    case ImageQuery::FullImageName: {
        DWORD size = static_cast<DWORD>(maxChars);
        length = QueryFullProcessImageNameW(process.h, 0, buffer.data(), &size) ? size : 0;
        break;
    }
    case ImageQuery::ModuleFileName:
        length = K32GetModuleFileNameExW(process.h, nullptr, buffer.data(), static_cast<DWORD>(maxChars));
        break;
    case ImageQuery::ModuleBaseName:
        length = K32GetModuleBaseNameW(process.h, nullptr, buffer.data(), static_cast<DWORD>(maxChars));
        break;
    }
    if (length == 0) {
        result.error = GetLastError();
        if (result.error == 0)
            result.error = ERROR_GEN_FAILURE;
        return result;
    }
    result.text.assign(buffer.data(), length);
    return result;
}

bool isProcessAlive(std::uint32_t pid)
{
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.valid();
}

std::vector<ProcessEntry> processList()
{
    std::vector<ProcessEntry> list;
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return list;
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry))
        list.push_back({entry.th32ProcessID, entry.szExeFile});
    return list;
}

MutexResult createNamedMutex(const std::wstring &name)
{
    MutexResult result;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    if (!mutex) {
        result.error = error;
        return result;
    }
    result.handle = reinterpret_cast<Handle>(mutex);
    result.alreadyExisted = error == ERROR_ALREADY_EXISTS;
    result.error = result.alreadyExisted ? error : 0;
    return result;
}

void closeHandle(Handle h)
{
    if (h)
        CloseHandle(reinterpret_cast<HANDLE>(h));
}

std::FILE *openDeleteOnClose(const std::wstring &path, std::uint32_t &error)
{
    error = 0;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    // The descriptor owns the handle from here, and the stream the descriptor.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        error = ERROR_INVALID_HANDLE;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "w+b");
    if (!file) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        _close(fd);
    }
    return file;
}

std::uint32_t registerWindowMessage(const std::wstring &name)
{
    return RegisterWindowMessageW(name.c_str());
}

std::intptr_t sendMessageTimeout(Handle window, std::uint32_t message, std::uint32_t timeoutMs)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(hwnd(window), message, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &answer))
        return 0;
    return static_cast<std::intptr_t>(answer);
}

DiskSerial systemDiskSerial()
{
    DiskSerial result;
    // 1. The volume C:, opened without access rights: enough for the queries.
    ScopedHandle volume(CreateFileW(L"\\\\.\\C:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume.valid()) {
        result.failedStage = 1;
        result.error = GetLastError();
        return result;
    }
    // 2. Its physical disk: room for one extent only.
    VOLUME_DISK_EXTENTS extents;
    std::memset(&extents, 0, sizeof(extents));
    DWORD returned = 0;
    const BOOL haveExtents = DeviceIoControl(volume.h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                             sizeof(extents), &returned, nullptr);
    const DWORD extentsError = GetLastError();
    CloseHandle(volume.h);
    volume.h = nullptr;
    if (!haveExtents || extents.NumberOfDiskExtents == 0) {
        result.failedStage = 2;
        result.error = haveExtents ? 0 : extentsError;
        return result;
    }
    // 3. The disk itself.
    result.path = L"\\\\.\\PhysicalDrive" + std::to_wstring(extents.Extents[0].DiskNumber);
    ScopedHandle disk(CreateFileW(result.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!disk.valid()) {
        result.failedStage = 3;
        result.error = GetLastError();
        return result;
    }
    // 4. The size of its device descriptor.
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DESCRIPTOR_HEADER header;
    std::memset(&header, 0, sizeof(header));
    if (!DeviceIoControl(disk.h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header, sizeof(header),
                         &returned, nullptr)
        || header.Size == 0) {
        result.failedStage = 4;
        result.error = GetLastError();
        return result;
    }
    // 5. The descriptor.
    std::vector<BYTE> buffer(header.Size, 0);
    const BOOL haveDescriptor = DeviceIoControl(disk.h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer.data(),
                                                static_cast<DWORD>(buffer.size()), &returned, nullptr);
    const DWORD descriptorError = GetLastError();
    CloseHandle(disk.h);
    disk.h = nullptr;
    if (!haveDescriptor) {
        result.failedStage = 5;
        result.error = descriptorError;
        return result;
    }
    // 6. The serial number: a zero-terminated 8-bit string inside the buffer.
    const auto *descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR *>(buffer.data());
    const DWORD offset = buffer.size() >= sizeof(STORAGE_DEVICE_DESCRIPTOR) ? descriptor->SerialNumberOffset : 0;
    if (offset == 0 || offset >= buffer.size()) {
        result.failedStage = 6;
        return result;
    }
    std::string serial;
    for (std::size_t i = offset; i < buffer.size() && buffer[i] != 0; ++i)
        serial.push_back(static_cast<char>(buffer[i]));
    std::size_t begin = serial.find_first_not_of(" \t\r\n");
    std::size_t end = serial.find_last_not_of(" \t\r\n");
    serial = begin == std::string::npos ? std::string() : serial.substr(begin, end - begin + 1);
    if (serial.empty()) {
        result.failedStage = 7;
        return result;
    }
    result.serialLatin1 = serial;
    return result;
}

MachineGuid machineGuid()
{
    MachineGuid result;
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                                      KEY_READ | KEY_WOW64_64KEY, &key);
    if (opened != ERROR_SUCCESS) {
        result.status = static_cast<std::uint32_t>(opened);
        return result;
    }
    result.opened = true;
    wchar_t buffer[128];
    std::memset(buffer, 0, sizeof(buffer));
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    result.status = static_cast<std::uint32_t>(read);
    result.type = type;
    if (read == ERROR_SUCCESS) {
        const std::size_t units = size / sizeof(wchar_t);
        std::wstring text(buffer, units < 128 ? units : 128);
        const std::size_t nul = text.find(L'\0');
        if (nul != std::wstring::npos)
            text.resize(nul);
        result.text = trimmed(text);
    }
    return result;
}

bool protectForUser(const std::vector<std::uint8_t> &plain, std::vector<std::uint8_t> &blob, std::uint32_t &error)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(plain.size());
    in.pbData = const_cast<BYTE *>(plain.data());
    DATA_BLOB out;
    std::memset(&out, 0, sizeof(out));
    if (!CryptProtectData(&in, L"Tivra local secret key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = GetLastError();
        return false;
    }
    blob.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    error = 0;
    return true;
}

bool unprotectForUser(const std::vector<std::uint8_t> &blob, std::vector<std::uint8_t> &plain, std::uint32_t &error)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(blob.size());
    in.pbData = const_cast<BYTE *>(blob.data());
    DATA_BLOB out;
    std::memset(&out, 0, sizeof(out));
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = GetLastError();
        return false;
    }
    plain.assign(out.pbData, out.pbData + out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    error = 0;
    return true;
}

void prepareProcess(bool utf8Console, bool killOnCloseJob, const std::wstring &appUserModelId, bool disableGhosting)
{
    if (utf8Console) {
        SetConsoleOutputCP(CP_UTF8);
        SetConsoleCP(CP_UTF8);
    }
    if (killOnCloseJob) {
        // The handle is kept open for the life of the process on purpose:
        // closing it would end every process of the job.
        if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
            std::memset(&info, 0, sizeof(info));
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
            if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info)))
                AssignProcessToJobObject(job, GetCurrentProcess());
        }
    }
    if (!appUserModelId.empty())
        SetCurrentProcessExplicitAppUserModelID(appUserModelId.c_str());
    if (disableGhosting)
        DisableProcessWindowsGhosting();
}

void exitProcess(unsigned code)
{
    ExitProcess(code);
}

std::uint32_t tickCount()
{
    return GetTickCount();
}

bool lastInputTick(std::uint32_t &tick)
{
    LASTINPUTINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    if (!GetLastInputInfo(&info))
        return false;
    tick = info.dwTime;
    return true;
}

// ---- windows

namespace {
BOOL CALLBACK collectWindow(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<Handle> *>(param)->push_back(handle(window));
    return TRUE;
}
} // namespace

std::vector<Handle> topLevelWindows()
{
    std::vector<Handle> list;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&list));
    return list;
}

std::vector<Handle> descendants(Handle parent)
{
    std::vector<Handle> list;
    if (parent)
        EnumChildWindows(hwnd(parent), collectWindow, reinterpret_cast<LPARAM>(&list));
    return list;
}

bool isWindow(Handle window)
{
    return window && IsWindow(hwnd(window));
}

bool isWindowVisible(Handle window)
{
    return window && IsWindowVisible(hwnd(window));
}

bool isIconic(Handle window)
{
    return window && IsIconic(hwnd(window));
}

bool isZoomed(Handle window)
{
    return window && IsZoomed(hwnd(window));
}

bool isWindowEnabled(Handle window)
{
    return window && IsWindowEnabled(hwnd(window));
}

bool isChild(Handle parent, Handle window)
{
    return parent && window && IsChild(hwnd(parent), hwnd(window));
}

Handle getWindow(Handle window, std::uint32_t command)
{
    return window ? handle(GetWindow(hwnd(window), command)) : 0;
}

Handle getAncestor(Handle window, std::uint32_t flags)
{
    return window ? handle(GetAncestor(hwnd(window), flags)) : 0;
}

Handle getParent(Handle window)
{
    return window ? handle(GetParent(hwnd(window))) : 0;
}

Handle getLastActivePopup(Handle window)
{
    return window ? handle(GetLastActivePopup(hwnd(window))) : 0;
}

Handle getTopWindow()
{
    return handle(GetTopWindow(nullptr));
}

std::wstring className(Handle window, int maxChars)
{
    if (!window || maxChars <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(maxChars), L'\0');
    const int n = GetClassNameW(hwnd(window), buffer.data(), maxChars);
    return n > 0 ? std::wstring(buffer.data(), static_cast<std::size_t>(n)) : std::wstring();
}

std::wstring windowText(Handle window, int maxChars)
{
    if (!window || maxChars <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(maxChars), L'\0');
    const int n = GetWindowTextW(hwnd(window), buffer.data(), maxChars);
    return n > 0 ? std::wstring(buffer.data(), static_cast<std::size_t>(n)) : std::wstring();
}

int windowTextLength(Handle window)
{
    return window ? GetWindowTextLengthW(hwnd(window)) : 0;
}

ThreadProcess threadProcess(Handle window)
{
    ThreadProcess tp;
    if (!window)
        return tp;
    DWORD pid = 0;
    tp.tid = GetWindowThreadProcessId(hwnd(window), &pid);
    tp.pid = pid;
    return tp;
}

std::uint32_t windowLong(Handle window, int index)
{
    if (!window)
        return 0;
    return static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd(window), index));
}

bool windowRect(Handle window, Rect &rect)
{
    RECT r;
    if (!window || !GetWindowRect(hwnd(window), &r))
        return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

bool clientRect(Handle window, Rect &rect)
{
    RECT r;
    if (!window || !GetClientRect(hwnd(window), &r))
        return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

namespace {
// Calls looked up by name once: dwmapi.dll is not loaded by every process and
// GetDpiForWindow exists from Windows 10 1607 on. The function pointers cast
// through a plain function type, the form the compiler accepts for
// GetProcAddress results.
using GenericProc = void (*)();
using DwmGetWindowAttributeFn = HRESULT(WINAPI *)(HWND, DWORD, PVOID, DWORD);
using DwmSetWindowAttributeFn = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
using GetDpiForWindowFn = UINT(WINAPI *)(HWND);

struct LateCalls
{
    DwmGetWindowAttributeFn dwmGet = nullptr;
    DwmSetWindowAttributeFn dwmSet = nullptr;
    GetDpiForWindowFn dpiForWindow = nullptr;
};

template <typename Fn>
Fn lookUp(HMODULE module, const char *name)
{
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<GenericProc>(GetProcAddress(module, name)));
}

const LateCalls &lateCalls()
{
    static const LateCalls calls = [] {
        LateCalls c;
        const HMODULE dwm = LoadLibraryW(L"dwmapi.dll");  // kept loaded for the life of the process
        c.dwmGet = lookUp<DwmGetWindowAttributeFn>(dwm, "DwmGetWindowAttribute");
        c.dwmSet = lookUp<DwmSetWindowAttributeFn>(dwm, "DwmSetWindowAttribute");
        c.dpiForWindow = lookUp<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
        return c;
    }();
    return calls;
}
} // namespace

bool frameBounds(Handle window, Rect &rect)
{
    const auto get = lateCalls().dwmGet;
    RECT r;
    std::memset(&r, 0, sizeof(r));
    if (!window || !get || FAILED(get(hwnd(window), DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof(r))))
        return false;
    rect = detail::fromRect(r);
    return true;
}

bool isCloaked(Handle window, bool &cloaked)
{
    const auto get = lateCalls().dwmGet;
    DWORD value = 0;
    if (!window || !get || FAILED(get(hwnd(window), DWMWA_CLOAKED, &value, sizeof(value))))
        return false;
    cloaked = value != 0;
    return true;
}

bool normalRect(Handle window, Rect &rect)
{
    WINDOWPLACEMENT placement;
    std::memset(&placement, 0, sizeof(placement));
    placement.length = sizeof(placement);
    if (!window || !GetWindowPlacement(hwnd(window), &placement))
        return false;
    rect = detail::fromRect(placement.rcNormalPosition);
    return true;
}

int windowDpi(Handle window)
{
    const auto dpi = lateCalls().dpiForWindow;
    return window && dpi ? static_cast<int>(dpi(hwnd(window))) : 0;
}

bool clientToScreen(Handle window, Point &point)
{
    POINT p{point.x, point.y};
    if (!window || !ClientToScreen(hwnd(window), &p))
        return false;
    point = {p.x, p.y};
    return true;
}

bool screenToClient(Handle window, Point &point)
{
    POINT p{point.x, point.y};
    if (!window || !ScreenToClient(hwnd(window), &p))
        return false;
    point = {p.x, p.y};
    return true;
}

Handle windowFromPoint(Point screen)
{
    return handle(WindowFromPoint(POINT{screen.x, screen.y}));
}

Handle childFromPoint(Handle parent, Point client, std::uint32_t cwpFlags)
{
    return parent ? handle(ChildWindowFromPointEx(hwnd(parent), POINT{client.x, client.y}, cwpFlags)) : 0;
}

Handle foregroundWindow()
{
    return handle(GetForegroundWindow());
}

bool guiThreadInfo(std::uint32_t thread, GuiThreadInfo &info)
{
    GUITHREADINFO gti;
    std::memset(&gti, 0, sizeof(gti));
    gti.cbSize = sizeof(gti);
    if (!GetGUIThreadInfo(thread, &gti))
        return false;
    info.flags = gti.flags;
    info.active = handle(gti.hwndActive);
    info.focus = handle(gti.hwndFocus);
    info.capture = handle(gti.hwndCapture);
    info.menuOwner = handle(gti.hwndMenuOwner);
    info.moveSize = handle(gti.hwndMoveSize);
    info.caret = handle(gti.hwndCaret);
    info.caretRect = detail::fromRect(gti.rcCaret);
    return true;
}

Handle focusWindow()
{
    return handle(GetFocus());
}

namespace {

BOOL CALLBACK collectWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        auto *areas = reinterpret_cast<std::vector<Rect> *>(data);
        const Rect work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
        if (info.dwFlags & MONITORINFOF_PRIMARY)
            areas->insert(areas->begin(), work);
        else
            areas->push_back(work);
    }
    return TRUE;
}

} // namespace

ScreenMetrics screenMetrics()
{
    ScreenMetrics m;
    m.primary = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    m.virtualScreen = {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    EnumDisplayMonitors(nullptr, nullptr, collectWorkArea, reinterpret_cast<LPARAM>(&m.workAreas));
    return m;
}

Handle desktopWindow()
{
    return handle(GetDesktopWindow());
}

Handle shellWindow()
{
    return handle(GetShellWindow());
}

bool allowSetForegroundWindow(std::uint32_t pid)
{
    return AllowSetForegroundWindow(pid) != FALSE;
}

bool attachThreadInput(std::uint32_t from, std::uint32_t to, bool attach)
{
    return from && to && AttachThreadInput(from, to, attach ? TRUE : FALSE);
}

bool setForegroundWindow(Handle window)
{
    return window && SetForegroundWindow(hwnd(window));
}

bool bringWindowToTop(Handle window)
{
    return window && BringWindowToTop(hwnd(window));
}

bool showWindow(Handle window, int command)
{
    return window && ShowWindow(hwnd(window), command);
}

bool showWindowAsync(Handle window, int command)
{
    return window && ShowWindowAsync(hwnd(window), command);
}

Handle setActiveWindow(Handle window)
{
    return handle(SetActiveWindow(hwnd(window)));
}

Handle setFocus(Handle window)
{
    return handle(SetFocus(hwnd(window)));
}

bool setWindowPos(Handle window, Handle insertAfter, const Rect &rect, std::uint32_t swpFlags)
{
    if (!window)
        return false;
    return SetWindowPos(hwnd(window), hwnd(insertAfter), rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, swpFlags)
        != FALSE;
}

std::uint32_t setWindowLong(Handle window, int index, std::uint32_t value)
{
    if (!window)
        return 0;
    // Styles are 32-bit values: sign-extended as SetWindowLongW would pass them.
    const LONG_PTR wide = static_cast<LONG_PTR>(static_cast<LONG>(value));
    return static_cast<std::uint32_t>(SetWindowLongPtrW(hwnd(window), index, wide));
}

bool setDwmAttribute(Handle window, int attribute, int value)
{
    const auto set = lateCalls().dwmSet;
    const DWORD data = static_cast<DWORD>(value);
    return window && set && SUCCEEDED(set(hwnd(window), static_cast<DWORD>(attribute), &data, sizeof(data)));
}

Message decodeMessage(const void *msg)
{
    Message m;
    if (!msg)
        return m;
    const MSG *native = static_cast<const MSG *>(msg);
    m.hwnd = handle(native->hwnd);
    m.message = native->message;
    m.wParam = native->wParam;
    m.lParam = native->lParam;
    return m;
}

std::intptr_t defWindowProc(const Message &message)
{
    return DefWindowProcW(hwnd(message.hwnd), message.message, message.wParam, message.lParam);
}

} // namespace tivra::platform::win32core
