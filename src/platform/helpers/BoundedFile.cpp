#include "platform/helpers/BoundedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tivra::platform::helpers {

namespace {

BoundedFile refused(const QString &why, int systemError = 0)
{
    BoundedFile f;
    f.status = BoundedFile::Status::Refused;
    f.error = why;
    f.systemError = systemError;
    return f;
}

QString overBound(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("%1 字节，超过上限 %2").arg(size).arg(maxBytes);
}

#ifndef Q_OS_WIN
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("文件夹");
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("字符设备");
    if (S_ISBLK(mode))
        return QStringLiteral("块设备");
    if (S_ISSOCK(mode))
        return QStringLiteral("套接字");
    return QStringLiteral("未知类型");
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

} // namespace

BoundedFile BoundedFile::read(const QString &path, qint64 maxBytes, bool noFollow)
{
    return open(path, maxBytes, noFollow, true);
}

BoundedFile BoundedFile::inspect(const QString &path, qint64 maxBytes)
{
    return open(path, maxBytes, false, false);
}

BoundedFile BoundedFile::open(const QString &path, qint64 maxBytes, bool noFollow, bool readBytes)
{
    if (path.isEmpty())
        return refused(QStringLiteral("没有路径"));
#ifndef Q_OS_WIN
    const QByteArray native = QFile::encodeName(path);
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            BoundedFile f;
            f.status = Status::Missing;
            f.error = systemText(error);
            f.systemError = error;
            return f;
        }
        if (noFollow && error == ELOOP)
            return refused(QStringLiteral("是符号链接"), error);
        return refused(QStringLiteral("无法打开: %1").arg(systemText(error)), error);
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        return refused(QStringLiteral("无法查看: %1").arg(systemText(error)), error);
    }
    if (!S_ISREG(st.st_mode))
        return refused(QStringLiteral("不是普通文件（%1）").arg(kindOf(st.st_mode)));
    if (st.st_size > maxBytes)
        return refused(overBound(st.st_size, maxBytes));
    if (!readBytes) {
        BoundedFile f;
        f.status = Status::Read;
        return f;
    }

    // Read up to one byte past the bound: a file that grew meanwhile shows it.
    const qint64 limit = maxBytes + 1;
    BoundedFile f;
    QByteArray &out = f.bytes;
    out.resize(qsizetype(qMin<qint64>(qint64(st.st_size) + 1, limit)));
    qint64 total = 0;
    while (total < limit) {
        if (total == out.size())
            out.resize(qsizetype(qMin<qint64>(total * 2, limit)));
        const ssize_t n = ::read(fd, out.data() + total, size_t(out.size() - total));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            return refused(QStringLiteral("读取失败: %1").arg(systemText(error)), error);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxBytes)
        return refused(QStringLiteral("超过上限 %1 字节").arg(maxBytes));
    out.truncate(qsizetype(total));
    f.status = Status::Read;
    return f;
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        BoundedFile f;
        f.status = Status::Missing;
        return f;
    }
    if (noFollow && info.isSymLink())
        return refused(QStringLiteral("是符号链接"));
    if (info.isDir())
        return refused(QStringLiteral("不是普通文件（文件夹）"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("无法打开: %1").arg(file.errorString()));
    // The handle's own type: a pipe or a device reads as sequential.
    if (file.isSequential())
        return refused(QStringLiteral("不是普通文件"));
    if (file.size() > maxBytes)
        return refused(overBound(file.size(), maxBytes));
    BoundedFile f;
    if (!readBytes) {
        f.status = Status::Read;
        return f;
    }
    f.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(QStringLiteral("读取失败: %1").arg(file.errorString()));
    if (f.bytes.size() > maxBytes)
        return refused(QStringLiteral("超过上限 %1 字节").arg(maxBytes));
    f.status = Status::Read;
    return f;
#endif
}

std::optional<QJsonArray> BoundedFile::readJsonList(const QString &path, qint64 maxBytes, int maxRows,
                                                   const QString &rowsName, QString *why)
{
    const BoundedFile file = read(path, maxBytes);
    if (!file.ok()) {
        *why = file.error;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("不是 JSON: %1（位置 %2）").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    if (!document.isArray()) {
        *why = QStringLiteral("不是%1列表").arg(rowsName);
        return std::nullopt;
    }
    const QJsonArray rows = document.array();
    if (rows.size() > maxRows) {
        *why = QStringLiteral("%1 条%2，超过上限 %3").arg(rows.size()).arg(rowsName).arg(maxRows);
        return std::nullopt;
    }
    return rows;
}

namespace {

// Whether anything is at path, a dangling symlink included.
bool occupied(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
#else
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
#endif
}

} // namespace

QString BoundedFile::setAside(const QString &path)
{
    if (path.isEmpty() || !occupied(path))
        return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; occupied(target); ++n)
        target = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
#ifndef Q_OS_WIN
    // rename() moves the entry itself: a symlink is not followed, a folder
    // moves whole.
    return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0 ? target
                                                                                                         : QString();
#else
    return QDir().rename(path, target) ? target : QString();
#endif
}

} // namespace tivra::platform::helpers
