#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Frequent-phrase saves (new phrases and changed texts) written in the local
// store that the cloud has not confirmed yet. The mark is written in the
// same transaction as the phrase, and goes when the cloud has the phrase or
// the change was undone; a sync sends what is still marked before it takes
// anything from the cloud, and no download overwrites a marked phrase.
//
// One row per phrase in "pending_phrase_uploads". Every function works on
// the connection it is given.
namespace PendingPhraseUploads {

struct Entry
{
    int phraseId = -1;
    QString clientRequestId;   // of a new phrase: the id its create went out with
};

// A first mark keeps its request id when the phrase is changed again.
bool record(QSqlDatabase db, int phraseId, const QString &clientRequestId = QString());
bool clear(QSqlDatabase db, int phraseId);
QList<Entry> entries(QSqlDatabase db);
QList<int> ids(QSqlDatabase db);
bool isPending(QSqlDatabase db, int phraseId);

} // namespace PendingPhraseUploads
