#include "importexport/TivraBackupHandler.h"

#include "core/Global.h"
#include "importexport/FileDatabase.h"
#include "importexport/OffGuiThread.h"
#include "importexport/ProgressPacer.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QDirIterator>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <exception>
#include <filesystem>
#include <memory>

namespace {

QString mimeFor(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (lower.endsWith(QLatin1String(".bmp")))
        return QStringLiteral("image/bmp");
    return QStringLiteral("image/jpeg");
}

QVariant nullableInt(const QJsonValue &v)
{
    return (v.isUndefined() || v.isNull()) ? QVariant(QMetaType(QMetaType::Int)) : QVariant(v.toInt());
}

// The temporary files of an export: ".<name>.tivra.<12 hex>.part", its
// "-journal" and its ".lock". Group 1 is the ".part" file's own name.
const QRegularExpression &exportTemporaryName()
{
    static const QRegularExpression name(
        QStringLiteral("^(\\..+\\.[Tt][Ii][Vv][Rr][Aa]\\.[0-9a-f]{12}\\.part)(-journal|\\.lock)?$"));
    return name;
}

// An export's own files without a lock file (left by a version that held
// none) are taken for stale only when they have not changed for this long.
constexpr qint64 kUnlockedQuietSecs = 10 * 60;

const QString kExportFoldersKey = QStringLiteral("backupExport/folders");
constexpr int kRememberedFolders = 8;

QSettings *openSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

// Remembers the folder of an export, so the next start can tidy it.
void rememberExportFolder(const QString &folder)
{
    std::unique_ptr<QSettings> settings(openSettings());
    QStringList folders = settings->value(kExportFoldersKey).toStringList();
    folders.removeAll(folder);
    folders.prepend(folder);
    while (folders.size() > kRememberedFolders)
        folders.removeLast();
    settings->setValue(kExportFoldersKey, folders);
}

} // namespace

int TivraBackupHandler::removeStaleExportFiles(const QString &folder)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return 0;
    QSet<QString> parts;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = exportTemporaryName().match(name);
        if (match.hasMatch())
            parts.insert(match.captured(1));
    }
    int removed = 0;
    const QDateTime quietSince = QDateTime::currentDateTimeUtc().addSecs(-kUnlockedQuietSecs);
    for (const QString &part : std::as_const(parts)) {
        const QString path = dir.filePath(part);
        const QStringList files = {path, path + QStringLiteral("-journal")};
        QLockFile lock(path + QStringLiteral(".lock"));
        // Only the owner's death makes a lock stale, never its age: an
        // export may take long.
        lock.setStaleLockTime(0);
        if (!QFileInfo::exists(lock.fileName())) {
            bool quiet = true;
            for (const QString &file : files) {
                const QFileInfo info(file);
                quiet = quiet && (!info.exists() || info.lastModified().toUTC() < quietSince);
            }
            if (!quiet)
                continue;
        }
        // A running export holds its lock; one ended from outside left a
        // lock of a process that is gone, which tryLock takes over.
        if (!lock.tryLock(0))
            continue;
        for (const QString &file : files) {
            if (QFile::exists(file) && QFile::remove(file))
                ++removed;
        }
        qInfo().noquote() << "TivraBackupHandler: 已清理未完成导出的临时文件" << QDir::toNativeSeparators(path);
    }
    return removed;
}

int TivraBackupHandler::removeStaleExportFilesOfEarlierExports()
{
    std::unique_ptr<QSettings> settings(openSettings());
    int removed = 0;
    for (const QString &folder : settings->value(kExportFoldersKey).toStringList())
        removed += removeStaleExportFiles(folder);
    return removed;
}

