#pragma once

// The Win32 calls behind the win32 backend, in plain C++17 on the Windows SDK:
// no Qt and no windows.h in this header, so the Qt adapter (Win32Platform.cpp)
// never sees the SDK's macros, and the core compiles with a cross compiler on
// any build machine. Handles travel as integers, text as std::wstring.

#include <cstdint>
#include <string>
#include <vector>

namespace tivra::platform::win32core {

using Handle = std::uintptr_t;  // HANDLE or HWND

// ---- process, instance, identity
std::uint32_t currentProcessId();
std::uint32_t currentThreadId();

enum class ImageQuery { FullImageName, ModuleFileName, ModuleBaseName };
struct TextResult
{
    std::wstring text;
    std::uint32_t error = 0;
};
TextResult processImage(std::uint32_t pid, ImageQuery query, int maxChars);
bool isProcessAlive(std::uint32_t pid);

struct ProcessEntry
{
    std::uint32_t pid = 0;
    std::wstring exeName;
};
std::vector<ProcessEntry> processList();

struct MutexResult
{
    Handle handle = 0;
    bool alreadyExisted = false;
    std::uint32_t error = 0;
};
MutexResult createNamedMutex(const std::wstring &name);  // initial owner, no security attributes
void closeHandle(Handle handle);

std::uint32_t registerWindowMessage(const std::wstring &name);
// SendMessageTimeoutW with SMTO_BLOCK | SMTO_ABORTIFHUNG and parameters 0, 0;
// the answer, or 0 when the call failed or timed out.
std::intptr_t sendMessageTimeout(Handle window, std::uint32_t message, std::uint32_t timeoutMs);

// Stages in the order of System::DiskStage: 0 none, 1 open volume, 2 extents,
// 3 open disk, 4 descriptor size, 5 descriptor, 6 no serial field, 7 empty serial.
struct DiskSerial
{
    std::string serialLatin1;
    int failedStage = 0;
    std::uint32_t error = 0;
    std::wstring path;
};
DiskSerial systemDiskSerial();  // the physical disk that holds volume C:

struct MachineGuid
{
    std::wstring text;
    bool opened = false;
    std::uint32_t status = 0;
    std::uint32_t type = 0;
};
MachineGuid machineGuid();

// DPAPI for the current user (CryptProtectData / CryptUnprotectData, no UI).
bool protectForUser(const std::vector<std::uint8_t> &plain, std::vector<std::uint8_t> &blob, std::uint32_t &error);
bool unprotectForUser(const std::vector<std::uint8_t> &blob, std::vector<std::uint8_t> &plain, std::uint32_t &error);

void prepareProcess(bool utf8Console, bool killOnCloseJob, const std::wstring &appUserModelId, bool disableGhosting);
[[noreturn]] void exitProcess(unsigned code);

// ---- windows
std::vector<Handle> topLevelWindows();  // EnumWindows order
bool isWindow(Handle window);
bool isWindowVisible(Handle window);
bool isIconic(Handle window);
bool isZoomed(Handle window);
bool isWindowEnabled(Handle window);
bool isChild(Handle parent, Handle window);
Handle getWindow(Handle window, std::uint32_t command);     // GW_*
Handle getAncestor(Handle window, std::uint32_t flags);     // GA_*
Handle getParent(Handle window);
Handle getLastActivePopup(Handle window);
Handle getTopWindow();
std::wstring className(Handle window, int maxChars);
std::wstring windowText(Handle window, int maxChars);
int windowTextLength(Handle window);
struct ThreadProcess
{
    std::uint32_t tid = 0;
    std::uint32_t pid = 0;
};
ThreadProcess threadProcess(Handle window);
std::uint32_t windowLong(Handle window, int index);  // GWL_STYLE / GWL_EXSTYLE
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool windowRect(Handle window, Rect &rect);
bool clientRect(Handle window, Rect &rect);
Handle foregroundWindow();
Handle desktopWindow();
Handle shellWindow();

// ---- control
bool allowSetForegroundWindow(std::uint32_t pid);
bool setForegroundWindow(Handle window);
bool bringWindowToTop(Handle window);
bool showWindow(Handle window, int command);
bool showWindowAsync(Handle window, int command);

} // namespace tivra::platform::win32core
