#include <QtGlobal>

#if !defined(Q_OS_WIN) // the Linux backend; Windows builds use win32/

#include "platform/linux/LinuxSystem.h"

#include "platform/Errors.h"
#include "platform/helpers/BoundedFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tivra::platform {

namespace {

quint32 win32ErrorFromErrno(int e)
{
    switch (e) {
    case 0:
        return err::Success;
    case ENOENT:
    case ENOTDIR:
        return err::FileNotFound;
    case EACCES:
    case EPERM:
        return err::AccessDenied;
    case ESRCH:
        return err::InvalidParameter;
    case ENAMETOOLONG:
        return err::InsufficientBuffer;
    default:
        return err::GenFailure;
    }
}

QByteArray readSmallFile(const QString &filePath, int *errorOut = nullptr)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (errorOut)
            *errorOut = f.error() == QFileDevice::PermissionsError ? EACCES : ENOENT;
        return {};
    }
    if (errorOut)
        *errorOut = 0;
    return f.read(1 << 20);
}

// A private folder (0700) below the runtime folder; empty when it cannot be made.
QString privateFolder(const QString &base)
{
    if (base.isEmpty())
        return {};
    const QString dir = base + QStringLiteral("/tivra");
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    return dir;
}

QString activationSocketPath(ProcessId pid)
{
    const QString folder = privateFolder(LinuxSystem::runtimeFolder());
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/activate-%1").arg(pid);
}

} // namespace

LinuxSystem::LinuxSystem(const QString &rootFolder)
    : m_root(rootFolder)
{
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

LinuxSystem::~LinuxSystem()
{
    onSessionEnd({});
    delete m_server;
}

void LinuxSystem::setWindowProcessResolver(std::function<ProcessId(WindowId)> resolver)
{
    m_resolver = std::move(resolver);
}

QString LinuxSystem::path(const QString &absolute) const
{
    if (m_root == QLatin1String("/"))
        return absolute;
    return m_root + absolute;
}

QString LinuxSystem::runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/tivra-runtime-%1").arg(::getuid());
    QDir().mkpath(dir);
    return dir;
}

QString LinuxSystem::secretKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Calvenor/keys/local-secret.key");
}

ProcessId LinuxSystem::currentProcessId()
{
    return static_cast<ProcessId>(::getpid());
}

ThreadId LinuxSystem::currentThreadId()
{
    return static_cast<ThreadId>(::syscall(SYS_gettid));
}

TextResult LinuxSystem::processImage(ProcessId pid, ImageQuery query, int maxChars)
{
    TextResult result;
    if (pid == 0) {
        result.error = err::InvalidParameter;
        return result;
    }
    const QByteArray link = QFile::encodeName(path(QStringLiteral("/proc/%1/exe").arg(pid)));
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (n < 0) {
        const int e = errno;
        result.error = e == ENOENT ? err::InvalidParameter : win32ErrorFromErrno(e);
        return result;
    }
    buffer.truncate(static_cast<int>(n));
    QString text = QFile::decodeName(buffer);
    const QString deleted = QStringLiteral(" (deleted)");
    if (text.endsWith(deleted))
        text.chop(deleted.size());
    if (query == ImageQuery::ModuleBaseName)
        text = QFileInfo(text).fileName();
    if (maxChars <= 0 || text.size() > maxChars - 1) {
        result.error = err::InsufficientBuffer;
        return result;
    }
    result.text = text;
    return result;
}

