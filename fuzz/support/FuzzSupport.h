#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: a private home folder, a quiet log, the Qt
// application object and a user's store to write into.
namespace fuzzsupport {

enum class App { Core, Gui };

// Once per process (later calls do nothing): HOME and the XDG folders in a
// fresh temporary folder, log output dropped unless TIVRA_FUZZ_LOG is set,
// and the application object of the given kind (Gui: offscreen platform).
void init(App app = App::Core);

// The user whose store the file-import targets open; the import account of
// the fuzz programs (support/FuzzImportAccount.cpp) is this user.
constexpr int kImportUserId = 706;

// Opens the database and the image folder of a user in the private home.
bool openUserStore(int userId);

// The start of one run of a file-import target: the Gui application and the
// import user's store (aborts when it cannot be opened), the image folder
// emptied every 256 runs (written pictures pile up otherwise) and the
// connections that earlier runs released gone from the registry.
void beginImportRun();

// Writes the input to a file of the private home named "input.<suffix>"
// (replaced on every call) and returns its path: for the readers that take
// a file name.
QString inputFile(const QByteArray &data, const QString &suffix);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut at NUL bytes into at most maxFields fields (the last one
// keeps any further NUL bytes). Corpus files keep one field per NUL.
QList<QByteArray> fields(const QByteArray &input, int maxFields);

} // namespace fuzzsupport
