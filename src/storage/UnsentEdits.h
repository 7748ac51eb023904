#pragma once

#include <QSqlDatabase>
#include <QString>

// The edits of a store that the cloud has not taken yet (the marked scripts
// and phrases, see PendingScriptUploads and PendingPhraseUploads), carried
// from a store that was set aside as damaged into the new store that
// replaces it. The new store receives each marked script with its category
// and group, every phrase when any phrase is marked, and the marks
// themselves, all in one transaction. The next download keeps them as it
// keeps any marked edit, and the next sync sends them.
namespace UnsentEdits {

struct CarryResult
{
    bool read = false;  // the old store could be read: what it held was carried
    int edits = 0;      // marks carried (scripts and phrases)
};

// Opens the file at fromPath read-only (it is never changed) and carries its
// unsent edits into `to`. Nothing is written when the old store cannot be
// read whole.
CarryResult carry(const QString &fromPath, QSqlDatabase to);

// Rows of scripts and categories that are there only because they carry
// unsent edits do not make a library: a store holding nothing else still
// needs its first download.
bool holdsMoreThanUnsentEdits(QSqlDatabase db);

} // namespace UnsentEdits
