#pragma once

#include "core/Script.h"

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

// The answer of the main window's AI question search: the scripts to show in
// display order, the id of the script the cloud chose (0 when it chose none or
// the request failed) and a text for the user (empty on success).
struct MainWindowSemanticSearchResult
{
    QList<Script> scripts;
    int matchedScriptId = 0;
    QString error;
};

Q_DECLARE_METATYPE(MainWindowSemanticSearchResult)

// Answers a customer's question, typed in the customer's own words, with the
// scripts of the local library that fit it: the local retrieval, then the
// cloud's choice among keyword candidates put first; when the cloud chose
// none, the one reply it wrote, as a temporary script.
// Blocks on the database and the cloud: call it only on a worker thread. It
// clones its own connection from the named main connection.
MainWindowSemanticSearchResult searchScriptsForCustomerQuestion(const QString &question,
                                                                const QString &connectionName);

// Reads one script row by id through the given connection; a default Script
// (id 0) when the id is below 1 or there is no such row.
Script loadScriptById(int id, const QSqlDatabase &db);
