#include "TestEnvironment.h"
#include "TestChildProcess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cstdlib>
#include <memory>

namespace tivra::test {

namespace {
std::unique_ptr<QTemporaryDir> &homeDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setEnv(const char *name, const QString &value)
{
    qputenv(name, QFile::encodeName(value));
}
} // namespace

void prepareIsolatedEnvironment(const char *testName)
{
    QString home = childHome();
    if (home.isEmpty()) {
        auto &dir = homeDir();
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tivra-test-%1-XXXXXX")
                                                  .arg(QString::fromLatin1(testName)));
        dir->setAutoRemove(qEnvironmentVariableIsEmpty("TIVRA_KEEP_TEST_HOME"));
        home = dir->path();
    }
    const QStringList subdirs = {QStringLiteral(".config"), QStringLiteral(".local/share"),
                                 QStringLiteral(".cache"), QStringLiteral("runtime")};
    for (const QString &sub : subdirs)
        QDir(home).mkpath(sub);
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep test output readable: no font-database chatter from the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
}

QString isolatedHome()
{
    auto &dir = homeDir();
    return dir ? dir->path() : childHome();
}

QString childHome()
{
    return qEnvironmentVariable(kChildHomeVariable);
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildHomeVariable), isolatedHome());
    return env;
}

namespace {
// Whether a thread of the global pool (Qt names its system threads so) is
// still in the process.
bool poolThreadPresent()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name.startsWith("Thread (pooled") || name.startsWith("QThreadPool"))
            return true;
    }
    return false;
}
} // namespace

void endPoolThreads()
{
    QThreadPool::globalInstance()->waitForDone(10000);
    if (!QTest::qWaitFor([] { return !poolThreadPresent(); }, 5000))
        qWarning("A thread of the global pool outlived the tests");
}

} // namespace tivra::test