bool LinuxSystem::isProcessAlive(ProcessId pid)
{
    if (pid == 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QList<System::ProcessEntry> LinuxSystem::processList()
{
    QList<ProcessEntry> list;
    QDir proc(path(QStringLiteral("/proc")));
    QList<ProcessId> pids;
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const uint pid = entry.toUInt(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (ProcessId pid : pids) {
        TextResult image = processImage(pid, ImageQuery::ModuleBaseName, 4096);
        QString name = image.text;
        if (!image.ok())
            name = QString::fromUtf8(readSmallFile(path(QStringLiteral("/proc/%1/comm").arg(pid)))).trimmed();
        if (!name.isEmpty())
            list.append({pid, name});
    }
    return list;
}

System::MutexResult LinuxSystem::createNamedMutex(const QString &name)
{
    MutexResult result;
    const QString folder = privateFolder(runtimeFolder());
    if (folder.isEmpty()) {
        result.error = err::AccessDenied;
        return result;
    }
    const QString lockPath = folder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".lock");
    const QByteArray native = QFile::encodeName(lockPath);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = win32ErrorFromErrno(errno);
        return result;
    }
    result.handle = static_cast<quintptr>(fd) + 1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Ours: record the owner, so a second start can reach it without windows.
        const QByteArray content = QByteArray::number(::getpid()) + '\n' + name.toUtf8() + '\n';
        if (::ftruncate(fd, 0) == 0) {
            ssize_t written = ::pwrite(fd, content.constData(), static_cast<size_t>(content.size()), 0);
            Q_UNUSED(written);
        }
        return result;
    }
    if (errno != EWOULDBLOCK) {
        result.error = win32ErrorFromErrno(errno);
        ::close(fd);
        result.handle = 0;
        return result;
    }
    result.alreadyExisted = true;
    result.error = err::AlreadyExists;
    char buffer[64] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
    if (n > 0) {
        const QByteArray firstLine = QByteArray(buffer, static_cast<int>(n)).split('\n').value(0);
        bool ok = false;
        const uint owner = firstLine.toUInt(&ok);
        if (ok)
            result.owner = owner;
    }
    return result;
}

void LinuxSystem::closeHandle(quintptr handle)
{
    if (handle == 0)
        return;
    ::close(static_cast<int>(handle - 1));
}

quint32 LinuxSystem::registeredMessage(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_messages.constFind(name);
    if (it != m_messages.constEnd())
        return it.value();
    const quint32 id = 0xC000u + static_cast<quint32>(m_messages.size());
    m_messages.insert(name, id);
    return id;
}

qintptr LinuxSystem::sendActivation(WindowId target, quint32 message, int timeoutMs)
{
    if (target == 0 || !m_resolver)
        return 0;
    const ProcessId pid = m_resolver(target);
    return sendProcessActivation(pid, message, timeoutMs);
}

qintptr LinuxSystem::sendProcessActivation(ProcessId target, quint32 message, int timeoutMs)
{
    if (target == 0 || target == currentProcessId())
        return 0;
    const QString socketPath = activationSocketPath(target);
    if (socketPath.isEmpty())
        return 0;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    QElapsedTimer elapsed;
    elapsed.start();
    const int timeout = qMax(1, timeoutMs);
    if (!socket.waitForConnected(timeout))
        return 0;
    socket.write(QByteArrayLiteral("activate ") + QByteArray::number(message) + '\n');
    if (!socket.waitForBytesWritten(qMax(1, timeout - static_cast<int>(elapsed.elapsed()))))
        return 0;
    QByteArray answer;
    while (!answer.contains('\n')) {
        const int left = timeout - static_cast<int>(elapsed.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            break;
        answer += socket.readAll();
        if (answer.size() > 64)
            break;
    }
    if (!answer.contains('\n'))
        return 0;
    bool ok = false;
    const qlonglong value = answer.left(answer.indexOf('\n')).trimmed().toLongLong(&ok);
    return ok ? static_cast<qintptr>(value) : 0;
}

Status LinuxSystem::serveActivation(std::function<qintptr()> handler)
{
    m_activationHandler = std::move(handler);
    if (!m_activationHandler) {
        delete m_server;
        m_server = nullptr;
        return Status::success();
    }
    if (m_server && m_server->isListening())
        return Status::success();
    const QString socketPath = activationSocketPath(currentProcessId());
    if (socketPath.isEmpty())
        return Status::failure(err::AccessDenied);
    delete m_server;
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);  // left over by a process with our pid that died
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        return Status::failure(err::AccessDenied);
    }
    QLocalServer *server = m_server;
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->property("answered").toBool())
                    return;
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 256)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(256).trimmed();
                socket->setProperty("answered", true);
                qintptr answer = 0;
                if (line.startsWith("activate") && m_activationHandler)
                    answer = m_activationHandler();
                socket->write(QByteArray::number(static_cast<qlonglong>(answer)) + '\n');
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
    return Status::success();
}

