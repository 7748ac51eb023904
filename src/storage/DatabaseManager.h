#pragma once

#include "core/Category.h"
#include "storage/StoreCheck.h"

#include <QList>
#include <QObject>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <optional>

class QSqlQuery;

// Owns the connection to the signed-in account's SQLite file ("tivra.db" in the
// account's folder). One instance per process. Everything on the GUI thread
// runs its SQL on the main connection returned by database(); worker threads
// get connections of their own from DatabaseWorkerConnection::acquire.
class DatabaseManager : public QObject
{
    Q_OBJECT

public:
    // Tests: how many bytes the disk of a folder has free (by default the
    // system's own figure). An empty function restores the default.
    static void setFreeSpaceProbe(std::function<qint64(const QString &folder)> probe);

    // The schema version written by createTables and by a complete upgrade.
    static constexpr int kSchemaVersion = 7;

    static DatabaseManager *instance();
    static void destroyInstance();
    // The end of the process: settles the search history (see
    // SearchHistoryStore::settleAccount), then waits, at most poolWaitMs in
    // all, for the work of the global thread pool (a task may be writing
    // through its worker connection) and lets the pool's threads end, which
    // closes their connections; then destroys the instance, closing the main
    // connection.
    // Returns false when the pool did not finish in time.
    static bool shutDown(int poolWaitMs);

    // Opens (creating or upgrading as needed) the database of the given
    // account. On failure the main connection is closed, isInitialized() is
    // false and lastError() says why. A failed upgrade of an existing file
    // does not fail it: the upgrade is undone (the file stays as it was), the
    // account opens on its old schema and schemaUpgradeFailed() tells the
    // caller, who tells the user.
    //
    // A file that SQLite cannot read as a sound store (broken header, pages
    // overwritten, cut short) is set aside under a new name next to it, never
    // deleted, and the account opens on a new empty store, which the start-up
    // fills from the cloud; setAsideStorePath() names the kept file. Edits in
    // it that the cloud has not taken yet are carried into the new store
    // where the kept file still reads; where it does not, the message says
    // they may be left in it. A store
    // written by a newer version of the program is neither opened nor
    // changed. For these, for a folder that cannot be written and for a disk
    // without space left, userMessage() holds the text for the user.
    bool initialize(int userId, const QString &username = QString());
    // Closes the current account's main connection, then initialize().
    bool reopenForUser(int userId, const QString &username = QString());

    bool isInitialized() const { return m_initialized; }
    int currentUserId() const { return m_userId; }
    QString lastError() const { return m_lastError; }
    bool schemaUpgradeFailed() const { return m_schemaUpgradeFailed; }
    // Set by the last initialize(); empty when there is nothing to tell.
    QString userMessage() const { return m_userMessage; }
    QString setAsideStorePath() const { return m_setAsideStorePath; }

    // A copy of the main connection handle; invalid or closed while no
    // account's database is open.
    QSqlDatabase database() const { return m_db; }

    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // Runs one SQL text (no outside values: those are bound through prepared
    // queries). The executed query is handed back through `query` also when it
    // failed.
    bool executeSql(const QString &sql, QSqlQuery *query = nullptr, QSqlError *error = nullptr);

    int userVersion();
    bool setUserVersion(int version);

    // The library holds categories or scripts of its own: not only the rows
    // that carry unsent edits over from a store set aside (such a store
    // still needs its first download).
    bool hasLocalData();
    QList<Category> loadAllCategories();
    bool updateCategoryColor(int id, const QString &color);

    // Renames a file that cannot be used to "<path>.damaged-<time>" beside
    // it, never deleting it; the new path, or empty when it cannot be renamed.
    static QString setFileAside(const QString &path);
    // The same for a file that cannot be read, with a log line: lead (what
    // could not be read), the path, why, and where the file went or that it
    // could not be moved.
    static QString setUnreadableFileAside(const QString &path, const QString &lead, const QString &why);

    // "user_<id>_main", after the account's folder name (Global::userFolderName).
    static QString connectionNameForUser(int userId, const QString &username);

    // Schema (DatabaseSchema.cpp).
    bool createTables();
    bool ensureSchema();
    bool migrateFromVersion(int fromVersion, int targetVersion);
    bool migrateCategoryGroupsAndColumns();
    bool createSearchHistoryTable();
    bool createClipHistoryTable();
    bool createPendingUploadsTable();
    // The per-category script versions and the triggers that raise them.
    bool createScriptVersionTable();
    // Columns every reader relies on that the open file lacks, as
    // "table.column"; empty when the file has the complete layout.
    QStringList missingSchemaColumns();

    ~DatabaseManager() override;

private:
    DatabaseManager();
    Q_DISABLE_COPY_MOVE(DatabaseManager)

    // Before the main connection closes: its account's queued search history
    // is written, or kept for the account's next opening; keepTurning: the
    // event loop turns during the wait (see SearchHistoryStore::settleAccount).
    void settleSearchHistory(int waitMs, bool keepTurning = false);
    // Closes the main connection; while it waits for the search history the
    // event loop keeps turning (no user input).
    void closeMainConnection(const QString &name);
    // True (and logged) while an account's closing is under way.
    bool refuseWhileClosing(const char *what);
    void recordError(const QString &context, const QString &message, const QString &databasePath,
                     const QSqlError &error);
    bool failInitialize();
    // failInitialize, telling the user when the disk of folder is full.
    bool failNamingFullDisk(const QString &folder);
    enum class StoreState { Sound, Damaged, Newer, Unreadable };
    bool openAccountStore(int userId, const QString &username);
    StoreState checkStore(bool *hasCategories, const std::optional<StoreIntegrity> &checkedAhead);
    static QString setStoreAside(const QString &path);
    bool runCreateStatements(const QStringList &statements);

    QSqlDatabase m_db;
    bool m_initialized = false;
    int m_userId = 0;
    QString m_username;
    QString m_lastError;
    QString m_userMessage;
    QString m_setAsideStorePath;
    bool m_schemaUpgradeFailed = false;
    bool m_lastErrorWasDiskFull = false;
    bool m_closingAccount = false;
};

// Transaction guard on the manager's main connection: rolls back on
// destruction unless committed.
class DatabaseTransaction
{
public:
    explicit DatabaseTransaction(DatabaseManager *manager);
    ~DatabaseTransaction();

    bool commit();
    void rollback();
    bool isActive() const { return m_active; }

private:
    Q_DISABLE_COPY_MOVE(DatabaseTransaction)

    DatabaseManager *m_manager;
    bool m_active = false;
    bool m_committed = false;
};

// Connections for worker threads. Each thread gets its own connection to the
// file of the named main connection; it is replaced when that main connection
// was reopened (another account or the same one again) and closed when the
// thread ends. A main connection that is no longer open is refused, so a task
// started for one account never reads another account's file.
class DatabaseWorkerConnection
{
public:
    static bool acquire(const QString &masterConnectionName, QSqlDatabase &connection);

private:
    friend class DatabaseManager;
    // Called by the manager on the GUI thread whenever it registers or drops
    // a main connection.
    static void publishMaster(const QString &name, const QString &filePath);
    static void withdrawMaster(const QString &name);
    // Waits until every worker connection handed out has been released
    // (its thread ended); false when the deadline came first.
    static bool waitForAllReleased(QDeadlineTimer deadline);
};
