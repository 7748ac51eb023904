#include "storage/DatabaseManager.h"

#include "core/Global.h"
#include "platform/helpers/BoundedFile.h"
#include "storage/SearchHistoryStore.h"
#include "storage/UnsentEdits.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDebug>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace {

const QString kDriverName = QStringLiteral("QSQLITE");

std::atomic<DatabaseManager *> g_instance{nullptr};
std::once_flag g_instanceOnce;

// How long an account's closing waits for its search history to be written
// (another connection, a sync, may hold the store); what is left is kept for
// the next time the account opens.
constexpr int kSearchHistorySettleMs = 1000;

} // namespace

// ---------------------------------------------------------------------------
// Singleton

DatabaseManager::DatabaseManager() : QObject(nullptr) {}

DatabaseManager *DatabaseManager::instance()
{
    std::call_once(g_instanceOnce, [] { g_instance.store(new DatabaseManager()); });
    return g_instance.load();
}

void DatabaseManager::destroyInstance()
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << "DatabaseManager::destroyInstance - 开始";
    // Make sure a later instance() cannot create a second object.
    std::call_once(g_instanceOnce, [] {});
    if (DatabaseManager *manager = g_instance.exchange(nullptr))
        delete manager;
    qInfo().noquote() << "DatabaseManager::destroyInstance - 完成，elapsed =" << timer.elapsed() << "ms";
}

bool DatabaseManager::shutDown(int poolWaitMs)
{
    QDeadlineTimer deadline(poolWaitMs);
    // The search history's writer retries a locked store until its account
    // closes: it is settled first, so that the pool can finish.
    if (DatabaseManager *manager = g_instance.load())
        manager->settleSearchHistory(qMin(poolWaitMs, kSearchHistorySettleMs));
    // An idle pool thread keeps its worker connection (and the store's
    // -wal and -shm files) until the thread ends; waitForDone ends them all.
    bool finished = QThreadPool::globalInstance()->waitForDone(int(qMax<qint64>(0, deadline.remainingTime())));
    // A pool thread is done for waitForDone a moment before its own clean-up
    // (which closes its connection) has run.
    finished = DatabaseWorkerConnection::waitForAllReleased(deadline) && finished;
    if (!finished)
        qWarning().noquote() << "DatabaseManager::shutDown - 后台任务未在" << poolWaitMs << "ms 内结束";
    destroyInstance();
    return finished;
}

DatabaseManager::~DatabaseManager()
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << "DatabaseManager::~DatabaseManager - 开始";
    if (m_db.isValid()) {
        settleSearchHistory(kSearchHistorySettleMs);
        const QString name = m_db.connectionName();
        DatabaseWorkerConnection::withdrawMaster(name);
        if (m_db.isOpen())
            m_db.close();
    }
    qInfo().noquote() << "DatabaseManager::~DatabaseManager - 完成，elapsed =" << timer.elapsed() << "ms";
}

// ---------------------------------------------------------------------------
// Opening and switching

QString DatabaseManager::connectionNameForUser(int userId, const QString &username)
{
    // Named like the account's folder, which is keyed by the numeric id only:
    // the user name comes from outside and two accounts must never share a
    // connection (or a folder).
    const QString folder = Global::userFolderName(userId, username);
    if (folder.isEmpty())
        return QStringLiteral("user_%1_main").arg(userId);
    return folder + QStringLiteral("_main");
}

namespace {

// SQLite's result codes for a file that is not a sound store.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool isDamageError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes carry the primary code in their low byte.
    return ok && ((code & 0xff) == kSqliteCorrupt || (code & 0xff) == kSqliteNotADatabase);
}

} // namespace

bool DatabaseManager::initialize(int userId, const QString &username)
{
    if (refuseWhileClosing("initialize"))
        return false;
    m_userMessage.clear();
    m_setAsideStorePath.clear();
    return openAccountStore(userId, username);
}