System::DiskSerial LinuxSystem::systemDiskSerial()
{
    DiskSerial result;
    // 1. The device that holds "/".
    const QString mountinfo = path(QStringLiteral("/proc/self/mountinfo"));
    int e = 0;
    const QByteArray mounts = readSmallFile(mountinfo, &e);
    QByteArray majorMinor;
    for (const QByteArray &line : mounts.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == "/")
            majorMinor = fields.at(2);
    }
    if (majorMinor.isEmpty() || !majorMinor.contains(':')) {
        result.failedAt = DiskStage::OpenVolume;
        result.error = e ? win32ErrorFromErrno(e) : err::FileNotFound;
        result.path = QStringLiteral("/");
        return result;
    }
    // 2. Its whole disk in sysfs (a partition's folder sits inside its disk's).
    const QString devLink = path(QStringLiteral("/sys/dev/block/") + QString::fromLatin1(majorMinor));
    QString deviceDir = QFileInfo(devLink).canonicalFilePath();
    if (deviceDir.isEmpty()) {
        result.failedAt = DiskStage::Extents;
        result.error = err::FileNotFound;
        return result;
    }
    if (QFileInfo::exists(deviceDir + QStringLiteral("/partition")))
        deviceDir = QFileInfo(deviceDir).absolutePath();
    const QString diskName = QFileInfo(deviceDir).fileName();
    result.path = QStringLiteral("/dev/") + diskName;
    // 3. The disk's own device number.
    const QByteArray diskDev = readSmallFile(deviceDir + QStringLiteral("/dev"), &e).trimmed();
    if (diskDev.isEmpty() || !diskDev.contains(':')) {
        result.failedAt = DiskStage::OpenDisk;
        result.error = e ? win32ErrorFromErrno(e) : err::FileNotFound;
        return result;
    }
    // 4. The serial: udev's record of the disk, else the device's own attribute.
    int udevError = 0;
    const QByteArray udev = readSmallFile(path(QStringLiteral("/run/udev/data/b") + QString::fromLatin1(diskDev)), &udevError);
    bool haveField = false;
    QString serial;
    for (const QByteArray &line : udev.split('\n')) {
        if (line.startsWith("E:ID_SERIAL_SHORT=")) {
            haveField = true;
            serial = QString::fromLatin1(line.mid(18));
            break;
        }
    }
    int attrError = 0;
    if (!haveField) {
        const QByteArray attr = readSmallFile(deviceDir + QStringLiteral("/device/serial"), &attrError);
        if (attrError == 0) {
            haveField = true;
            serial = QString::fromLatin1(attr);
        }
    }
    if (!haveField) {
        if (udevError != 0) {
            result.failedAt = DiskStage::Descriptor;
            result.error = win32ErrorFromErrno(udevError);
        } else {
            result.failedAt = DiskStage::NoSerialField;
        }
        return result;
    }
    const int nul = serial.indexOf(QChar(u'\0'));
    if (nul >= 0)
        serial.truncate(nul);
    serial = serial.trimmed();
    if (serial.isEmpty()) {
        result.failedAt = DiskStage::EmptySerial;
        return result;
    }
    result.serial = serial;
    return result;
}

System::MachineGuid LinuxSystem::machineGuid()
{
    MachineGuid result;
    int e = 0;
    const QByteArray raw = readSmallFile(path(QStringLiteral("/etc/machine-id")), &e);
    if (e != 0) {
        result.status = win32ErrorFromErrno(e);
        return result;
    }
    result.opened = true;
    result.type = 1;  // REG_SZ
    const QString text = QString::fromLatin1(raw.split('\n').value(0)).trimmed();
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (hex32.match(text).hasMatch()) {
        result.text = text.left(8) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') + text.mid(12, 4)
            + QLatin1Char('-') + text.mid(16, 4) + QLatin1Char('-') + text.mid(20);
    } else {
        result.text = text;
    }
    return result;
}

