#pragma once

// Finds the scripts whose customer phrasings (match_keywords) match a message
// a customer wrote: every ordinary script with phrasings, of one category or
// of all, is scored by the intent matcher; those above 71 % come back, best
// first (score, then fewer phrasings, then sort order, then id).
//
// Callers run on worker threads, each with a connection of its own thread.
// The rows scored are kept between retrievals (RetrievalCandidates.h) and
// read again only for the categories the store says were written since.
// Constructing the first processor queues the matcher's one-time warm-up.

#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class DatabaseManager;

class ScriptRetrievalProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMatchThreshold = 71;  // a match scores above this percentage

    explicit ScriptRetrievalProcessor(DatabaseManager *databaseManager, QObject *parent = nullptr);

    // The retrieval on db (any thread that owns db). Empty, with a warning,
    // when db is not open; empty for a limit of 0 or less. categoryId 0 or
    // less searches every category.
    static QList<Script> retrieveRelevantScriptsForWorkerThread(const QString &message, int limit, int categoryId,
                                                                const QSqlDatabase &db);
    // The same; an invalid db is replaced by the main connection when the
    // caller runs on the database manager's thread.
    QList<Script> retrieveRelevantScripts(const QString &message, int limit, int categoryId,
                                          QSqlDatabase db = QSqlDatabase()) const;

    // The script's match percentage against message: 72 to 100, or 0 for no
    // match (no phrasings, or 71 % and below).
    static int scoreScriptForText(const Script &script, const QString &message);
    // A matcher score as a match percentage (rounded, halves away from zero): 0 unless above 71.
    static int matchPercent(double score);

private:
    DatabaseManager *m_databaseManager = nullptr;
};
