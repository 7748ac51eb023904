#include "support/FuzzSupport.h"

#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzzsupport {

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void setEnv(const char *name, const QString &value)
{
    qputenv(name, QFile::encodeName(value));
}

} // namespace

void init(App app)
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // The folder goes when the process ends normally; a crashed run leaves it
    // in the temporary folder for a look.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tivra-fuzz-XXXXXX"));
    const QString root = home.path();
    for (const char *sub : {".config", ".local/share", ".cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    if (qEnvironmentVariableIsEmpty("TIVRA_FUZZ_LOG"))
        qInstallMessageHandler(quietHandler);

    static int argc = 1;
    static char name[] = "tivra-fuzz";
    static char *argv[] = {name, nullptr};
    if (app == App::Gui)
        new QGuiApplication(argc, argv);
    else
        new QCoreApplication(argc, argv);
}

bool openUserStore(int userId)
{
    if (!DatabaseManager::instance()->initialize(userId))
        return false;
    ImageFileManager::instance()->setCurrentUser(userId, QString());
    return ImageFileManager::instance()->ensureImageDirectoryExists();
}

void beginImportRun()
{
    init(App::Gui);
    static const bool store = openUserStore(kImportUserId);
    if (!store)
        abort();
    static int runs = 0;
    if (++runs % 256 == 0) {
        QDir(ImageFileManager::instance()->getImageDirectory()).removeRecursively();
        ImageFileManager::instance()->ensureImageDirectoryExists();
    }
    QCoreApplication::processEvents();
}

QString inputFile(const QByteArray &data, const QString &suffix)
{
    const QString path = QDir::homePath() + QStringLiteral("/input.") + suffix;
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        abort();
    return path;
}

QList<QByteArray> fields(const QByteArray &input, int maxFields)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    while (out.size() + 1 < maxFields) {
        const qsizetype nul = input.indexOf('\0', start);
        if (nul < 0)
            break;
        out.append(input.mid(start, nul - start));
        start = nul + 1;
    }
    out.append(input.mid(start));
    while (out.size() < maxFields)
        out.append(QByteArray());
    return out;
}

} // namespace fuzzsupport
