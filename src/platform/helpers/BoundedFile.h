#pragma once

// Reading a small file the program keeps for itself (a note, a record, a key)
// whole, within a bound, whatever was put in its place.
//
// The file is opened without waiting (a FIFO never holds the caller) and
// read only when the opened handle is a regular file: a symlink to a device,
// a FIFO, a socket or a folder is refused without a byte read. At most
// maxBytes + 1 bytes are read from the handle, so a file over the bound (or
// one that grows while it is read) is refused without being read whole.

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <optional>

namespace tivra::platform::helpers {

struct BoundedFile
{
    enum class Status {
        Read,        // bytes hold the whole file (inspect: it is one to read)
        Missing,     // nothing at the path (a dangling symlink included)
        Refused,     // not a regular file, over the bound, or unreadable: see error
    };
    Status status = Status::Refused;
    QByteArray bytes;
    QString error;         // Refused: why, for the log (Missing: the system's word)
    int systemError = 0;   // POSIX: the errno of a failed open or read, else 0 (Windows: always 0)

    bool ok() const { return status == Status::Read; }

    // noFollow: a symlink at the path itself is refused (a key file).
    static BoundedFile read(const QString &path, qint64 maxBytes, bool noFollow = false);
    // The same looks at the file without reading it (bytes stay empty): for
    // a file that another reader, which opens it by name, reads next.
    static BoundedFile inspect(const QString &path, qint64 maxBytes);

    // The rows of a small JSON list file read so: nothing, and why, when it
    // cannot be read, is no JSON list, or holds more than maxRows rows.
    // rowsName names the rows in why ("记录": "不是记录列表").
    static std::optional<QJsonArray> readJsonList(const QString &path, qint64 maxBytes, int maxRows,
                                                  const QString &rowsName, QString *why);

    // Renames what is at path (a file of any kind, a folder, or a symlink
    // itself, never what it points to) to "<path>.damaged-<time>" beside it,
    // never deleting it or anything already there: the new path, or empty
    // when it could not be renamed (or nothing is there).
    static QString setAside(const QString &path);

private:
    static BoundedFile open(const QString &path, qint64 maxBytes, bool noFollow, bool readBytes);
};

} // namespace tivra::platform::helpers
