// The notification helper's Windows platform file under Wine: the
// single-instance mutex, the default state file and the state file's write
// and replace.

#include "Checks.h"

#include "HelperPlatform.h"
#include "StateFile.h"

#include <fstream>
#include <sstream>
#include <string>

using namespace wineharness;

namespace {

std::string readAll(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::wstring temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

} // namespace

void sorvathPlatform()
{
    using namespace sorvath;
    check("sorvath: the first instance takes the mutex", acquireInstance() == InstanceResult::Acquired);
    check("sorvath: a second one finds it taken", acquireInstance() == InstanceResult::AlreadyRunning);
    releaseInstance();
    check("sorvath: free again once released", acquireInstance() == InstanceResult::Acquired);
    releaseInstance();

    SetEnvironmentVariableW(L"APPDATA", L"C:\\users\\数据");
    check("sorvath: default state file under APPDATA",
          defaultStateFilePath() == "C:\\users\\数据\\Calvenor\\tivra\\compat\\sorvath_state.json", defaultStateFilePath());
    check("sorvath: folder parts", parentFolder("C:\\a\\s.json") == "C:\\a" && parentFolder("C:\\s.json") == "C:\\"
                                       && parentFolder("s.json").empty());

    const std::wstring base = temporaryFolder() + L"sorvath-wine-" + std::to_wstring(GetCurrentProcessId());
    const std::string folder = utf8(base) + "\\状态\\b";
    const std::string target = folder + "\\s.json";
    const std::wstring wideTarget = base + L"\\状态\\b\\s.json";
    NotificationSnapshot snapshot;
    snapshot.qq.text = u"张三 你好";
    check("sorvath: written, folders created", writeStateFile(target, snapshot));
    check("sorvath: the file holds the text", readAll(wideTarget) == stateFileText(snapshot));
    check("sorvath: no temporary file left",
          GetFileAttributesW((wideTarget + L".tmp").c_str()) == INVALID_FILE_ATTRIBUTES);

    // A reader holds the file open without sharing deletion: the replace
    // fails, and the previous file stays whole.
    HANDLE reader = CreateFileW(wideTarget.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    NotificationSnapshot newer = snapshot;
    newer.qq.text = u"newer";
    check("sorvath: a held file cannot be replaced", reader != INVALID_HANDLE_VALUE && !writeStateFile(target, newer));
    CloseHandle(reader);
    check("sorvath: the held file keeps its text", readAll(wideTarget) == stateFileText(snapshot));
    check("sorvath: no temporary file left after a failed replace",
          GetFileAttributesW((wideTarget + L".tmp").c_str()) == INVALID_FILE_ATTRIBUTES);
    check("sorvath: replaced once free", writeStateFile(target, newer) && readAll(wideTarget) == stateFileText(newer));

    DeleteFileW(wideTarget.c_str());
    RemoveDirectoryW((base + L"\\状态\\b").c_str());
    RemoveDirectoryW((base + L"\\状态").c_str());
    RemoveDirectoryW(base.c_str());
}
