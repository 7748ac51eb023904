#include "support/EndWithTest.h"
#include "support/FullDisk.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"
#include "storage/PendingScriptUploads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <QMutex>

using namespace storagetest;

namespace {

// A thread that runs functions on request and waits for them, so a test can
// interleave worker steps with GUI-thread steps. Standard primitives hand
// each function over and back (a thread sanitizer follows them), and the
// thread is joined, its own teardown included, when it stops.
class WorkerThread
{
public:
    WorkerThread()
        : m_thread([this] { run(); })
    {
    }
    ~WorkerThread() { stop(); }

    void call(const std::function<void()> &fn)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &fn;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_job == nullptr; });
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_job != nullptr || m_quit; });
            if (!m_job)
                return;
            const std::function<void()> *job = m_job;
            lock.unlock();
            (*job)();
            lock.lock();
            m_job = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()> *m_job = nullptr;
    bool m_quit = false;
    std::thread m_thread;  // last: starts once the rest is set up
};

QString firstCategoryName(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT name FROM categories ORDER BY id LIMIT 1")) && q.next())
        return q.value(0).toString();
    return QString();
}

bool insertCategory(const QString &name)
{
    QSqlQuery q(DatabaseManager::instance()->database());
    q.prepare(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES (?, 1)"));
    q.addBindValue(name);
    return q.exec();
}

bool isRegistered(const QString &name)
{
    return QSqlDatabase::connectionNames().contains(name);
}

QStringList workerConnections()
{
    QStringList names = QSqlDatabase::connectionNames();
    names = names.filter(QRegularExpression(QStringLiteral("^tivra_worker_")));
    names.sort();
    return names;
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private:
    DatabaseManager *m_manager = nullptr;

private slots:
    void initTestCase()
    {
        m_manager = DatabaseManager::instance();
        QVERIFY(m_manager);
        QCOMPARE(DatabaseManager::instance(), m_manager);
    }

    void openCreatesAccountFile_data()
    {
        QTest::addColumn<bool>("zeroByteFile");
        QTest::newRow("no file") << false;
        QTest::newRow("zero-byte file") << true;
    }

    void openCreatesAccountFile()
    {
        QFETCH(bool, zeroByteFile);
        const int userId = zeroByteFile ? 12 : 11;
        removeAccount(userId);
        const QString path = databasePath(userId);
        if (zeroByteFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        QVERIFY(m_manager->initialize(userId, QStringLiteral("alice")));
        QVERIFY(m_manager->isInitialized());
        QCOMPARE(m_manager->currentUserId(), userId);
        QVERIFY(m_manager->lastError().isEmpty());
        QCOMPARE(m_manager->database().databaseName(), path);
        // The connection follows the account folder: by id, never by name.
        QCOMPARE(m_manager->database().connectionName(), QStringLiteral("user_%1_main").arg(userId));
        QCOMPARE(m_manager->userVersion(), 7);

        QSqlQuery q(m_manager->database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next());
        QCOMPARE(q.value(0).toInt(), 5000);
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void invalidUserIdClosesPreviousConnection_data()
    {
        QTest::addColumn<int>("userId");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }

    void invalidUserIdClosesPreviousConnection()
    {
        QFETCH(int, userId);
        QVERIFY(m_manager->initialize(13));
        QVERIFY(insertCategory(QStringLiteral("kept")));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无效的用户ID")));
        QVERIFY(!m_manager->initialize(userId));
        QCOMPARE(m_manager->lastError(),
                 QStringLiteral("DatabaseManager[initialize]: 无效的用户ID=%1，必须指定有效的用户ID").arg(userId));
        QVERIFY(!m_manager->isInitialized());
        // Nothing keeps reading the previous account's file.
        QVERIFY(!m_manager->database().isOpen());
        QVERIFY(!isRegistered(QStringLiteral("user_13_main")));
        QVERIFY(!m_manager->hasLocalData());

        // The file itself is untouched and opens again.
        QVERIFY(m_manager->initialize(13));
        QCOMPARE(firstCategoryName(m_manager->database()), QStringLiteral("kept"));
    }

    // A store SQLite cannot read soundly is set aside under a new name (its
    // bytes kept as they were) and the account opens on a new empty store,
    // which the start-up fills from the cloud; the user is told where the old
    // file went.
    void damagedStoreIsSetAsideAndOpensEmpty_data()
    {
        QTest::addColumn<QString>("damage");
        // The whole-file check started ahead on a pool thread (as a start
        // with a stored session does): "damaged" of the damaged file, "sound"
        // of the file before it was damaged (a result that no longer holds).
        QTest::addColumn<QString>("checkAhead");
        QTest::newRow("not a database") << "text" << "";
        QTest::newRow("broken header") << "header" << "";
        QTest::newRow("pages overwritten") << "pages" << "";
        QTest::newRow("cut in half") << "cut" << "";
        QTest::newRow("pages overwritten, checked ahead") << "pages" << "damaged";
        QTest::newRow("not a database, checked ahead") << "text" << "damaged";
        QTest::newRow("cut in half after a check ahead") << "cut" << "sound";
    }

    void damagedStoreIsSetAsideAndOpensEmpty()
    {
        QFETCH(QString, damage);
        QFETCH(QString, checkAhead);
        const int userId = 14;
        removeAccount(userId);
        const QString path = databasePath(userId);
        QVERIFY(m_manager->initialize(userId));
        {
            DatabaseTransaction unit(m_manager);
            for (int i = 0; i < 2000; ++i)
                QVERIFY(insertCategory(QStringLiteral("分类%1 ").arg(i) + QString(150, u'x')));
            QVERIFY(unit.commit());
        }
        QVERIFY(m_manager->initialize(15));
        if (checkAhead == QLatin1String("sound")) {
            StoreCheckAhead::start(path);
            QThreadPool::globalInstance()->waitForDone();
        }

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 200000);
        if (damage == QLatin1String("text"))
            bytes = QByteArray("This is not a database file, just some text.\n").repeated(40);
        else if (damage == QLatin1String("header"))
            bytes.replace(0, 100, QByteArray(100, '\x7f'));
        else if (damage == QLatin1String("pages"))
            bytes.replace(bytes.size() / 2, 16384, QByteArray(16384, '\x5a'));
        else
            bytes.truncate(bytes.size() / 2);
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.close();
        if (checkAhead == QLatin1String("damaged"))
            StoreCheckAhead::start(path);

        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->isInitialized());
        QVERIFY(!m_manager->hasLocalData());
        QVERIFY(m_manager->loadAllCategories().isEmpty());
        const QString kept = m_manager->setAsideStorePath();
        QVERIFY(kept.startsWith(path + QStringLiteral(".damaged-")));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), bytes);
        QVERIFY(m_manager->userMessage().contains(QDir::toNativeSeparators(kept)));

        // The next start opens the new store as it is, with nothing to tell.
        if (!checkAhead.isEmpty()) {
            QVERIFY(m_manager->initialize(15));
            StoreCheckAhead::start(path);
        }
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->setAsideStorePath().isEmpty());
        QVERIFY(m_manager->userMessage().isEmpty());
    }

    // Edits the cloud has not taken yet live only in the store: when it is
    // set aside as damaged, they go over into the new store where the old
    // file still reads (and the new store still gets its first download);
    // where it does not, the user is told they may be in the kept file.
    void damagedStoreKeepsUnsentEdits_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("carried");
        QTest::newRow("pages overwritten, the edits still read") << "pages" << true;
        QTest::newRow("not a database") << "text" << false;
    }

    void damagedStoreKeepsUnsentEdits()
    {
        QFETCH(QString, damage);
        QFETCH(bool, carried);
        const int userId = 19;
        removeAccount(userId);
        const QString path = databasePath(userId);
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO category_groups (id, name, cloud_id) VALUES (3, '售后组', 303)")));
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO categories (id, name, group_id, cloud_id) VALUES (7, '售后', 3, 707)")));
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO scripts (id, category_id, title, plain_content, cloud_id, cloud_category_id) VALUES "
            "(21, 7, '退款', '改过还没上传', 9021, 707), (22, 7, '发货', '云端已有', 9022, 707)")));
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO frequent_phrases (id, cloud_id, content, sort_order) VALUES (5, 0, '新短语', 1)")));
        QVERIFY(PendingScriptUploads::record(m_manager->database(), 21, QStringLiteral("网络错误")));
        QVERIFY(PendingPhraseUploads::record(m_manager->database(), 5, QStringLiteral("req-5")));
        {
            DatabaseTransaction unit(m_manager);
            for (int i = 0; i < 2000; ++i)
                QVERIFY(insertCategory(QStringLiteral("分类%1 ").arg(i) + QString(150, u'x')));
            QVERIFY(unit.commit());
        }
        QVERIFY(m_manager->initialize(15));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (damage == QLatin1String("text"))
            bytes = QByteArray("This is not a database file, just some text.\n").repeated(40);
        else
            bytes.replace(bytes.size() / 2, 16384, QByteArray(16384, '\x5a'));
        file.resize(0);
        file.seek(0);
        file.write(bytes);
        file.close();

        QVERIFY(m_manager->initialize(userId));
        const QString kept = m_manager->setAsideStorePath();
        QVERIFY(!kept.isEmpty());
        const QString message = m_manager->userMessage();
        QVERIFY2(message.contains(QDir::toNativeSeparators(kept)), qPrintable(message));
        // The new store still needs its download: the carried rows are no
        // library of their own.
        QVERIFY(!m_manager->hasLocalData());
        QSqlDatabase db = m_manager->database();
        const auto rows = [&db](const QString &sql) {
            QStringList out;
            QSqlQuery q(db);
            if (!q.exec(sql))
                return QStringList{q.lastError().text()};
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        if (carried) {
            QVERIFY2(message.contains(QStringLiteral("（2 项）已保留")), qPrintable(message));
            QCOMPARE(rows(QStringLiteral("SELECT id || ':' || plain_content || ':' || cloud_id FROM scripts")),
                     QStringList{QStringLiteral("21:改过还没上传:9021")});
            QCOMPARE(rows(QStringLiteral("SELECT script_id || ':' || last_error FROM pending_script_uploads")),
                     QStringList{QStringLiteral("21:网络错误")});
            QCOMPARE(rows(QStringLiteral("SELECT id || ':' || group_id || ':' || cloud_id FROM categories")),
                     QStringList{QStringLiteral("7:3:707")});
            QCOMPARE(rows(QStringLiteral("SELECT cloud_id FROM category_groups")), QStringList{QStringLiteral("303")});
            QCOMPARE(rows(QStringLiteral("SELECT content FROM frequent_phrases")), QStringList{QStringLiteral("新短语")});
            QCOMPARE(rows(QStringLiteral("SELECT phrase_id || ':' || client_request_id FROM pending_phrase_uploads")),
                     QStringList{QStringLiteral("5:req-5")});
            // What a download does with marked rows: the edit survives it.
            const PendingScriptUploads::Snapshot snapshot = PendingScriptUploads::take(db);
            QCOMPARE(snapshot.rows.size(), 1);
        } else {
            QVERIFY2(message.contains(QStringLiteral("尚未上传到云端的修改可能只在这个文件中")), qPrintable(message));
            QCOMPARE(rows(QStringLiteral("SELECT COUNT(1) FROM scripts")), QStringList{QStringLiteral("0")});
            QCOMPARE(rows(QStringLiteral("SELECT COUNT(1) FROM pending_script_uploads")), QStringList{QStringLiteral("0")});
        }
        // The kept file is as it was.
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), bytes);

        // A library downloaded over the carried rows counts as one.
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO scripts (category_id, title, cloud_id) VALUES (7, '下载的', 9030)")));
        QVERIFY(m_manager->hasLocalData());
    }

    // A disk with no space left stops the store from opening; the message
    // names the cause and the folder instead of asking to try again. The
    // full disk is the process's file size limit: writes beyond it fail
    // as on a full disk.
    void fullDiskIsNamed_data()
    {
        QTest::addColumn<bool>("existing");
        // The largest file the process may write: 40 kB leaves room for
        // the store's shared memory (32 kB), not for its log; 1000 bytes
        // not even for the shared memory. SQLite reports an I/O error
        // either way; what the disk has left tells the cause.
        QTest::addColumn<int>("limit");
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("named");
        const qint64 plenty = qint64(1) << 30;
        QTest::newRow("new store: no room for the log") << false << 40000 << qint64(0) << true;
        QTest::newRow("new store: no room for the shared memory") << false << 1000 << qint64(0) << true;
        QTest::newRow("existing store: no room for the shared memory") << true << 1000 << qint64(0) << true;
        QTest::newRow("existing store: an I/O error with space to spare") << true << 1000 << plenty << false;
    }

    void fullDiskIsNamed()
    {
        QFETCH(bool, existing);
        QFETCH(int, limit);
        QFETCH(qint64, freeBytes);
        QFETCH(bool, named);
        const int userId = 23;
        removeAccount(userId);
        const QString folder = QFileInfo(databasePath(userId)).absolutePath();
        if (existing) {
            QVERIFY(m_manager->initialize(userId));
            QVERIFY(insertCategory(QStringLiteral("已有")));
            QVERIFY(m_manager->initialize(15));
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        QStringList probed;
        DatabaseManager::setFreeSpaceProbe([&](const QString &f) {
            probed << f;
            return freeBytes;
        });
        bool opened = true;
        {
            tivra::test::FullDisk full{rlim_t(limit)};
            QVERIFY(full.isActive());
            opened = m_manager->initialize(userId);
        }
        DatabaseManager::setFreeSpaceProbe({});
        QVERIFY(!opened);
        QVERIFY(!m_manager->isInitialized());
        // The fault fired: SQLite refused the store.
        QVERIFY2(m_manager->lastError().contains(QStringLiteral("sqliteError")), qPrintable(m_manager->lastError()));
        const QString message = m_manager->userMessage();
        if (named) {
            QVERIFY2(message.contains(QStringLiteral("磁盘空间已满")), qPrintable(message));
            QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
        } else {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(probed, QStringList{folder});
        }
        // With space again, the store opens as it was: nothing was set aside.
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(m_manager->setAsideStorePath().isEmpty());
        QCOMPARE(firstCategoryName(m_manager->database()), existing ? QStringLiteral("已有") : QString());
    }

    // A store a newer version of the program wrote is neither used nor
    // changed, and the user is told why.
    void storeOfANewerVersionIsRefused()
    {
        const int userId = 18;
        removeAccount(userId);
        const QString path = databasePath(userId);
        QVERIFY(m_manager->initialize(userId));
        QVERIFY(insertCategory(QStringLiteral("新版本")));
        QVERIFY(m_manager->executeSql(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseManager::kSchemaVersion + 1)));
        QVERIFY(m_manager->initialize(15));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QVERIFY(!m_manager->initialize(userId));
        QVERIFY(!m_manager->isInitialized());
        QVERIFY(m_manager->userMessage().contains(QStringLiteral("更新版本")));
        QVERIFY(m_manager->setAsideStorePath().isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(QFile::exists(path));
    }

    // A store or data folder that cannot be written is named in the message.
    void unwritablePlaceIsNamed_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("folder in place of the store") << false;
        QTest::newRow("file in place of the data folder") << true;
    }

    void unwritablePlaceIsNamed()
    {
        QFETCH(bool, folderIsAFile);
        const int userId = 16;
        removeAccount(userId);
        const QString path = databasePath(userId);
        QString named = path;
        if (folderIsAFile) {
            named = QFileInfo(path).absolutePath();
            QVERIFY(QDir(named).removeRecursively());
            QFile blocker(named);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        QVERIFY(!m_manager->initialize(userId));
        QVERIFY(!m_manager->database().isValid());
        QVERIFY(!isRegistered(QStringLiteral("user_16_main")));
        QVERIFY2(m_manager->userMessage().contains(QDir::toNativeSeparators(named)),
                 qPrintable(m_manager->userMessage()));
        if (folderIsAFile)
            QVERIFY(QFileInfo(named).isFile());
        else
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QFile::remove(named);
    }

    void reopenSwitchesAccount()
    {
        removeAccount(21);
        removeAccount(22);
        QVERIFY(m_manager->initialize(21));
        QVERIFY(insertCategory(QStringLiteral("A")));
        QSqlDatabase heldByModel = m_manager->database();

        QVERIFY(m_manager->reopenForUser(22));
        QCOMPARE(m_manager->currentUserId(), 22);
        QVERIFY(!isRegistered(QStringLiteral("user_21_main")));
        QVERIFY(isRegistered(QStringLiteral("user_22_main")));
        // A handle kept from before the switch no longer reaches A's file.
        QVERIFY(!heldByModel.isOpen());
        QVERIFY(firstCategoryName(heldByModel).isEmpty());
        QVERIFY(!m_manager->hasLocalData());
        QVERIFY(firstCategoryName(m_manager->database()).isEmpty());

        QVERIFY(m_manager->reopenForUser(21));
        QCOMPARE(firstCategoryName(m_manager->database()), QStringLiteral("A"));
        QVERIFY(!isRegistered(QStringLiteral("user_22_main")));
    }

    void executeSqlHandsBackQuery()
    {
        QVERIFY(m_manager->initialize(23));
        QSqlQuery q;
        QSqlError error;
        QVERIFY(m_manager->executeSql(QStringLiteral("SELECT 40 + 2"), &q, &error));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 42);
        QCOMPARE(error.type(), QSqlError::NoError);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SQL查询失败:.*no_such_table")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("查询: SELECT x FROM no_such_table$")));
        QSqlQuery failed;
        QVERIFY(!m_manager->executeSql(QStringLiteral("SELECT x FROM no_such_table"), &failed, &error));
        QVERIFY(error.type() != QSqlError::NoError);
        QCOMPARE(failed.lastError().type(), error.type());
        QCOMPARE(failed.lastQuery(), QStringLiteral("SELECT x FROM no_such_table"));
    }

    void hasLocalData_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QStringList() << false;
        QTest::newRow("one category") << QStringList{QStringLiteral("INSERT INTO categories (name) VALUES ('c')")}
                                      << true;
        QTest::newRow("one script, no category")
            << QStringList{QStringLiteral("INSERT INTO scripts (category_id, title) VALUES (99, 't')")} << true;
        QTest::newRow("only history and phrases")
            << QStringList{QStringLiteral("INSERT INTO search_history (query) VALUES ('q')"),
                           QStringLiteral("INSERT INTO frequent_phrases (content) VALUES ('p')")}
            << false;
    }

    void hasLocalData()
    {
        QFETCH(QStringList, statements);
        QFETCH(bool, expected);
        removeAccount(24);
        QVERIFY(m_manager->initialize(24));
        for (const QString &sql : statements)
            QVERIFY(m_manager->executeSql(sql));
        QCOMPARE(m_manager->hasLocalData(), expected);
    }

    void loadAllCategories()
    {
        removeAccount(25);
        QVERIFY(m_manager->initialize(25));
        QVERIFY(m_manager->executeSql(QStringLiteral(
            "INSERT INTO categories (id, name, color, group_id, sort_order, cloud_id, team_id, created_at, updated_at) "
            "VALUES (1, 'late', '#fff', 3, 2, 501, 9, '2024-05-06 07:08:09', '2024-05-07 10:11:12'),"
            "(2, 'first', '', NULL, 1, NULL, NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00'),"
            "(3, 'tie', '', 0, 2, 0, NULL, '2024-01-01 00:00:00', '2024-01-01 00:00:00')")));

        const QList<Category> categories = m_manager->loadAllCategories();
        QCOMPARE(categories.size(), 3);
        QCOMPARE(categories.at(0).name, QStringLiteral("first"));
        QCOMPARE(categories.at(1).name, QStringLiteral("late"));
        QCOMPARE(categories.at(2).name, QStringLiteral("tie"));

        const Category &first = categories.at(0);
        QCOMPARE(first.groupId, 0);
        QCOMPARE(first.cloudId, 0);
        QCOMPARE(first.teamId, 0);

        const Category &late = categories.at(1);
        QCOMPARE(late.id, 1);
        QCOMPARE(late.color, QStringLiteral("#fff"));
        QCOMPARE(late.groupId, 3);
        QCOMPARE(late.sortOrder, 2);
        QCOMPARE(late.cloudId, 501);
        QCOMPARE(late.teamId, 9);
        QCOMPARE(late.createdAt, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QCOMPARE(late.updatedAt, QDateTime(QDate(2024, 5, 7), QTime(10, 11, 12)));
        QVERIFY(late.clientRequestId.isEmpty());
    }

    void updateCategoryColorBindsText()
    {
        removeAccount(26);
        QVERIFY(m_manager->initialize(26));
        QVERIFY(insertCategory(QStringLiteral("c")));
        const QString hostile = QStringLiteral("#123'); DROP TABLE categories; --");
        QVERIFY(m_manager->updateCategoryColor(1, hostile));
        QCOMPARE(m_manager->loadAllCategories().value(0).color, hostile);
    }

    void transactionGuard()
    {
        removeAccount(27);
        QVERIFY(m_manager->initialize(27));
        {
            DatabaseTransaction tx(m_manager);
            QVERIFY(tx.isActive());
            QVERIFY(insertCategory(QStringLiteral("committed")));
            QVERIFY(tx.commit());
            QVERIFY(!tx.commit()); // a second commit does nothing
        }
        {
            DatabaseTransaction tx(m_manager);
            QVERIFY(insertCategory(QStringLiteral("dropped")));
        } // destroyed uncommitted: rolled back
        {
            DatabaseTransaction tx(m_manager);
            QVERIFY(insertCategory(QStringLiteral("rolled back")));
            tx.rollback();
            QVERIFY(!tx.commit());
        }
        QCOMPARE(mainColumn(m_manager->database(), QStringLiteral("SELECT name FROM categories")),
                 QStringList{QStringLiteral("committed")});

        // The helpers report the driver's answers unchanged.
        QVERIFY(m_manager->beginTransaction());
        QVERIFY(!m_manager->beginTransaction());
        QVERIFY(m_manager->rollbackTransaction());
        QVERIFY(!m_manager->commitTransaction());

        DatabaseTransaction none(nullptr);
        QVERIFY(!none.isActive());
        QVERIFY(!none.commit());
    }

    void transactionGuardRefusesNestedBegin()
    {
        QVERIFY(m_manager->initialize(27));
        QVERIFY(m_manager->beginTransaction());
        {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("开始事务失败")));
            DatabaseTransaction inner(m_manager);
            QVERIFY(!inner.isActive());
            QVERIFY(!inner.commit());
        } // an inactive guard must not roll back the outer transaction
        QVERIFY(insertCategory(QStringLiteral("outer")));
        QVERIFY(m_manager->commitTransaction());
        QVERIFY(mainColumn(m_manager->database(), QStringLiteral("SELECT name FROM categories"))
                    .contains(QStringLiteral("outer")));
    }

    void workerConnectionPerThread()
    {
        removeAccount(31);
        QVERIFY(m_manager->initialize(31));
        QVERIFY(insertCategory(QStringLiteral("A31")));
        const QString master = m_manager->database().connectionName();

        WorkerThread one;
        WorkerThread two;
        QString firstName, secondName, otherName, read;
        bool firstOk = false, secondOk = false, otherOk = false;
        one.call([&] {
            QSqlDatabase c;
            firstOk = DatabaseWorkerConnection::acquire(master, c);
            firstName = c.connectionName();
            read = firstCategoryName(c);
            secondOk = DatabaseWorkerConnection::acquire(master, c);
            secondName = c.connectionName();
        });
        two.call([&] {
            QSqlDatabase c;
            otherOk = DatabaseWorkerConnection::acquire(master, c);
            otherName = c.connectionName();
        });
        QVERIFY(firstOk && secondOk && otherOk);
        QCOMPARE(read, QStringLiteral("A31"));
        QVERIFY(firstName.startsWith(QStringLiteral("tivra_worker_")));
        QCOMPARE(secondName, firstName);
        QVERIFY(otherName != firstName);
        QVERIFY(firstName != master && otherName != master);
    }

    void workerConnectionEmptyMasterName()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QSqlDatabase c;
        QVERIFY(!DatabaseWorkerConnection::acquire(QString(), c));
        QVERIFY(!c.isValid());
    }

    // A worker that holds a connection while the account switches must not
    // go on reading the previous account's file on its next task, and a task
    // started for the previous account is refused.
    void workerFollowsAccountSwitch()
    {
        removeAccount(41);
        removeAccount(42);
        QVERIFY(m_manager->initialize(41));
        QVERIFY(insertCategory(QStringLiteral("A")));
        const QString masterA = m_manager->database().connectionName();

        WorkerThread worker;
        QSqlDatabase held; // lives on and is used by the worker only
        QString readBefore, nameBefore;
        worker.call([&] {
            if (DatabaseWorkerConnection::acquire(masterA, held)) {
                readBefore = firstCategoryName(held);
                nameBefore = held.connectionName();
            }
        });
        QCOMPARE(readBefore, QStringLiteral("A"));
        QVERIFY(isRegistered(nameBefore));

        QVERIFY(m_manager->reopenForUser(42));
        QVERIFY(insertCategory(QStringLiteral("B")));
        const QString masterB = m_manager->database().connectionName();
        QVERIFY(masterB != masterA);

        bool staleOk = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("主连接未打开 masterConn= user_41_main")));
        worker.call([&] { staleOk = DatabaseWorkerConnection::acquire(masterA, held); });
        QVERIFY(!staleOk);
        QVERIFY(!isRegistered(nameBefore));

        QString readAfter, nameAfter;
        worker.call([&] {
            if (DatabaseWorkerConnection::acquire(masterB, held)) {
                readAfter = firstCategoryName(held);
                nameAfter = held.connectionName();
            }
        });
        QCOMPARE(readAfter, QStringLiteral("B"));

        // Reopening the same account also replaces the worker's connection.
        QVERIFY(m_manager->initialize(42));
        QString readReopened, nameReopened;
        worker.call([&] {
            if (DatabaseWorkerConnection::acquire(masterB, held)) {
                readReopened = firstCategoryName(held);
                nameReopened = held.connectionName();
            }
        });
        QCOMPARE(readReopened, QStringLiteral("B"));
        QVERIFY(nameReopened != nameAfter);
        QVERIFY(!isRegistered(nameAfter));

        // After a failed initialize no worker reaches any file.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无效的用户ID")));
        QVERIFY(!m_manager->initialize(0));
        bool afterFailure = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("主连接未打开")));
        worker.call([&] { afterFailure = DatabaseWorkerConnection::acquire(masterB, held); });
        QVERIFY(!afterFailure);
        QVERIFY(!isRegistered(nameReopened));

        worker.call([&] { held = QSqlDatabase(); });
        worker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(workerConnections().isEmpty(), 5000);
    }

    void workerConnectionClosedWhenThreadEnds()
    {
        QVERIFY(m_manager->initialize(43));
        const QString master = m_manager->database().connectionName();
        QVERIFY(workerConnections().isEmpty());

        // A plain QThread. Its name is handed over under a lock: the order
        // that QThread::wait() gives lies inside Qt, out of ThreadSanitizer's
        // sight.
        QString threadName;
        std::mutex threadNameMutex;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            QSqlDatabase c;
            if (DatabaseWorkerConnection::acquire(master, c)) {
                const std::lock_guard<std::mutex> lock(threadNameMutex);
                threadName = c.connectionName();
            }
        }));
        thread->start();
        QVERIFY(thread->wait(10000));
        const QString name = [&] {
            const std::lock_guard<std::mutex> lock(threadNameMutex);
            return threadName;
        }();
        QVERIFY(!name.isEmpty());
        // wait() returns as Qt finishes the thread; the thread's own clean-up
        // completes a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!isRegistered(name), 5000);

        // Pool threads that retire after being idle: each task ran on a
        // thread that is gone, so nothing may pile up.
        QThreadPool pool;
        pool.setExpiryTimeout(20);
        pool.setMaxThreadCount(2);
        QStringList names;
        QMutex namesMutex;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 4; ++i) {
                pool.start([&] {
                    QSqlDatabase c;
                    if (DatabaseWorkerConnection::acquire(master, c)) {
                        QSqlQuery q(c);
                        q.exec(QStringLiteral("SELECT COUNT(1) FROM scripts"));
                        QMutexLocker lock(&namesMutex);
                        names << c.connectionName();
                    }
                });
            }
            QVERIFY(pool.waitForDone(10000));
            QTRY_VERIFY_WITH_TIMEOUT(pool.activeThreadCount() == 0 && workerConnections().isEmpty(), 5000);
            QThread::msleep(60); // let the idle threads expire before the next round
        }
        QCOMPARE(names.size(), 12);
        QVERIFY(workerConnections().isEmpty());

        // A thread not started by Qt.
        QString stdName;
        std::thread plain([&] {
            QSqlDatabase c;
            if (DatabaseWorkerConnection::acquire(master, c))
                stdName = c.connectionName();
        });
        plain.join();
        QVERIFY(!stdName.isEmpty());
        QVERIFY(!isRegistered(stdName));
    }

    // A pool thread ends, and releases its connection from its own
    // teardown, with nothing but time between that and the process's exit:
    // the exit must not pull the registry away from under it.
    void workerEndingBeforeTheExitIsOrdered()
    {
        QProcess child;
        tivra::test::endWithTest(child);
        child.setProcessEnvironment(tivra::test::childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("workerEndsAsChildProcess")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray errors = child.readAllStandardError();
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(output.contains("PASS   : TestDatabase::workerEndsAsChildProcess()"), output.constData());
        // A thread sanitizer's report of the child goes into this program's
        // output, where the sanitizer run sorts it with every other report.
        if (!errors.isEmpty())
            std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void workerEndsAsChildProcess()
    {
        if (tivra::test::childHome().isEmpty())
            QSKIP("runs only as a child process");
        QVERIFY(m_manager->initialize(45));
        const QString master = m_manager->database().connectionName();
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(10);
        std::atomic<bool> acquired{false};
        pool->start([&] {
            QSqlDatabase c;
            acquired = DatabaseWorkerConnection::acquire(master, c);
        });
        QVERIFY(pool->waitForDone(10000));
        QVERIFY(acquired.load());
        // The idle thread retires and its end releases the connection while
        // the application lives; only polling orders that before the exit.
        QTRY_VERIFY_WITH_TIMEOUT(workerConnections().isEmpty(), 10000);
    }

    // Must stay last: after the shut-down the manager is gone for good.
    // A pool thread that wrote a moment ago still holds its connection; the
    // shut-down waits for the pool, so the store is closed completely (SQLite
    // folds the -wal file back and removes it with the last connection).
    void shutDownClosesEveryConnection()
    {
        QVERIFY(m_manager->initialize(44));
        QSqlDatabase kept = m_manager->database();
        QVERIFY(kept.isOpen());
        const QString path = kept.databaseName();
        const QString master = kept.connectionName();
        std::atomic<bool> wrote{false};
        QThreadPool::globalInstance()->start([&] {
            QSqlDatabase c;
            if (DatabaseWorkerConnection::acquire(master, c)) {
                QSqlQuery q(c);
                wrote = q.exec(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('pool', 1)"));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(wrote.load() && QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(DatabaseManager::shutDown(10000));
        QVERIFY(!kept.isOpen());
        QVERIFY(workerConnections().isEmpty());
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(path + QStringLiteral("-shm")));
        QCOMPARE(DatabaseManager::instance(), nullptr);
        DatabaseManager::destroyInstance();
        QCOMPARE(DatabaseManager::instance(), nullptr);
        m_manager = nullptr;
    }
};

TIVRA_TEST_MAIN_CORE(TestDatabase)
#include "tst_database.moc"
