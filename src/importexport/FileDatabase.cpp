#include "importexport/FileDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

#if !defined(Q_OS_WIN)
#include <dlfcn.h>
#endif

namespace filedb {

bool hasSqliteHeader(const QString &path)
{
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

namespace {

// What a connection of an outside file may still run, in steps of
// kStepsPerCall SQLite instructions, and whether it was stopped.
struct Budget
{
    std::atomic<qint64> left{0};
    std::atomic<bool> stopped{false};
};

constexpr int kStepsPerCall = 1000;
// 100 million instructions (about a second) plus 200 per byte of the file:
// reading every row of a file of plain tables takes far less.
constexpr qint64 kBaseSteps = 100000000;
constexpr qint64 kStepsPerByte = 200;

std::atomic<qint64> &budgetForTesting()
{
    static std::atomic<qint64> steps{0};
    return steps;
}

QMutex &budgetsMutex()
{
    static QMutex mutex;
    return mutex;
}

// By connection name; a connection opened again under its name gets a new one.
QHash<QString, std::shared_ptr<Budget>> &budgets()
{
    static QHash<QString, std::shared_ptr<Budget>> map;
    return map;
}

// Name prefixes of connections whose statements were stopped.
QStringList &stoppedPrefixes()
{
    static QStringList prefixes;
    return prefixes;
}

bool isStopped(const QString &name)
{
    for (const QString &prefix : std::as_const(stoppedPrefixes()))
        if (name.startsWith(prefix))
            return true;
    return false;
}

std::shared_ptr<Budget> budgetOf(const QString &name)
{
    QMutexLocker lock(&budgetsMutex());
    return budgets().value(name);
}

int spend(void *context)
{
    auto *budget = static_cast<Budget *>(context);
    if (budget->left.fetch_sub(1) > 0)
        return 0;
    budget->stopped = true;
    return 1; // SQLite stops the statement (SQLITE_INTERRUPT)
}

using ProgressHandler = void (*)(void *, int, int (*)(void *), void *);

// sqlite3_progress_handler of the SQLite library the Qt driver uses; null
// where that library cannot be reached (a driver with SQLite built in).
ProgressHandler progressHandler()
{
    static const ProgressHandler handler = []() -> ProgressHandler {
#if defined(Q_OS_WIN)
        return nullptr;
#else
        // Only a library that is loaded already: never a second copy.
#if defined(Q_OS_MACOS)
        const char *names[] = {"libsqlite3.dylib"};
#else
        const char *names[] = {"libsqlite3.so.0", "libsqlite3.so"};
#endif
        for (const char *name : names) {
            if (void *library = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD))
                if (void *symbol = ::dlsym(library, "sqlite3_progress_handler"))
                    return reinterpret_cast<ProgressHandler>(symbol);
        }
        return reinterpret_cast<ProgressHandler>(::dlsym(RTLD_DEFAULT, "sqlite3_progress_handler"));
#endif
    }();
    return handler;
}

void bound(QSqlDatabase &db, const QString &path)
{
    auto budget = std::make_shared<Budget>();
    const qint64 forTesting = budgetForTesting();
    budget->left = (forTesting > 0 ? forTesting : kBaseSteps + kStepsPerByte * QFileInfo(path).size()) / kStepsPerCall;
    {
        QMutexLocker lock(&budgetsMutex());
        // A copy of an earlier connection of the name may still run
        // statements with its budget: that one stays (a few bytes).
        static QList<std::shared_ptr<Budget>> retired;
        if (const std::shared_ptr<Budget> earlier = budgets().value(db.connectionName()))
            retired.append(earlier);
        budgets().insert(db.connectionName(), budget);
        if (isStopped(db.connectionName()))
            budget->left = 0;
    }
    const QVariant handle = db.driver()->handle();
    const ProgressHandler install = progressHandler();
    if (!install || !handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        qWarning() << "filedb: the statements of" << QFileInfo(path).fileName() << "cannot be bounded here";
        return;
    }
    void *connection = *static_cast<void *const *>(handle.data());
    if (connection)
        install(connection, kStepsPerCall, &spend, budget.get());
}

} // namespace

bool openReadOnly(const QString &name, const QString &path, QString *error)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA query_only = 1"));
    q.exec(QStringLiteral("PRAGMA trusted_schema = OFF"));
    bound(db, path);
    return true;
}

