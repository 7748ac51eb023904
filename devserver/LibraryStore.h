#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace devserver {

class DevServer;
struct Request;
struct AuthResult;

// Who is looking at the library: the caller, the team they own or belong to,
// and whether the team's policy hides their personal library.
struct Viewer {
    qint64 userId = 0;
    qint64 teamId = 0;          // 0: no team
    bool teamOwner = false;
    bool hidePersonal = false;  // member under "team_only"
};

// The per-user cloud library of the stand-in: category groups, categories,
// scripts and frequent phrases, with a version on every record, tombstones
// for deletions, and the per-device sync state (confirmed manifest and
// pending snapshot) from which incremental change sets are computed.
//
// Records are personal (team_id NULL, owned by a user) or belong to a team
// (owned by the team's owner). A category's team id equals its group's and a
// script's equals its category's; the write operations keep that.
//
// Every multi-row change runs in one transaction; every statement binds its
// values. One store per server, on the server's database.
class LibraryStore {
public:
    enum Type { Group, Category, Script, Phrase };

    static LibraryStore &forServer(DevServer &server);
    explicit LibraryStore(QSqlDatabase db);

    bool open(QString *error);

    static QString typeName(Type type);   // "category_group", "category", "script", "frequent_phrase"
    static const char *tableName(Type type);   // "lib_groups", "lib_categories", "lib_scripts", "lib_phrases"
    static bool typeFromName(const QString &name, Type *type);

    Viewer viewer(qint64 userId) const;

    // Lists in the order the client expects: groups by (sort_order, id);
    // categories by their group's order, then (sort_order, id); scripts by
    // their category's order, then (sort_order, id); phrases by (sort_order, id).
    QJsonArray listGroups(const Viewer &viewer) const;
    QJsonArray listCategories(const Viewer &viewer) const;
    QJsonArray listScripts(const Viewer &viewer, qint64 categoryId = 0) const;
    QJsonArray listPhrases(qint64 userId) const;

    bool isVisible(const Viewer &viewer, Type type, qint64 id) const;
    // Visible and writable by the viewer (own personal records; team records
    // for the team's owner).
    bool isWritable(const Viewer &viewer, Type type, qint64 id) const;

    // One record as the client reads it; empty when it does not exist.
    QJsonObject record(Type type, qint64 id) const;
    // One column of a record; null when the record does not exist.
    QVariant column(Type type, qint64 id, const char *name) const;
    // The owner and team (NULL: personal) of a record; a phrase's owner is
    // its user. False when the record does not exist.
    bool scopeOf(Type type, qint64 id, qint64 *owner, QVariant *team) const;

    // --- Writes. Each stamps a new version and "updated_at".
    // fields: the record keys of the client ("name", "title", ...); the
    // parent ("group_id" of a category, "category_id" of a script) is the
    // parent's id. A new group takes teamId (0: personal, owned by ownerId);
    // categories and scripts take their parent's scope. 0 on failure.
    qint64 create(Type type, qint64 ownerUserId, qint64 teamId, const QJsonObject &fields, QString *error);
    bool update(Type type, qint64 id, const QJsonObject &fields, QString *error);
    // Deletes the record with everything inside it (a group's categories and
    // their scripts; a category's scripts), leaving tombstones.
    bool remove(Type type, qint64 id, QString *error);

    // Fills a user's personal library quickly (benchmarks and tests).
    struct SeedCounts {
        int groups = 0;
        int categoriesPerGroup = 0;
        int scriptsPerCategory = 0;
        int phrases = 0;
        qint64 teamId = 0;   // seed into this team (owned by the user) instead
    };
    QJsonObject seed(qint64 userId, const SeedCounts &counts, QString *error);
    // Changes many of a user's scripts at once, as a busy team would between
    // two syncs of a device: the first `updates` scripts (by id) are edited,
    // the next `deletes` removed, and `creates` new ones spread over the
    // user's categories. One transaction.
    QJsonObject churn(qint64 userId, int updates, int deletes, int creates, QString *error);

    // --- Per-device sync state.
    // The device a sync request speaks for: the "device_id" query, else the
    // "X-Device-Id" header, else the session's device; never empty.
    static QString deviceKey(const Request &request, const AuthResult &auth);
    // A full download begins: keeps what the caller sees now as the device's
    // pending snapshot unless a full snapshot younger than ten minutes is open.
    bool openFullSnapshot(const Viewer &viewer, const QString &deviceKey);
    // The change set since the device's last confirmation; it becomes the
    // device's pending snapshot.
    QJsonObject changeSet(const Viewer &viewer, const QString &deviceKey, QString *error);
    // The pending snapshot becomes the confirmed manifest (nothing changes
    // without one). Returns the number of records confirmed.
    int confirm(qint64 userId, const QString &deviceKey, QString *error);
    QJsonObject syncState(qint64 userId, const QString &deviceKey) const;

    static QString timestamp(qint64 secs);
    // Runs q and returns the ids of its first column (none when it fails).
    static QList<qint64> ids(class QSqlQuery &q);

    // For writers that change several records in one transaction of their
    // own: a new version for each changed record, and its next "updated_at"
    // (always later than the one it has).
    qint64 nextVersion();
    QString nextUpdatedAt(Type type, qint64 id);
    // Inserts a record with the given columns, created and updated at now,
    // with a new version. The new id; 0 on failure (*error set).
    qint64 insertRecord(Type type, const QStringList &columns, const QVariantList &values, const QString &now,
                        QString *error);
    // Sets columns of a record with a new version and "updated_at"; returns
    // that "updated_at" (empty on failure, *error set).
    QString setColumns(Type type, qint64 id, const QStringList &columns, const QVariantList &values, QString *error);

private:
    // Opens a transaction; false (*error set) when it cannot.
    bool begin(QString *error);
    // Rolls back the open transaction of a failed write; *error says why.
    void abandon(QString *error, const QString &text);
    bool tombstone(Type type, qint64 id, qint64 owner, const QVariant &teamId, const QString &deletedAt);
    QString visibleClause(const QString &alias) const;
    QJsonObject recordFrom(Type type, const class QSqlQuery &q) const;
    // Positions of the columns a record reads, looked up once per result
    // instead of by name for every field of every row.
    struct Columns;
    QJsonObject recordFrom(Type type, const class QSqlQuery &q, const Columns &columns) const;
    QJsonArray records(Type type, class QSqlQuery &q) const;   // runs q, one record a row
    bool snapshotInto(const QString &table, const Viewer &viewer, const QString &deviceKey);

    QSqlDatabase m_db;
};

} // namespace devserver