TivraBackupHandler::TivraBackupHandler(DatabaseManager *manager)
    : m_manager(manager)
    , m_connectionName(QStringLiteral("tivra_backup_connection_%1")
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
    , m_ownThread(QThread::currentThread())
{
}

TivraBackupHandler::~TivraBackupHandler()
{
    // Every wait for the reader returned only once its work had ended; the
    // thread goes before anything its work used.
    m_reader.reset();
}

namespace {

std::function<void(const QString &)> &readerObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

} // namespace

void TivraBackupHandler::setReaderObserverForTesting(std::function<void(const QString &)> observer)
{
    readerObserver() = std::move(observer);
}

void TivraBackupHandler::observeReader(const QString &step)
{
    if (readerObserver())
        readerObserver()(step);
}

void TivraBackupHandler::setProgressCallback(const ProgressCallback &callback)
{
    m_progress = callback;
}

void TivraBackupHandler::report(int current, const QString &text)
{
    if (QThread::currentThread() != m_ownThread) {
        QMutexLocker lock(&m_reportMutex);
        m_pendingReport = qMakePair(current, text);
        return;
    }
    if (m_progress)
        m_progress(current, 100, text);
}

void TivraBackupHandler::forwardReport()
{
    std::optional<QPair<int, QString>> pending;
    {
        QMutexLocker lock(&m_reportMutex);
        pending.swap(m_pendingReport);
    }
    if (pending)
        report(pending->first, pending->second);
}

void TivraBackupHandler::onReader(const std::function<void()> &work, bool evenWhenStopped)
{
    if (!m_reader) {
        m_reader = std::make_unique<QThreadPool>();
        m_reader->setMaxThreadCount(1);
        m_reader->setExpiryTimeout(-1); // the same thread holds the file's connection throughout
    }
    waitForWorker(
        [this, work, evenWhenStopped] {
            if (evenWhenStopped || !m_stopping.load())
                work();
        },
        [this] { forwardReport(); }, 100, m_reader.get(), [this] { requestStop(); });
    forwardReport();
}

void TivraBackupHandler::requestStop()
{
    if (m_stopping.exchange(true))
        return;
    qWarning() << "TivraBackupHandler: the application quits, the backup's reading stops";
    // The statement running on the file (and on its helper connections)
    // ends at its next step.
    filedb::stopStatements(m_connectionName);
    observeReader(QStringLiteral("stop"));
}

void TivraBackupHandler::releaseConnection(const QString &name)
{
    filedb::releaseLater(name);
}

QStringList TivraBackupHandler::tableStatements()
{
    return {QStringLiteral(
                "CREATE TABLE categories (id INTEGER PRIMARY KEY, product TEXT DEFAULT 'tivra', name TEXT NOT NULL, "
                "color TEXT DEFAULT '', group_name TEXT DEFAULT '', group_cloud_id INTEGER DEFAULT 0, sort_order "
                "INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT, cloud_id INTEGER NULL, team_id INTEGER NULL)"),
            QStringLiteral(
                "CREATE TABLE scripts (id INTEGER PRIMARY KEY, product TEXT DEFAULT 'tivra', category_id INTEGER NOT "
                "NULL, title TEXT NOT NULL, plain_content TEXT DEFAULT '', json_data TEXT DEFAULT '[]', image_files "
                "TEXT DEFAULT '', color TEXT DEFAULT '', text_color TEXT DEFAULT '', sort_order INTEGER DEFAULT 1, "
                "item_type INTEGER DEFAULT 0, hotkey TEXT DEFAULT '', match_keywords TEXT DEFAULT '', attachment_file "
                "TEXT DEFAULT '', created_at TEXT, updated_at TEXT, cloud_id INTEGER NULL, cloud_category_id INTEGER "
                "NULL, team_id INTEGER NULL, FOREIGN KEY(category_id) REFERENCES categories(id) ON DELETE CASCADE)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS images (id INTEGER PRIMARY KEY AUTOINCREMENT,file_name TEXT NOT NULL "
                "UNIQUE,file_data BLOB NOT NULL,file_size INTEGER NOT NULL,mime_type TEXT DEFAULT "
                "'image/jpeg',created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS frequent_phrases (id INTEGER PRIMARY KEY, cloud_id INTEGER DEFAULT 0, "
                "content TEXT NOT NULL, sort_order INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT)")};
}

// ---------------------------------------------------------------- export

BackupOperationResult TivraBackupHandler::exportBackup(const BackupOptions &options)
{
    m_result = BackupOperationResult();
    report(0, tr("准备导出数据..."));
    // Everything goes into a temporary file beside the target, which takes
    // the target's place only when the whole backup was written.
    const QFileInfo target(options.filePath);
    const QString temporary = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
    // Held until the temporary file is gone, so that no tidying removes it
    // while this export writes it.
    QLockFile temporaryLock(temporary + QStringLiteral(".lock"));
    temporaryLock.setStaleLockTime(0);
    if (!options.filePath.isEmpty() && target.absoluteDir().exists()) {
        removeStaleExportFiles(target.absolutePath());
        rememberExportFolder(target.absolutePath());
        if (!temporaryLock.tryLock(0))
            qWarning().noquote() << "TivraBackupHandler: 无法锁定临时文件" << temporaryLock.fileName();
    }
    bool added = false;
    bool done = false;
    try {
        if (options.filePath.isEmpty() || !target.absoluteDir().exists()) {
            m_result.message = tr("无法创建备份文件：%1").arg(tr("文件夹不存在"));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
            added = true;
            db.setDatabaseName(temporary);
            if (!db.open()) {
                m_result.message = tr("无法创建备份文件：%1").arg(db.lastError().text());
            } else {
                // The file is flushed once, when it is complete, by a pool
                // thread (below); SQLite's own flushes would hold this thread.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
                report(10, tr("创建数据库表结构..."));
                const QStringList failures = {tr("创建分类表失败："), tr("创建话术表失败："), tr("创建图片表失败："),
                                              tr("创建常用短语表失败：")};
                QSqlQuery q(db);
                bool created = db.transaction();
                if (!created)
                    m_result.message = tr("无法创建备份文件：%1").arg(db.lastError().text());
                const QStringList statements = tableStatements();
                for (int i = 0; created && i < statements.size(); ++i) {
                    if (!q.exec(statements.at(i))) {
                        m_result.message = failures.at(i) + q.lastError().text();
                        created = false;
                    }
                }
                if (created) {
                    report(30, tr("收集分类数据..."));
                    bool ok = true;
                    const QJsonArray categories = collectCategories(options.categoryIds, &ok);
                    const QJsonArray phrases =
                        (ok && options.categoryIds.isEmpty()) ? collectFrequentPhrases(&ok) : QJsonArray();
                    int scripts = 0;
                    QSet<QString> imageNames;
                    if (!ok) {
                        m_result.message = m_result.errors.value(0);
                    } else if (writeRows(categories, options.categoryIds, phrases, options.categoryIds.isEmpty(),
                                         &scripts, &imageNames)) {
                        report(90, tr("导出图片文件到数据库..."));
                        const int images = exportImagesToBackup(imageNames);
                        if (images >= 0 && db.commit()) {
                            m_result.categoryCount = int(categories.size());
                            m_result.scriptCount = scripts;
                            m_result.frequentPhraseCount = int(phrases.size());
                            m_result.imageCount = images;
                            done = true;
                        } else if (m_result.message.isEmpty()) {
                            m_result.message = tr("写入备份文件失败：%1").arg(db.lastError().text());
                        }
                    }
                }
                if (!done)
                    db.rollback();
            }
        }
    } catch (const std::exception &e) {
        m_result.message = tr("导出失败：%1").arg(QString::fromUtf8(e.what()));
        done = false;
    }
    if (added)
        releaseConnection(m_connectionName);
    if (done) {
        const QString unflushed = waitForWorker([temporary] { return flushToDisk(temporary); });
        if (!unflushed.isEmpty()) {
            done = false;
            m_result.message = tr("写入备份文件失败：%1").arg(unflushed);
        }
    }
    if (done) {
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(temporary.toStdWString()),
                                std::filesystem::path(options.filePath.toStdWString()), error);
        if (error) {
            done = false;
            m_result.message = tr("无法创建备份文件：%1").arg(QString::fromLocal8Bit(error.message().c_str()));
        }
    }
    if (!done) {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-journal"));
        m_result.success = false;
        m_result.categoryCount = m_result.scriptCount = m_result.frequentPhraseCount = m_result.imageCount = 0;
        return m_result;
    }
    report(100, tr("导出完成"));
    m_result.success = true;
    m_result.message = options.categoryIds.isEmpty()
                           ? tr("数据已成功导出：%1（包含%2条常用短语，%3个图片文件）")
                                 .arg(options.filePath)
                                 .arg(m_result.frequentPhraseCount)
                                 .arg(m_result.imageCount)
                           : tr("数据已成功导出：%1（包含%2个图片文件）").arg(options.filePath).arg(m_result.imageCount);
    return m_result;
}

