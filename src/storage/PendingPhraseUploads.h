#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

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

// deletedCloudId of a phrase deleted here whose create the cloud never
// answered: the cloud may have made it, under clientRequestId and content.
constexpr int kUnconfirmedCreate = -1;

struct Entry
{
    int phraseId = -1;
    QString clientRequestId;   // of a new phrase: the id its create went out with
    int deletedCloudId = 0;    // a delete: the cloud id of the phrase removed here (or kUnconfirmedCreate)
    QString content;           // a delete of an unconfirmed create: the text the create carried
};

// A first mark keeps its request id when the phrase is changed again.
bool record(QSqlDatabase db, int phraseId, const QString &clientRequestId = QString());
// The phrase was deleted here; the cloud still has it under cloudId.
bool recordDelete(QSqlDatabase db, int phraseId, int cloudId);
// The phrase was deleted here before the cloud answered its create: the
// cloud may hold it, made under clientRequestId with this content.
bool recordUnconfirmedDelete(QSqlDatabase db, int phraseId, const QString &clientRequestId, const QString &content);
// The texts of the unconfirmed creates deleted here (no download brings them back).
QStringList unconfirmedDeletedContents(QSqlDatabase db);
// The mark of phraseId into *entry; false when it has none.
bool find(QSqlDatabase db, int phraseId, Entry *entry);
// Writes a mark back as it was (an undone change puts back the mark before it).
bool restore(QSqlDatabase db, const Entry &entry);
// The cloud ids of phrases deleted here that the cloud has not let go yet.
QList<int> deletedCloudIds(QSqlDatabase db);
bool clear(QSqlDatabase db, int phraseId);
QList<Entry> entries(QSqlDatabase db);
QList<int> ids(QSqlDatabase db);
bool isPending(QSqlDatabase db, int phraseId);

} // namespace PendingPhraseUploads
