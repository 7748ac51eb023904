#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QMap>
#include <QString>

class DatabaseManager;
class QSqlDatabase;

// Writes imported libraries into the signed-in user's store (categories and
// scripts) and answers in which category group an imported category lands.
//
// Each batch runs in one transaction of its own on the main connection and
// is all or nothing: on failure the rows, the id map and the summary arrays
// stay as they were before the call. writeLibrary clears and writes in one
// transaction, so a failure leaves the library untouched. A batch refuses to
// run inside a transaction the caller holds open.
class DatabaseWriter
{
    Q_DECLARE_TR_FUNCTIONS(DatabaseWriter)

public:
    explicit DatabaseWriter(DatabaseManager *manager);

    QString lastError() const { return m_lastError; }

    bool clearAllData();
    bool writeCategories(const QJsonArray &categories, bool clearExisting, QMap<int, int> &categoryIdMap,
                         QJsonArray *createdCategories = nullptr);
    // clearExisting is accepted for symmetry: script sort orders are written
    // unchanged in both modes.
    bool writeScripts(const QJsonArray &scripts, bool clearExisting, const QMap<int, int> &categoryIdMap,
                      QJsonArray *createdScripts = nullptr);
    // Categories and scripts (after clearing the library when
    // clearExisting) in one transaction.
    bool writeLibrary(const QJsonArray &categories, const QJsonArray &scripts, bool clearExisting,
                      QMap<int, int> &categoryIdMap, QJsonArray *createdCategories = nullptr,
                      QJsonArray *createdScripts = nullptr);

    static int defaultGroupId(DatabaseManager *manager);
    static bool groupExists(DatabaseManager *manager, int groupId);
    static int groupIdForCloudId(DatabaseManager *manager, int cloudGroupId);

private:
    struct Failure
    {
        QString message;
    };
    template <typename Body>
    bool runBatch(const QString &errorTemplate, Body body);
    void doClear(QSqlDatabase &db);
    void doCategories(QSqlDatabase &db, const QJsonArray &categories, bool clearExisting, QMap<int, int> &map,
                      QJsonArray *created);
    void doScripts(QSqlDatabase &db, const QJsonArray &scripts, const QMap<int, int> &map, QJsonArray *created);

    DatabaseManager *m_manager = nullptr;
    QString m_lastError;
};