// How sound an existing store is: Damaged when SQLite reports the file as not
// a database or as corrupt (a busy or locked file is not damage), Newer when a
// later version of the program wrote it.
DatabaseManager::StoreState DatabaseManager::checkStore(bool *hasCategories,
                                                        const std::optional<StoreIntegrity> &checkedAhead)
{
    *hasCategories = false;
    QSqlQuery check(m_db);
    if (!check.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='categories' LIMIT 1"))) {
        recordError(QStringLiteral("initialize"), QStringLiteral("无法检查表结构"), m_db.databaseName(),
                    check.lastError());
        return isDamageError(check.lastError()) ? StoreState::Damaged : StoreState::Unreadable;
    }
    *hasCategories = check.next();
    check.finish();
    const StoreIntegrity quick = checkedAhead ? *checkedAhead : StoreIntegrity::check(m_db);
    if (!quick.executed) {
        recordError(QStringLiteral("initialize"), QStringLiteral("数据库完整性检查失败"), m_db.databaseName(),
                    quick.error);
        return isDamageError(quick.error) ? StoreState::Damaged : StoreState::Unreadable;
    }
    if (!quick.sound) {
        recordError(QStringLiteral("initialize"), QStringLiteral("数据库已损坏: %1").arg(quick.report),
                    m_db.databaseName(), QSqlError());
        return StoreState::Damaged;
    }
    if (*hasCategories && userVersion() > kSchemaVersion)
        return StoreState::Newer;
    return StoreState::Sound;
}

// Moves a damaged store (with its -wal and -shm files) to a new name in the
// same folder; the bytes are kept for whoever wants to look at them.
QString DatabaseManager::setFileAside(const QString &path)
{
    return tivra::platform::helpers::BoundedFile::setAside(path);
}

QString DatabaseManager::setUnreadableFileAside(const QString &path, const QString &lead, const QString &why)
{
    const QString aside = setFileAside(path);
    if (aside.isEmpty())
        qWarning().noquote() << lead << path << why << "；也无法将其移到一旁";
    else
        qWarning().noquote() << lead << path << why << "；已移到" << aside;
    return aside;
}

QString DatabaseManager::setStoreAside(const QString &path)
{
    const QString target = setFileAside(path);
    if (target.isEmpty())
        return QString();
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)))
            QFile::remove(side);  // a side file without its store cannot be used
    }
    return target;
}