QJsonArray TivraBackupHandler::collectCategories(const QList<int> &ids, bool *ok)
{
    QJsonArray result;
    QString error;
    if (!filedb::readCategories(m_manager ? m_manager->database() : QSqlDatabase(), ids, &result, &error)) {
        qWarning().noquote() << "Failed to collect categories:" << error;
        m_result.errors << tr("收集分类数据失败：") + error;
        *ok = false;
        return QJsonArray();
    }
    return result;
}

bool TivraBackupHandler::forEachScript(const QList<int> &ids, const std::function<bool(const QJsonObject &)> &visit,
                                       bool *ok)
{
    QSqlDatabase live = m_manager ? m_manager->database() : QSqlDatabase();
    bool hasTeam = false;
    bool hasAttachment = false;
    QSqlQuery info(live);
    if (info.exec(QStringLiteral("PRAGMA table_info(scripts)"))) {
        while (info.next()) {
            const QString name = info.value(1).toString();
            hasTeam |= name == QLatin1String("team_id");
            hasAttachment |= name == QLatin1String("attachment_file");
        }
    }
    const QString where =
        ids.isEmpty() ? QString() : QStringLiteral(" WHERE category_id IN (") + filedb::idList(ids) + QLatin1Char(')');
    int total = 0;
    {
        QSqlQuery count(live);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM scripts") + where) && count.next())
            total = count.value(0).toInt();
    }
    const QString sql =
        QStringLiteral("SELECT id, category_id, title, plain_content, json_data, image_files, color, text_color, "
                       "sort_order, item_type, hotkey, match_keywords, %1, created_at, updated_at, cloud_id, "
                       "cloud_category_id%2 FROM scripts")
            .arg(hasAttachment ? QStringLiteral("attachment_file") : QStringLiteral("''"),
                 hasTeam ? QStringLiteral(", team_id") : QString())
        + where + QStringLiteral(" ORDER BY category_id, sort_order, id");
    QSqlQuery q(live);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        qWarning().noquote() << "Failed to collect scripts:" << q.lastError().text();
        m_result.errors << tr("收集话术数据失败：") + q.lastError().text();
        *ok = false;
        return false;
    }
    ProgressPacer pacer;
    int done = 0;
    while (q.next()) {
        const QVariant team = hasTeam ? q.value(17) : QVariant();
        const QJsonObject script{{QStringLiteral("id"), q.value(0).toInt()},
                                 {QStringLiteral("category_id"), q.value(1).toInt()},
                                 {QStringLiteral("product"), QStringLiteral("tivra")},
                                 {QStringLiteral("title"), q.value(2).toString()},
                                 {QStringLiteral("plain_content"), q.value(3).toString()},
                                 {QStringLiteral("json_data"), q.value(4).toString()},
                                 {QStringLiteral("image_files"), q.value(5).toString()},
                                 {QStringLiteral("color"), q.value(6).toString()},
                                 {QStringLiteral("text_color"), q.value(7).toString()},
                                 {QStringLiteral("sort_order"), q.value(8).toInt()},
                                 {QStringLiteral("item_type"), q.value(9).toInt()},
                                 {QStringLiteral("hotkey"), q.value(10).toString()},
                                 {QStringLiteral("match_keywords"), q.value(11).toString()},
                                 {QStringLiteral("attachment_file"), q.value(12).toString()},
                                 {QStringLiteral("created_at"), q.value(13).toString()},
                                 {QStringLiteral("updated_at"), q.value(14).toString()},
                                 {QStringLiteral("cloud_id"), q.value(15).toInt()},
                                 {QStringLiteral("cloud_category_id"), q.value(16).toInt()},
                                 {QStringLiteral("team_id"), team.isNull() ? QJsonValue() : QJsonValue(team.toInt())}};
        if (!visit(script))
            return false;
        ++done;
        if (pacer.due())
            report(70 + 18 * done / qMax(1, total), tr("写入话术数据（%1/%2）...").arg(done).arg(qMax(total, done)));
    }
    return true;
}