System::SecretKey LinuxSystem::localSecretKey(bool create)
{
    SecretKey result;
    const QString keyPath = secretKeyPath();
    const QByteArray native = QFile::encodeName(keyPath);
    // Why the file at the key's place is no key; empty when it is one, or
    // when nothing is there.
    QString unusable;
    auto readKey = [&]() -> bool {
        // A regular file of 32 bytes, never a symlink; a FIFO or a device in
        // its place is a damaged key, refused without waiting or reading.
        const helpers::BoundedFile file = helpers::BoundedFile::read(keyPath, 32, true);
        unusable.clear();
        if (file.status == helpers::BoundedFile::Status::Missing) {
            result.error = win32ErrorFromErrno(file.systemError);
            return false;
        }
        if (!file.ok() || file.bytes.size() != 32) {
            unusable = file.ok() ? QStringLiteral("%1 字节，不是 32 字节").arg(file.bytes.size()) : file.error;
            result.error = file.systemError && file.systemError != ELOOP ? win32ErrorFromErrno(file.systemError)
                                                                          : err::InvalidParameter;
            return false;
        }
        result.key = file.bytes;
        result.error = 0;
        return true;
    };
    if (readKey() || !create)
        return result;
    if (result.error != err::FileNotFound && result.error != err::InvalidParameter)
        return result;

    // Create: a new random key, written to a private temporary file and linked
    // into place only when no other process got there first.
    const QString folder = QFileInfo(keyPath).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (!unusable.isEmpty()) {
        // What stands in the key's place (a damaged key, a folder, a symlink,
        // which is moved itself and never followed) is kept beside it; what
        // it protected cannot be read any more either way.
        const QString aside = helpers::BoundedFile::setAside(keyPath);
        if (aside.isEmpty()) {
            qWarning().noquote() << "LinuxSystem: 本机密钥文件无法使用:" << keyPath << unusable << "；也无法将其移到一旁";
            return result;
        }
        qWarning().noquote() << "LinuxSystem: 本机密钥文件无法使用:" << keyPath << unusable << "；已移到" << aside
                             << "，改用新密钥";
    }
    QByteArray key(32, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    const QByteArray tmp = native + ".tmp" + QByteArray::number(::getpid());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result.error = win32ErrorFromErrno(errno);
        return result;
    }
    const bool written = ::write(fd, key.constData(), 32) == 32 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.constData());
        result.error = err::GenFailure;
        return result;
    }
    const bool placed = ::link(tmp.constData(), native.constData()) == 0;  // fails when another process won
    ::unlink(tmp.constData());
    if (!readKey())
        return result;
    result.created = placed;
    return result;
}

void LinuxSystem::prepareProcess(const ProcessSetup &)
{
    // Console code pages, job objects and shell identities are Windows matters.
}

// SIGTERM and SIGHUP (the desktop session ending, a service manager stopping
// the program) arrive through a self-pipe, so the handler runs on the GUI
// thread like any event; the session manager's commit request does too.
namespace {
int g_sessionEndPipe[2] = {-1, -1};

void sessionEndSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_sessionEndPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

class LinuxSystem::SessionEndWatch
{
public:
    explicit SessionEndWatch(std::function<void()> *handler)
    {
        if (g_sessionEndPipe[0] < 0 && ::pipe2(g_sessionEndPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = new QSocketNotifier(g_sessionEndPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [handler] {
            char buffer[16];
            while (::read(g_sessionEndPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (*handler)
                (*handler)();
        });
        struct sigaction action {};
        action.sa_handler = sessionEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            m_commit = QObject::connect(app, &QGuiApplication::commitDataRequest, [handler](QSessionManager &) {
                if (*handler)
                    (*handler)();
            });
        }
    }
    ~SessionEndWatch()
    {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        QObject::disconnect(m_commit);
        delete m_notifier;
    }

private:
    QSocketNotifier *m_notifier = nullptr;
    QMetaObject::Connection m_commit;
};

void LinuxSystem::onSessionEnd(std::function<void()> handler)
{
    m_sessionEndHandler = std::move(handler);
    if (!m_sessionEndHandler) {
        delete m_sessionEndWatch;
        m_sessionEndWatch = nullptr;
        return;
    }
    if (!m_sessionEndWatch)
        m_sessionEndWatch = new SessionEndWatch(&m_sessionEndHandler);
}

void LinuxSystem::quickExit(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace tivra::platform

#endif // !Q_OS_WIN
