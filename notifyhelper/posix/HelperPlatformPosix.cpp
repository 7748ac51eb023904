#include "HelperPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvath {

namespace {

const char kCompatFolder[] = "/Calvenor/tivra/compat";
const char kStateFileName[] = "sorvath_state.json";
const char kLockFileName[] = "tivra-sorvath.lock";

int g_instanceFd = -1;

bool isAbsolute(const char *value) { return value && value[0] == '/'; }

std::string homeFolder(const char *homeValue)
{
    if (isAbsolute(homeValue))
        return homeValue;
    // No HOME: the password database still knows the user's home.
    if (const passwd *entry = getpwuid(getuid()); entry && isAbsolute(entry->pw_dir))
        return entry->pw_dir;
    return {};
}

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::string xdgDataHome(const char *xdgDataHomeValue, const char *homeValue)
{
    if (isAbsolute(xdgDataHomeValue))
        return stripTrailingSlashes(xdgDataHomeValue);
    const std::string home = homeFolder(homeValue);
    if (home.empty())
        return {};
    return stripTrailingSlashes(home) + "/.local/share";
}

std::string defaultStateFilePath()
{
    const std::string dataHome = xdgDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dataHome.empty())
        return {};
    return dataHome + kCompatFolder + "/" + kStateFileName;
}

std::string instanceLockPath(const char *runtimeDirValue, const std::string &dataHome)
{
    if (isAbsolute(runtimeDirValue))
        return stripTrailingSlashes(runtimeDirValue) + "/" + kLockFileName;
    if (dataHome.empty())
        return {};
    return dataHome + kCompatFolder + "/" + kLockFileName;
}

InstanceResult acquireInstance()
{
    const std::string dataHome = xdgDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    const std::string path = instanceLockPath(std::getenv("XDG_RUNTIME_DIR"), dataHome);
    if (path.empty())
        return InstanceResult::Failed;
    const std::string folder = parentFolder(path);
    if (!folder.empty() && !createPrivateFolders(folder))
        return InstanceResult::Failed;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceResult::Failed;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? InstanceResult::AlreadyRunning : InstanceResult::Failed;
    }
    g_instanceFd = fd;
    return InstanceResult::Acquired;
}

void releaseInstance()
{
    if (g_instanceFd >= 0) {
        flock(g_instanceFd, LOCK_UN);
        close(g_instanceFd);
        g_instanceFd = -1;
    }
}

std::string parentFolder(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool createPrivateFolders(const std::string &folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = parentFolder(folder);
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent))
        return false;
    if (mkdir(folder.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeWholeFile(const std::string &path, const std::string &bytes)
{
    // A stale file of an earlier run (or anything else under that name) is
    // removed first; the new one is created afresh, so the write never
    // follows a link or reaches a file someone else opened.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        unlink(path.c_str());
    return ok;
}

bool replaceFile(const std::string &from, const std::string &to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string &path) { unlink(path.c_str()); }

bool fileExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace sorvath