QJsonArray TivraBackupHandler::collectFrequentPhrases(bool *ok)
{
    QJsonArray result;
    QString error;
    if (!filedb::readPhrases(m_manager ? m_manager->database() : QSqlDatabase(), &result, &error)) {
        qWarning().noquote() << "Failed to collect frequent phrases:" << error;
        m_result.errors << tr("收集常用短语数据失败：") + error;
        *ok = false;
    }
    return result;
}

// Inserts every row; the first failure fails the export (a backup that
// silently lacks rows would import as a smaller library).
bool TivraBackupHandler::writeRows(const QJsonArray &categories, const QList<int> &ids, const QJsonArray &phrases,
                                   bool withPhrases, int *scriptCount, QSet<QString> *imageNames)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    report(70, tr("写入分类数据..."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO categories (id, product, name, color, group_name, group_cloud_id, "
                             "sort_order, created_at, updated_at, cloud_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?)"));
    // What the file holds is counted as its import will count it: a file
    // that import would refuse is not written.
    XLSXImporter::HeldText held;
    QHash<int, QString> categoryNames;
    const auto refuse = [this](const QString &category, const QString &title) {
        m_result.message = XLSXImporter::exportedTextRefusal(XLSXImporter::shortLabel(category) + QLatin1Char('/')
                                                             + XLSXImporter::shortLabel(title));
        return false;
    };
    for (const QJsonValue &v : categories) {
        const QJsonObject c = v.toObject();
        const QString name = c.value(QLatin1String("name")).toString();
        categoryNames.insert(c.value(QLatin1String("id")).toInt(), name);
        if (!held.addCategory(QString::number(c.value(QLatin1String("id")).toInt()), name,
                              c.value(QLatin1String("group_name")).toString()))
            return refuse(name, QString());
        int i = 0;
        q.bindValue(i++, c.value(QLatin1String("id")).toInt());
        q.bindValue(i++, c.value(QLatin1String("product")).toString(QStringLiteral("tivra")));
        for (const char *key : {"name", "color", "group_name"})
            q.bindValue(i++, c.value(QLatin1String(key)).toString());
        for (const char *key : {"group_cloud_id", "sort_order"})
            q.bindValue(i++, c.value(QLatin1String(key)).toInt());
        for (const char *key : {"created_at", "updated_at"})
            q.bindValue(i++, c.value(QLatin1String(key)).toString());
        q.bindValue(i++, c.value(QLatin1String("cloud_id")).toInt());
        q.bindValue(i++, nullableInt(c.value(QLatin1String("team_id"))));
        if (!q.exec()) {
            qWarning().noquote() << "Failed to insert category:" << q.lastError().text();
            m_result.message = tr("写入分类数据失败：") + q.lastError().text();
            return false;
        }
    }
    report(85, tr("写入话术数据..."));
    q.prepare(QStringLiteral(
        "INSERT INTO scripts (id, product, category_id, title, plain_content, json_data, image_files, color, "
        "text_color, sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
        "cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    *scriptCount = 0;
    bool ok = true;
    const bool all = forEachScript(ids, [&](const QJsonObject &s) {
        const QString title = s.value(QLatin1String("title")).toString();
        const QString keywords =
            Global::splitTags(s.value(QLatin1String("match_keywords")).toString()).join(QLatin1Char('\n'));
        if (!held.addScript(title, s.value(QLatin1String("plain_content")).toString(),
                            s.value(QLatin1String("hotkey")).toString(), keywords))
            return refuse(categoryNames.value(s.value(QLatin1String("category_id")).toInt()), title);
        for (const QString &part : s.value(QLatin1String("image_files")).toString().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            if (!name.isEmpty())
                imageNames->insert(name);
        }
        int i = 0;
        q.bindValue(i++, s.value(QLatin1String("id")).toInt());
        q.bindValue(i++, s.value(QLatin1String("product")).toString(QStringLiteral("tivra")));
        q.bindValue(i++, s.value(QLatin1String("category_id")).toInt());
        for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "text_color"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        for (const char *key : {"sort_order", "item_type"})
            q.bindValue(i++, s.value(QLatin1String(key)).toInt());
        q.bindValue(i++, s.value(QLatin1String("hotkey")).toString());
        q.bindValue(i++, keywords);
        for (const char *key : {"attachment_file", "created_at", "updated_at"})
            q.bindValue(i++, s.value(QLatin1String(key)).toString());
        for (const char *key : {"cloud_id", "cloud_category_id"})
            q.bindValue(i++, s.value(QLatin1String(key)).toInt());
        q.bindValue(i++, nullableInt(s.value(QLatin1String("team_id"))));
        if (!q.exec()) {
            qWarning().noquote() << "Failed to insert script:" << q.lastError().text();
            m_result.message = tr("写入话术数据失败：") + q.lastError().text();
            return false;
        }
        ++*scriptCount;
        return true;
    }, &ok);
    if (!all) {
        if (m_result.message.isEmpty())
            m_result.message = m_result.errors.value(0);
        return false;
    }
    if (withPhrases)
        report(88, tr("写入常用短语数据..."));
    q.prepare(QStringLiteral("INSERT INTO frequent_phrases (id, cloud_id, content, sort_order, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const QJsonValue &v : phrases) {
        const QJsonObject p = v.toObject();
        q.bindValue(0, p.value(QLatin1String("id")).toInt());
        q.bindValue(1, p.value(QLatin1String("cloud_id")).toInt());
        q.bindValue(2, p.value(QLatin1String("content")).toString());
        q.bindValue(3, p.value(QLatin1String("sort_order")).toInt());
        q.bindValue(4, p.value(QLatin1String("created_at")).toString());
        q.bindValue(5, p.value(QLatin1String("updated_at")).toString());
        if (!q.exec()) {
            qWarning().noquote() << "Failed to insert frequent phrase:" << q.lastError().text();
            m_result.message = tr("写入常用短语数据失败：") + q.lastError().text();
            return false;
        }
    }
    return true;
}

// Stores the pictures the scripts list; returns how many were stored, or -1
// when storing failed. A picture that cannot be found or read is named in
// the errors and not counted.
int TivraBackupHandler::exportImagesToBackup(const QSet<QString> &names)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO images (file_name, file_data, file_size, mime_type) VALUES (?, ?, ?, ?)"));
    ImageFileManager *store = ImageFileManager::instance();
    int stored = 0;
    int done = 0;
    ProgressPacer pacer(16);
    for (const QString &name : names) {
        if (pacer.due())
            report(90 + 9 * done / qMax(1, int(names.size())),
                   tr("导出图片文件到数据库（%1/%2）...").arg(done).arg(names.size()));
        ++done;
        // Only the store's own names resolve, and only inside its folder.
        const QString path = store ? store->resolveImagePath(name) : QString();
        QFile file(path);
        if (path.isEmpty() || !file.exists()) {
            qWarning().noquote() << "TivraBackupHandler::exportImagesToBackup - 源图片文件不存在:" << name;
            m_result.errors << tr("图片文件不存在，未能备份：%1").arg(name);
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "TivraBackupHandler::exportImagesToBackup - 无法读取图片文件:" << path;
            m_result.errors << tr("无法读取图片文件，未能备份：%1").arg(name);
            continue;
        }
        const QByteArray bytes = file.readAll();
        q.bindValue(0, name);
        q.bindValue(1, bytes);
        q.bindValue(2, qint64(bytes.size()));
        q.bindValue(3, mimeFor(name));
        if (!q.exec()) {
            qWarning().noquote() << "TivraBackupHandler::exportImagesToBackup - 存储图片失败:" << name << "错误:"
                                 << q.lastError().text();
            m_result.message = tr("导出图片文件到数据库失败：%1").arg(q.lastError().text());
            return -1;
        }
        ++stored;
    }
    return stored;
}
