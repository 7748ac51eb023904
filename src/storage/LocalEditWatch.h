#pragma once

#include <QSet>
#include <QSqlDatabase>

// The library rows that the cloud knows (by cloud id) and that were written
// on a connection since a watch began there: a change set that the cloud
// made before such a write holds an older copy of the row, which must not be
// written over it.
//
// Temporary triggers on the watched connection record every insert, update
// and delete of scripts, categories, category groups and frequent phrases,
// whatever code wrote it (the library's writes go through the program's main
// connection). The watch lives as long as the connection or until end().
namespace LocalEditWatch {

// Cloud ids of the rows written, per table.
struct Edits
{
    QSet<int> scripts;
    QSet<int> categories;
    QSet<int> groups;
    QSet<int> phrases;
    bool isEmpty() const
    {
        return scripts.isEmpty() && categories.isEmpty() && groups.isEmpty() && phrases.isEmpty();
    }
    void unite(const Edits &other);
};

// Starts recording, from nothing. False when the connection refused.
bool begin(QSqlDatabase db);
// Adds what was recorded since begin() or the last take() to *edits and
// forgets it. From then until endOwnWrites() the connection's writes are the
// caller's own and are not recorded; call both inside one transaction.
// False (and nothing added) when the record cannot be read.
bool take(QSqlDatabase db, Edits *edits);
bool endOwnWrites(QSqlDatabase db);
// Stops recording and drops what was recorded.
void end(QSqlDatabase db);

} // namespace LocalEditWatch