bool DatabaseManager::openAccountStore(int userId, const QString &username)
{
    m_lastError.clear();
    m_lastErrorWasDiskFull = false;
    m_initialized = false;
    m_schemaUpgradeFailed = false;

    if (userId < 1) {
        recordError(QStringLiteral("initialize"),
                    QStringLiteral("无效的用户ID=%1，必须指定有效的用户ID").arg(userId), QString(), QSqlError());
        // Nothing may keep reading the previous account's file through a
        // manager that reports itself as not initialized.
        return failInitialize();
    }

    m_userId = userId;
    m_username = username;

    const QString path = Global::getDatabasePath(userId, username);
    if (path.isEmpty()) {
        recordError(QStringLiteral("initialize"),
                    QStringLiteral("无法获取数据库路径 userId=%1 username=%2").arg(userId).arg(username), QString(),
                    QSqlError());
        return failInitialize();
    }

    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

    const QString name = connectionNameForUser(userId, username);
    closeMainConnection(name);

    const QFileInfo fileBefore(path);
    const bool hadContent = fileBefore.exists() && fileBefore.size() > 0;
    const QFileInfo folder(fileBefore.absolutePath());
    const QString notWritable = !folder.isDir() || !folder.isWritable() ? folder.absoluteFilePath()
                                : fileBefore.exists() && (!fileBefore.isFile() || !fileBefore.isWritable())
                                    ? fileBefore.absoluteFilePath()
                                    : QString();
    if (!notWritable.isEmpty()) {
        recordError(QStringLiteral("initialize"), QStringLiteral("数据文件夹或数据库文件不可写"), path, QSqlError());
        m_userMessage = QCoreApplication::translate("DatabaseManager", "无法写入本机数据位置：\n%1\n请确认它是可写入的文件夹且磁盘有空闲空间，然后重新登录。")
                            .arg(QDir::toNativeSeparators(notWritable));
        return failInitialize();
    }

    // A check of this file started ahead has finished (and closed its
    // connection) before the main connection opens.
    const std::optional<StoreIntegrity> checkedAhead = StoreCheckAhead::take(path);

    m_db = QSqlDatabase::addDatabase(kDriverName, name);
    if (!m_db.isValid()) {
        recordError(QStringLiteral("initialize"), QStringLiteral("无法创建数据库连接 connectionName=%1").arg(name),
                    path, m_db.lastError());
        return failInitialize();
    }

    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        recordError(QStringLiteral("initialize"), QStringLiteral("无法打开数据库"), path, m_db.lastError());
        return failNamingFullDisk(folder.absoluteFilePath());
    }

    {
        QSqlQuery pragma(m_db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            qWarning().noquote() << "DatabaseManager::initialize - PRAGMA journal_mode=WAL 失败:"
                                 << pragma.lastError().text();
        if (!pragma.exec(QStringLiteral("PRAGMA busy_timeout = 5000")))
            qWarning().noquote() << "DatabaseManager::initialize - PRAGMA busy_timeout=5000 失败:"
                                 << pragma.lastError().text();
    }

    if (hadContent) {
        bool hasCategories = false;
        switch (checkStore(&hasCategories, checkedAhead)) {
        case StoreState::Sound:
            break;
        case StoreState::Unreadable:
            return failNamingFullDisk(folder.absoluteFilePath());
        case StoreState::Newer:
            recordError(QStringLiteral("initialize"),
                        QStringLiteral("数据库版本 %1 高于本程序支持的版本 %2").arg(userVersion()).arg(kSchemaVersion),
                        path, QSqlError());
            m_userMessage = QCoreApplication::translate("DatabaseManager", "本机数据由更新版本的程序写入\n当前版本不能使用也不会改动它。请安装最新版本后再登录。");
            return failInitialize();
        case StoreState::Damaged: {
            failInitialize();
            const QString kept = setStoreAside(path);
            if (kept.isEmpty()) {
                m_userMessage = QCoreApplication::translate("DatabaseManager", "本机数据已损坏，且无法移到一旁：\n%1\n请确认该文件夹可以写入，然后重新登录。")
                                    .arg(QDir::toNativeSeparators(path));
                return false;
            }
            qWarning().noquote() << "DatabaseManager::initialize - 数据库已损坏，已移到" << kept;
            m_setAsideStorePath = kept;
            if (!openAccountStore(userId, username))
                return false;
            // Edits the cloud has not taken yet exist nowhere else.
            const UnsentEdits::CarryResult carried = UnsentEdits::carry(kept, m_db);
            if (!carried.read)
                m_userMessage = QCoreApplication::translate("DatabaseManager", "本机数据已损坏，已原样保存为：\n%1\n尚未上传到云端的修改可能只在这个文件中，无法读出。话术库将从云端重新下载。")
                                    .arg(QDir::toNativeSeparators(kept));
            else if (carried.edits > 0)
                m_userMessage = QCoreApplication::translate("DatabaseManager", "本机数据已损坏，已原样保存为：\n%1\n其中尚未上传到云端的修改（%2 项）已保留，将在同步时上传。话术库将从云端重新下载。")
                                    .arg(QDir::toNativeSeparators(kept))
                                    .arg(carried.edits);
            else
                m_userMessage = QCoreApplication::translate("DatabaseManager", "本机数据已损坏，已原样保存为：\n%1\n话术库将从云端重新下载。")
                                    .arg(QDir::toNativeSeparators(kept));
            return true;
        }
        }
        if (hasCategories) {
            if (!ensureSchema()) {
                // The upgrade was rolled back, so the file is as it was. The
                // account still opens: locking the user out of their own
                // library on every start would be worse than the features
                // that need the newer columns failing. The caller tells the user.
                qWarning().noquote() << "DatabaseManager: 数据库结构升级失败，但继续运行" << "dbPath =" << path;
                m_schemaUpgradeFailed = true;
            }
        } else if (!createTables()) {
            return failNamingFullDisk(folder.absoluteFilePath());
        }
    } else if (!createTables()) {
        return failNamingFullDisk(folder.absoluteFilePath());
    }

    m_initialized = true;
    m_lastError.clear();
    DatabaseWorkerConnection::publishMaster(name, path);
    SearchHistoryStore::restoreKept(m_db);
    return true;
}

