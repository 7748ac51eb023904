#pragma once

// Finds the scripts whose matching keywords fit a customer's text.
//
// This is the plain keyword retrieval: a script counts when one of its
// keyword tags (of two or more characters) occurs in the text, ignoring
// case; longer matched tags rank first, then more matched tags, then the
// library order. The intent matcher will replace the ranking; the callers
// rely only on "the most relevant scripts, best first, at most the limit".

#include "core/Script.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

class ScriptRetrievalProcessor
{
public:
    // The ordinary scripts (item type 0) with keywords that fit the text,
    // of the category when categoryId is above 0, else of all categories,
    // read through db; empty (with a warning) when db is not valid. Any thread.
    static QList<Script> retrieveRelevantScriptsForWorkerThread(const QString &text, int maxResults,
                                                                int categoryId, const QSqlDatabase &db);
};
