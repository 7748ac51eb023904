#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Frequent-phrase saves (new phrases and changed texts) and deletes written
// in the local store that the cloud has not confirmed yet. The mark is written in the
// same transaction as the phrase, and goes when the cloud has the phrase or
// the change was undone; a sync sends what is still marked before it takes
// anything from the cloud, and no download overwrites a marked phrase.
//
// One row per phrase in "pending_phrase_uploads". Every function works on
// the connection it is given.
namespace PendingPhraseUploads {

// The mark of a phrase order the cloud has not taken yet (no phrase has id 0).
constexpr int kOrderMark = 0;

struct Entry
{
    int phraseId = -1;
    QString clientRequestId;   // of a new phrase: the id its create went out with
    int deletedCloudId = 0;    // a delete: the cloud id of the phrase removed here
};

// A first mark keeps its request id when the phrase is changed again.
bool record(QSqlDatabase db, int phraseId, const QString &clientRequestId = QString());
// The phrase was deleted here; the cloud still has it under cloudId.
bool recordDelete(QSqlDatabase db, int phraseId, int cloudId);
// The cloud ids of phrases deleted here that the cloud has not let go yet.
QList<int> deletedCloudIds(QSqlDatabase db);
bool clear(QSqlDatabase db, int phraseId);
QList<Entry> entries(QSqlDatabase db);
QList<int> ids(QSqlDatabase db);
bool isPending(QSqlDatabase db, int phraseId);

} // namespace PendingPhraseUploads