namespace {

// Below this much free space on the disk of the data folder, a store that
// cannot be read or written is taken to fail for want of space (SQLite then
// often reports only an I/O error: the file of shared memory beside the
// store cannot grow).
constexpr qint64 kLowSpaceBytes = 4 * 1024 * 1024;

std::function<qint64(const QString &)> &freeSpaceProbe()
{
    static std::function<qint64(const QString &)> probe;
    return probe;
}

qint64 freeBytes(const QString &folder)
{
    if (freeSpaceProbe())
        return freeSpaceProbe()(folder);
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

void DatabaseManager::setFreeSpaceProbe(std::function<qint64(const QString &folder)> probe)
{
    freeSpaceProbe() = std::move(probe);
}

bool DatabaseManager::failNamingFullDisk(const QString &folder)
{
    if (m_userMessage.isEmpty()) {
        const qint64 free = freeBytes(folder);
        if (m_lastErrorWasDiskFull || (free >= 0 && free < kLowSpaceBytes)) {
            qCritical().noquote() << "DatabaseManager: 磁盘空间不足，剩余" << free << "字节，文件夹" << folder;
            m_userMessage = QCoreApplication::translate("DatabaseManager", "磁盘空间已满，无法打开本机数据：\n%1\n请在这个磁盘上腾出空间，然后重新登录。")
                                .arg(QDir::toNativeSeparators(folder));
        }
    }
    return failInitialize();
}

bool DatabaseManager::failInitialize()
{
    m_initialized = false;
    if (m_db.isValid())
        closeMainConnection(m_db.connectionName());
    return false;
}

bool DatabaseManager::reopenForUser(int userId, const QString &username)
{
    if (refuseWhileClosing("reopenForUser"))
        return false;
    if (m_userId > 0)
        closeMainConnection(connectionNameForUser(m_userId, m_username));
    return initialize(userId, username);
}

// The closing of an account keeps the event loop turning while it waits for
// the search history; an account's opening or closing started from there
// (a timer, a reply) would act on the manager half-way and is refused.
bool DatabaseManager::refuseWhileClosing(const char *what)
{
    if (!m_closingAccount)
        return false;
    m_lastError = QStringLiteral("上一个账号的数据库正在关闭");
    qWarning().noquote() << "DatabaseManager::" << what << "- 上一个账号的数据库正在关闭，未执行";
    return true;
}

void DatabaseManager::closeMainConnection(const QString &name)
{
    // Whatever its name, the connection this manager lets go of is closed and
    // unregistered, so nothing can keep using it behind the manager's back.
    if (m_db.isValid()) {
        const QString ownName = m_db.connectionName();
        m_closingAccount = true;
        settleSearchHistory(kSearchHistorySettleMs, true);
        m_closingAccount = false;
        DatabaseWorkerConnection::withdrawMaster(ownName);
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        if (QSqlDatabase::contains(ownName))
            QSqlDatabase::removeDatabase(ownName);
    }
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

void DatabaseManager::settleSearchHistory(int waitMs, bool keepTurning)
{
    if (m_db.isValid() && m_db.isOpen())
        SearchHistoryStore::settleAccount(m_db, waitMs,
                                          keepTurning ? SearchHistoryStore::Wait::TurningEvents
                                                      : SearchHistoryStore::Wait::Blocking);
}

void DatabaseManager::recordError(const QString &context, const QString &message, const QString &databasePath,
                                  const QSqlError &error)
{
    QString text = QStringLiteral("DatabaseManager[%1]: %2").arg(context, message);
    if (!databasePath.isEmpty())
        text += QStringLiteral(" dbPath=\"%1\"").arg(databasePath);
    if (error.type() != QSqlError::NoError) {
        text += QStringLiteral(" sqliteError={ %1 }")
                    .arg(QStringLiteral("driverText=\"%1\" databaseText=\"%2\" nativeCode=%3 type=%4")
                             .arg(error.driverText(), error.databaseText(), error.nativeErrorCode())
                             .arg(static_cast<int>(error.type())));
    }
    m_lastError = text;
    // SQLite's result code for a full disk (extended codes carry it in their
    // low byte).
    // low byte). A failed commit carries no code, only SQLite's own text.
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    m_lastErrorWasDiskFull = (numeric && (code & 0xff) == 13)
                             || error.databaseText().contains(QLatin1String("database or disk is full"));
    qCritical().noquote() << QStringLiteral("DatabaseManager::%1 -").arg(context) << text;
}

// ---------------------------------------------------------------------------
// Helpers on the main connection

bool DatabaseManager::beginTransaction()
{
    return m_db.transaction();
}

bool DatabaseManager::commitTransaction()
{
    return m_db.commit();
}

bool DatabaseManager::rollbackTransaction()
{
    return m_db.rollback();
}

bool DatabaseManager::executeSql(const QString &sql, QSqlQuery *query, QSqlError *error)
{
    QSqlQuery q(m_db);
    const bool ok = q.exec(sql);
    if (!ok) {
        if (error)
            *error = q.lastError();
        qWarning().noquote() << "DatabaseManager::executeSql - SQL查询失败:" << q.lastError().text();
        qWarning().noquote() << "DatabaseManager::executeSql - 查询:" << sql;
    }
    if (query)
        *query = std::move(q);
    return ok;
}

int DatabaseManager::userVersion()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA user_version"))) {
        qWarning().noquote() << "DatabaseManager::userVersion - 读取 user_version 失败:" << q.lastError().text();
        return 0;
    }
    if (q.next())
        return q.value(0).toInt();
    return 0;
}

bool DatabaseManager::setUserVersion(int version)
{
    // PRAGMA takes no bound values; the version is a number of our own.
    return executeSql(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool DatabaseManager::hasLocalData()
{
    if (!m_initialized)
        return false;
    return UnsentEdits::holdsMoreThanUnsentEdits(m_db);
}

QList<Category> DatabaseManager::loadAllCategories()
{
    QList<Category> result;
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT id, name, color, group_id, sort_order, cloud_id, team_id, created_at, "
                                  "updated_at FROM categories ORDER BY sort_order ASC, id ASC"))
        || !q.exec())
        return result;
    while (q.next()) {
        Category c;
        c.id = q.value(QStringLiteral("id")).toInt();
        c.name = q.value(QStringLiteral("name")).toString();
        c.color = q.value(QStringLiteral("color")).toString();
        c.groupId = q.value(QStringLiteral("group_id")).toInt();
        c.sortOrder = q.value(QStringLiteral("sort_order")).toInt();
        c.cloudId = q.value(QStringLiteral("cloud_id")).toInt();
        c.teamId = q.value(QStringLiteral("team_id")).toInt();
        c.createdAt = q.value(QStringLiteral("created_at")).toDateTime();
        c.updatedAt = q.value(QStringLiteral("updated_at")).toDateTime();
        result.append(c);
    }
    return result;
}

