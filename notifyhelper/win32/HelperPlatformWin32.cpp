#include "HelperPlatform.h"

#include "TextCodec.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

namespace sorvath {

namespace {

// One guard per logon session: a second user's helper on the same machine
// runs for that user instead of ending silently.
const wchar_t kInstanceMutex[] = L"Local\\Tivra_Sorvath";

HANDLE g_instanceMutex = nullptr;

std::wstring wide(const std::string &utf8)
{
    const std::u16string text = toWide(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const std::wstring &text)
{
    return toNarrow(std::u16string(text.begin(), text.end()));
}

std::wstring roamingAppData()
{
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"APPDATA", value.data(), size);
        value.resize(got);
        if (!value.empty())
            return value;
    }
    // No APPDATA in the environment: the user's own roaming folder, never
    // the temporary folder (other programs and users may read there).
    PWSTR folder = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder)
        result = folder;
    CoTaskMemFree(folder);
    return result;
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::size_t lastSeparator(const std::string &path)
{
    return path.find_last_of("\\/");
}

} // namespace

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

std::string defaultStateFilePath()
{
    const std::wstring appData = roamingAppData();
    if (appData.empty())
        return {};
    return narrow(appData + L"\\Calvenor\\tivra\\compat\\sorvath_state.json");
}

InstanceResult acquireInstance()
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
    if (!mutex)
        return InstanceResult::Failed;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceResult::AlreadyRunning;
    }
    g_instanceMutex = mutex;
    return InstanceResult::Acquired;
}

void releaseInstance()
{
    if (g_instanceMutex) {
        ReleaseMutex(g_instanceMutex);
        CloseHandle(g_instanceMutex);
        g_instanceMutex = nullptr;
    }
}

std::string parentFolder(const std::string &path)
{
    const std::size_t separator = lastSeparator(path);
    if (separator == std::string::npos)
        return {};
    // "C:\x" keeps "C:\"; "\x" keeps "\".
    if (separator == 0 || (separator == 2 && path[1] == ':'))
        return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

bool createPrivateFolders(const std::string &folder)
{
    const std::wstring path = wide(folder);
    if (isFolder(path))
        return true;
    const std::string parent = parentFolder(folder);
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent))
        return false;
    // The new folder inherits the access rules of the user's profile folder.
    return CreateDirectoryW(path.c_str(), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(path));
}

bool writeWholeFile(const std::string &path, const std::string &bytes)
{
    const std::wstring name = wide(path);
    // A stale file (or a link) under that name goes first; the new file is
    // created afresh and opened as itself, never through a reparse point.
    if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (!ok)
        DeleteFileW(name.c_str());
    return ok;
}

bool replaceFile(const std::string &from, const std::string &to)
{
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    // A reader that holds the file for a moment makes the first move fail;
    // the second try never deletes the previous file first, so a failed
    // replace leaves the previous state in place.
    return MoveFileExW(source.c_str(), target.c_str(), flags) || MoveFileExW(source.c_str(), target.c_str(), flags);
}

void removeFile(const std::string &path) { DeleteFileW(wide(path).c_str()); }

bool fileExists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace sorvath