QString errorText(const QSqlDatabase &db, const QSqlError &error)
{
    const std::shared_ptr<Budget> budget = budgetOf(db.connectionName());
    if (budget && budget->stopped)
        return QCoreApplication::translate("filedb", "读取文件的运算量超出上限，已停止（文件中的查询可能永远不会结束）");
    return error.text();
}

QString checkPlainTables(const QSqlDatabase &db, const QStringList &tables, QStringList *missing)
{
    QHash<QString, QString> types; // lower-case name -> type (SQLite names ignore case)
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT lower(name), type FROM sqlite_master")))
        return errorText(db, q.lastError());
    while (q.next())
        types.insert(q.value(0).toString(), q.value(1).toString());
    for (const QString &table : tables) {
        const auto it = types.constFind(table.toLower());
        if (it == types.cend()) {
            if (missing)
                *missing << table;
            continue;
        }
        if (*it == QLatin1String("view"))
            return QCoreApplication::translate("filedb", "“%1”是视图，不是数据表").arg(table);
        if (*it != QLatin1String("table"))
            return QCoreApplication::translate("filedb", "“%1”不是数据表").arg(table);
        // Hidden 2 and 3: computed columns, worked out on every read.
        QSqlQuery computed(db);
        computed.prepare(QStringLiteral("SELECT COUNT(*) FROM pragma_table_xinfo(?) WHERE hidden IN (2, 3)"));
        computed.addBindValue(table);
        if (!computed.exec() || !computed.next())
            return errorText(db, computed.lastError());
        if (computed.value(0).toInt() > 0)
            return QCoreApplication::translate("filedb", "数据表“%1”含有计算列").arg(table);
    }
    return QString();
}

void stopStatements(const QString &namePrefix)
{
    if (namePrefix.isEmpty())
        return;
    QMutexLocker lock(&budgetsMutex());
    if (!stoppedPrefixes().contains(namePrefix))
        stoppedPrefixes().append(namePrefix);
    for (auto it = budgets().cbegin(); it != budgets().cend(); ++it)
        if (it.key().startsWith(namePrefix))
            it.value()->left = 0;
}

void setStepBudgetForTesting(qint64 steps)
{
    budgetForTesting() = steps;
}

void releaseLater(const QString &name)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QTimer::singleShot(500, [name] {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    });
}

QString idList(const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

bool readCategories(const QSqlDatabase &db, const QList<int> &ids, QJsonArray *categories, QString *error)
{
    QString sql = QStringLiteral(
        "SELECT c.id, c.name, c.color, c.sort_order, c.created_at, c.updated_at, c.cloud_id, c.team_id, c.group_id, "
        "g.cloud_id AS group_cloud_id, g.name AS group_name FROM categories c LEFT JOIN category_groups g ON g.id = "
        "c.group_id");
    if (!ids.isEmpty())
        sql += QStringLiteral(" WHERE c.id IN (") + idList(ids) + QLatin1Char(')');
    sql += QStringLiteral(" ORDER BY c.sort_order, c.id");
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        categories->append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toInt()},
            {QStringLiteral("product"), QStringLiteral("tivra")},
            {QStringLiteral("name"), q.value(1).toString()},
            {QStringLiteral("color"), q.value(2).toString()},
            {QStringLiteral("sort_order"), q.value(3).toInt()},
            {QStringLiteral("created_at"), q.value(4).toString()},
            {QStringLiteral("updated_at"), q.value(5).toString()},
            {QStringLiteral("cloud_id"), q.value(6).toInt()},
            {QStringLiteral("team_id"), q.value(7).isNull() ? QJsonValue() : QJsonValue(q.value(7).toInt())},
            {QStringLiteral("group_id"), q.value(8).toInt()},
            {QStringLiteral("group_cloud_id"), q.value(9).toInt()},
            {QStringLiteral("group_name"), q.value(10).toString()}});
    }
    return true;
}

bool readPhrases(const QSqlDatabase &db, QJsonArray *phrases, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, cloud_id, content, sort_order, created_at, updated_at FROM "
                               "frequent_phrases ORDER BY sort_order, id"))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        phrases->append(QJsonObject{{QStringLiteral("id"), q.value(0).toInt()},
                                    {QStringLiteral("cloud_id"), q.value(1).toInt()},
                                    {QStringLiteral("content"), q.value(2).toString()},
                                    {QStringLiteral("sort_order"), q.value(3).toInt()},
                                    {QStringLiteral("created_at"), q.value(4).toString()},
                                    {QStringLiteral("updated_at"), q.value(5).toString()}});
    }
    return true;
}

} // namespace filedb