bool DatabaseManager::updateCategoryColor(int id, const QString &color)
{
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("UPDATE categories SET color = :color WHERE id = :id")))
        return false;
    q.bindValue(QStringLiteral(":color"), color);
    q.bindValue(QStringLiteral(":id"), id);
    return q.exec();
}

// ---------------------------------------------------------------------------
// DatabaseTransaction

DatabaseTransaction::DatabaseTransaction(DatabaseManager *manager) : m_manager(manager)
{
    if (!m_manager)
        return;
    m_active = m_manager->beginTransaction();
    if (!m_active)
        qWarning().noquote() << "DatabaseTransaction::DatabaseTransaction - 开始事务失败";
}

DatabaseTransaction::~DatabaseTransaction()
{
    if (m_active && !m_committed)
        rollback();
}

bool DatabaseTransaction::commit()
{
    if (!m_active || m_committed)
        return false;
    if (m_manager->commitTransaction()) {
        m_active = false;
        m_committed = true;
        return true;
    }
    qWarning().noquote() << "DatabaseTransaction::commit - 提交事务失败";
    return false;
}

void DatabaseTransaction::rollback()
{
    if (m_active && !m_manager->rollbackTransaction())
        qWarning().noquote() << "DatabaseTransaction::rollback - 回滚事务失败";
    m_active = false;
    m_committed = false;
}

