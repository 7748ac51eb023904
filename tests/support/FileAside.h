#pragma once

// What the program set aside beside a file it could not use: entries named
// "<name>.damaged-*" in the same folder, of any kind (a folder, a FIFO, a
// symlink included).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace tivra::test {

inline QStringList asidesOf(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Removes what is at path and every entry set aside beside it (a symlink
// itself, never what it points to).
inline void removeWithAsides(const QString &path)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    QStringList entries = asidesOf(path);
    entries << QFileInfo(path).fileName();
    for (const QString &entry : std::as_const(entries)) {
        const QString p = folder.filePath(entry);
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
}

} // namespace tivra::test