// ---------------------------------------------------------------------------
// Worker connections

namespace {

struct MasterEntry
{
    QString filePath;
    quint64 generation = 0;
};

struct WorkerRegistry
{
    // Standard primitives rather than Qt's: a thread sanitizer follows them
    // (it cannot see QWaitCondition hand its mutex over inside Qt).
    std::mutex mutex;
    QHash<QString, MasterEntry> masters;
    quint64 lastGeneration = 0;
    // Worker connections not yet released; the shut-down waits for none.
    int liveConnections = 0;
    std::condition_variable released;

    // A thread's end closes its connection through Qt's connection registry,
    // which goes away with the application object. While the application
    // lives (applicationAlive, set once a master is published under one), a
    // thread's end holds this shared; the application's end takes it whole
    // and clears the flag, so from then on a thread's end leaves its
    // connection to the process exit instead of touching Qt.
    std::shared_mutex teardown;
    bool applicationAlive = false;
    bool watchingApplication = false;  // under mutex
};

// Never destroyed, on purpose: Qt lets a pool thread end (and release its
// connection from the thread's own teardown) while the process exits, after
// the static objects are gone; the registry must outlive every such thread.
WorkerRegistry &registry()
{
    static WorkerRegistry *const r = new WorkerRegistry;
    return *r;
}

void applicationEnds()
{
    WorkerRegistry &r = registry();
    std::unique_lock<std::shared_mutex> gate(r.teardown);
    r.applicationAlive = false;
}

QAtomicInteger<quint64> g_threadSerial{0};

// The worker connection a thread owns. The destructor runs when the thread
// ends, so a retired pool thread leaves no connection (and no open file)
// behind.
struct WorkerSlot
{
    quint64 serial = 0;
    QString name;
    QString master;
    quint64 generation = 0;

    // A pool thread can end after the application object is gone, while
    // the process exits: Qt's connection registry may already be destroyed
    // then, so the connection is left to the exit instead of closed. The
    // gate orders this end against the application's (applicationEnds).
    ~WorkerSlot()
    {
        if (name.isEmpty())
            return;
        WorkerRegistry &r = registry();
        std::shared_lock<std::shared_mutex> gate(r.teardown);
        if (r.applicationAlive)
            release();
    }

    void release()
    {
        if (name.isEmpty())
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
        name.clear();
        master.clear();
        generation = 0;
        WorkerRegistry &r = registry();
        std::unique_lock<std::mutex> lock(r.mutex);
        --r.liveConnections;
        r.released.notify_all();
    }

    quint64 threadSerial()
    {
        if (serial == 0)
            serial = ++g_threadSerial;
        return serial;
    }
};

thread_local WorkerSlot t_slot;

} // namespace

void DatabaseWorkerConnection::publishMaster(const QString &name, const QString &filePath)
{
    WorkerRegistry &r = registry();
    bool watch = false;
    {
        std::unique_lock<std::mutex> lock(r.mutex);
        r.masters.insert(name, MasterEntry{filePath, ++r.lastGeneration});
        watch = !r.watchingApplication && QCoreApplication::instance();
        r.watchingApplication = r.watchingApplication || watch;
    }
    // Outside the registry lock: a thread's end takes the gate first, then
    // the lock.
    if (watch) {
        {
            std::unique_lock<std::shared_mutex> gate(r.teardown);
            r.applicationAlive = true;
        }
        qAddPostRoutine(applicationEnds);
    }
}

bool DatabaseWorkerConnection::waitForAllReleased(QDeadlineTimer deadline)
{
    WorkerRegistry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    while (r.liveConnections > 0) {
        const auto wait = std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()));
        if (deadline.isForever())
            r.released.wait(lock);
        else if (r.released.wait_for(lock, wait) == std::cv_status::timeout)
            return r.liveConnections <= 0;
    }
    return true;
}

void DatabaseWorkerConnection::withdrawMaster(const QString &name)
{
    WorkerRegistry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.masters.remove(name);
}

bool DatabaseWorkerConnection::acquire(const QString &masterConnectionName, QSqlDatabase &connection)
{
    // Drop the caller's handle first: it may be this thread's previous
    // connection, which is about to be replaced.
    connection = QSqlDatabase();
    if (masterConnectionName.isEmpty())
        return false;

    WorkerRegistry &r = registry();
    WorkerSlot &slot = t_slot;

    MasterEntry master;
    bool known = false;
    {
        std::unique_lock<std::mutex> lock(r.mutex);
        auto it = r.masters.constFind(masterConnectionName);
        if (it != r.masters.constEnd()) {
            master = it.value();
            known = true;
        }
    }
    if (!known) {
        // The account this task was started for is no longer open.
        slot.release();
        qWarning().noquote() << "DatabaseWorkerConnection::acquire - 主连接未打开 masterConn=" << masterConnectionName;
        return false;
    }

    if (!slot.name.isEmpty() && (slot.master != masterConnectionName || slot.generation != master.generation))
        slot.release();

    if (slot.name.isEmpty()) {
        const QString name =
            QStringLiteral("tivra_worker_%1_%2").arg(slot.threadSerial()).arg(master.generation);
        std::unique_lock<std::mutex> lock(r.mutex);
        // The master may have been withdrawn since it was looked up; cloning
        // under the registry lock keeps the clone and the master in step.
        auto it = r.masters.constFind(masterConnectionName);
        if (it == r.masters.constEnd() || it->generation != master.generation) {
            lock.unlock();
            qWarning().noquote() << "DatabaseWorkerConnection::acquire - 主连接已切换 masterConn="
                                 << masterConnectionName;
            return false;
        }
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        QSqlDatabase clone = QSqlDatabase::cloneDatabase(masterConnectionName, name);
        lock.unlock();
        if (!clone.isValid()) {
            clone = QSqlDatabase();
            if (QSqlDatabase::contains(name))
                QSqlDatabase::removeDatabase(name);
            qWarning().noquote() << "DatabaseWorkerConnection::acquire - clone 无效 masterConn="
                                 << masterConnectionName;
            return false;
        }
        slot.name = name;
        slot.master = masterConnectionName;
        slot.generation = master.generation;
        {
            std::lock_guard<std::mutex> counted(r.mutex);
            ++r.liveConnections;
        }
    }

    QSqlDatabase db = QSqlDatabase::database(slot.name, false);
    if (!db.isValid()) {
        db = QSqlDatabase();
        slot.release();
        qWarning().noquote() << "DatabaseWorkerConnection::acquire - clone 无效 masterConn=" << masterConnectionName;
        return false;
    }
    if (!db.isOpen() && !db.open()) {
        const QString errorText = db.lastError().text();
        db = QSqlDatabase();
        slot.release();
        qWarning().noquote() << "DatabaseWorkerConnection::acquire - open 失败:" << errorText;
        return false;
    }
    {
        // An account switch between the clone and the open: do not hand out a
        // connection to the file that was just closed.
        std::unique_lock<std::mutex> lock(r.mutex);
        auto it = r.masters.constFind(masterConnectionName);
        if (it == r.masters.constEnd() || it->generation != slot.generation) {
            lock.unlock();
            db = QSqlDatabase();
            slot.release();
            qWarning().noquote() << "DatabaseWorkerConnection::acquire - 主连接已切换 masterConn="
                                 << masterConnectionName;
            return false;
        }
    }
    connection = db;
    return true;
}
