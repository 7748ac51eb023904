// Writing a full download into the local store: one transaction that clears
// the library (for a rebuild) and writes groups, categories and scripts, so
// that the library either holds the whole download or stays as it was.
//
// The write runs on a worker thread with a database connection of its own,
// so the window stays responsive while tens of thousands of rows are read
// from the reply and written; the job's signals follow on the GUI thread once
// the transaction has ended, in the same order as before.

#include "cloud/sync/CloudDownloader.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/CloudLibraryRows.h"
#include "cloud/sync/ImageDownloadService.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingScriptUploads.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

using namespace CloudRecords;

namespace {

// Abandons the write; the whole transaction is rolled back and the text is
// what the job reports.
struct WriteFailure {
    QString text;
};

// What the full download fetched, handed to the writer (the arrays are
// shared, not copied, and only read).
struct FullWriteInput {
    QString masterConnection;
    bool rebuild = false;
    bool hasGroups = false;
    QJsonArray groups;
    bool hasCategories = false;
    QJsonArray categories;
    bool hasFirstCategoryScripts = false;
    int firstCategoryCloudId = 0;
    QJsonArray firstCategoryScripts;
    int firstCategoryReplyId = 0;
    bool hasScripts = false;
    QJsonArray scripts;
    // The all-scripts reply's text and where its list lies, when it came
    // unparsed; read one script at a time.
    QByteArray scriptListText;
    JsonListReader::Span scriptListSpan;
};

struct FullWriteOutcome {
    QString failure;   // empty when the transaction was committed
    int writtenScripts = 0;
    int localCategoryId = -1;
    QSet<int> downloadedCategoryIds;
    // What the image download reads of the listed scripts ("image_files"),
    // in list order.
    QList<QJsonObject> imageScripts;
};

// The scripts of the all-scripts reply, one at a time: from the reply text
// when it came unparsed, else from the parsed array.
class ScriptList
{
public:
    explicit ScriptList(const FullWriteInput &in)
        : m_array(in.scripts)
        , m_fromText(in.scriptListSpan.isValid())
        , m_reader(in.scriptListText, in.scriptListSpan)
    {
    }
    // The next script; *object is the parsed element on the array road.
    bool next(ScriptFields *fields, QJsonObject *object)
    {
        if (m_fromText) {
            JsonListReader::Value element;
            if (!m_reader.next(&element))
                return false;
            readScriptFields(element, fields);
            *object = QJsonObject();
            return true;
        }
        if (m_index >= m_array.size())
            return false;
        *object = objectAt(m_array, int(m_index));
        *fields = scriptFields(*object);
        fields->element.type = m_array.at(m_index).isObject() ? JsonListReader::Value::Object
                                                               : JsonListReader::Value::Invalid;
        ++m_index;
        return true;
    }
    bool fromText() const { return m_fromText; }

private:
    QJsonArray m_array;
    qsizetype m_index = 0;
    bool m_fromText;
    JsonListReader m_reader;
};

// Keeps what the image download reads of every listed script: an entry per
// object of the list, in order, holding only its "image_files" (an empty
// object, which costs no allocation, where it has none).
class ImageScripts
{
public:
    explicit ImageScripts(QList<QJsonObject> *out)
        : m_out(out)
    {
    }
    void add(const ScriptFields &f, const QJsonObject &parsed, bool fromText)
    {
        if (f.element.type != JsonListReader::Value::Object)
            return;
        m_out->append(fromText ? imageFilesOf(f) : parsed);
    }

private:
    QList<QJsonObject> *m_out;
};

bool clearLocalLibrary(QSqlDatabase &db, const QString &context)
{
    // Runs inside the write transaction: a failure rolls the whole write back.
    const char *steps[][2] = {{"DELETE FROM scripts", "清理话术失败："},
                              {"DELETE FROM categories", "清理分类失败："},
                              {"DELETE FROM category_groups", "清理一级分组失败："}};
    QSqlQuery q(db);
    for (const auto &step : steps) {
        if (!q.exec(QString::fromLatin1(step[0]))) {
            qWarning().noquote() << "CloudDownloader::clearLocalLibrary -" << context << QString::fromUtf8(step[1])
                                 << q.lastError().text();
            return false;
        }
    }
    return true;
}

void processCategoryGroups(StatementCache &statements, const QJsonArray &groups)
{
    const GroupWriteLines lines{"CloudDownloader::processCategoryGroups - 更新一级分类失败:",
                                "CloudDownloader::processCategoryGroups - 复用默认一级分类失败:",
                                "CloudDownloader::processCategoryGroups - 插入一级分类失败:"};
    for (int i = 0; i < groups.size(); ++i)
        writeCategoryGroup(statements, objectAt(groups, i), lines);
}

void processCategories(StatementCache &statements, const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        const int cloudId = toInt(c.value(QStringLiteral("id")));
        const QVariant name = toText(c.value(QStringLiteral("name")));
        const QVariant group = categoryGroupFor(statements, c, cloudId, name.toString(),
                                                "CloudDownloader::resolveCategoryGroup - 二级分类找不到对应一级分类映射，回退默认分组",
                                                "CloudDownloader::defaultGroupId - 创建默认一级分组失败:");
        QString sqlError;
        if (!insertCategoryRow(statements, c, name, group, &sqlError)) {
            qWarning() << "CloudDownloader::processCategories - 插入分类失败:" << sqlError;
            throw WriteFailure{CloudDownloader::tr("处理分类数据异常: %1").arg(CloudDownloader::tr("插入分类数据失败"))};
        }
    }
}

int processScripts(QSqlDatabase &db, StatementCache &statements, const FullWriteInput &in,
                   const QSet<int> &downloadedCategoryIds, QList<QJsonObject> *imageScripts)
{
    // Local category of every cloud category id (the first row when a cloud
    // id is stored twice).
    QHash<int, int> localCategory;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, cloud_id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id ASC"))) {
            while (q.next()) {
                const int cloudId = q.value(1).toInt();
                if (!localCategory.contains(cloudId))
                    localCategory.insert(cloudId, q.value(0).toInt());
            }
        }
    }
    QSqlQuery &insert = downloadedScriptInsert(statements);
    ScriptList list(in);
    imageScripts->reserve(in.scriptListSpan.isValid() ? in.scriptListSpan.count : in.scripts.size());
    ImageScripts images(imageScripts);
    ScriptFields s;
    QJsonObject parsed;
    int inserted = 0;
    while (list.next(&s, &parsed)) {
        images.add(s, parsed, list.fromText());
        const int cloudCategoryId = toInt(s.categoryId);
        const auto found = localCategory.constFind(cloudCategoryId);
        if (found == localCategory.constEnd()) {
            qWarning() << "CloudDownloader::processScripts - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
            continue;
        }
        const int categoryId = found.value();
        if (downloadedCategoryIds.contains(categoryId))
            continue;   // written by the first category's refresh
        QString sqlError;
        if (!insertDownloadedScriptRow(insert, categoryId, scriptValues(s), toText(s.textColor), cloudCategoryId,
                                       &sqlError)) {
            qWarning() << "CloudDownloader::processScripts - 插入话术失败:" << sqlError;
            throw WriteFailure{CloudDownloader::tr("处理话术数据异常: %1").arg(CloudDownloader::tr("插入话术数据失败"))};
        }
        ++inserted;
    }
    return inserted;
}

int mergeScripts(StatementCache &cache, int localCategoryId, const QJsonArray &scripts, int replyCategoryId);

// The whole write of a full download, on the calling thread's own
// connection to the library of masterConnection.
FullWriteOutcome runFullWrite(const FullWriteInput &in)
{
    FullWriteOutcome out;
    QSqlDatabase db;
    if (!DatabaseWorkerConnection::acquire(in.masterConnection, db) || !db.transaction()) {
        if (in.hasCategories) {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始分类数据库事务";
            out.failure = CloudDownloader::tr("无法开始分类数据库事务");
        } else {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始话术数据库事务";
            out.failure = CloudDownloader::tr("无法开始话术数据库事务");
        }
        return out;
    }
    bool pendingRead = false;
    const PendingScriptUploads::Snapshot pending = PendingScriptUploads::take(db, &pendingRead);
    if (!pendingRead) {
        db.rollback();
        out.failure = CloudDownloader::tr("读取本地数据失败");
        return out;
    }
    {
        StatementCache statements(db);
        try {
            if (in.rebuild && !clearLocalLibrary(db, QStringLiteral("全量重建")))
                throw WriteFailure{CloudDownloader::tr("重建本地内容失败")};
            if (in.hasGroups)
                processCategoryGroups(statements, in.groups);
            if (in.hasCategories)
                processCategories(statements, in.categories);
            if (in.hasFirstCategoryScripts) {
                QSqlQuery &find = statements.get(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
                find.bindValue(0, in.firstCategoryCloudId);
                const int localId = selectId(find);
                if (localId >= 0) {
                    out.localCategoryId = localId;
                    out.writtenScripts +=
                        mergeScripts(statements, localId, in.firstCategoryScripts, in.firstCategoryReplyId);
                    out.downloadedCategoryIds.insert(localId);
                } else {
                    qWarning() << "CloudDownloader::writeFullDownload - 找不到云端分类ID对应的本地分类ID:"
                               << in.firstCategoryCloudId;
                }
            }
            if (in.hasScripts)
                out.writtenScripts +=
                    processScripts(db, statements, in, out.downloadedCategoryIds, &out.imageScripts);
            // Edits the cloud has not taken yet are not overwritten.
            if (!PendingScriptUploads::restore(db, pending).ok)
                throw WriteFailure{CloudDownloader::tr("重建本地内容失败")};
        } catch (const WriteFailure &f) {
            out.failure = f.text;
        } catch (const std::exception &e) {
            out.failure = CloudDownloader::tr("处理话术数据异常: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    if (!out.failure.isEmpty()) {
        db.rollback();
        return out;
    }
    if (!db.commit()) {
        qWarning() << "CloudDownloader::writeFullDownload - 下载数据事务提交失败";
        db.rollback();
        out.failure = in.hasScripts ? CloudDownloader::tr("提交话术数据事务失败") : CloudDownloader::tr("提交分类数据事务失败");
    }
    return out;
}

} // namespace

void CloudDownloader::writeFullDownload(bool confirmAfterwards)
{
    if (!m_databaseManager) {
        finishWithFailure(tr("数据库管理器未初始化"));
        return;
    }
    // A transaction held open on the main connection means a write of the
    // program is under way: the download does not write past it.
    if (!m_databaseManager->beginTransaction()) {
        if (m_hasCategories) {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始分类数据库事务";
            finishWithFailure(tr("无法开始分类数据库事务"));
        } else {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始话术数据库事务";
            finishWithFailure(tr("无法开始话术数据库事务"));
        }
        return;
    }
    m_databaseManager->rollbackTransaction();

    FullWriteInput in;
    in.masterConnection = m_databaseManager->database().connectionName();
    in.rebuild = m_rebuild;
    in.hasGroups = m_hasGroups;
    in.groups = m_groups;
    in.hasCategories = m_hasCategories;
    in.categories = m_categories;
    in.hasFirstCategoryScripts = m_hasFirstCategoryScripts;
    in.firstCategoryCloudId = m_firstCategoryCloudId;
    in.firstCategoryScripts = m_firstCategoryScripts;
    in.firstCategoryReplyId = m_firstCategoryReplyId;
    in.hasScripts = m_hasScripts;
    in.scripts = m_scripts;
    // The reply text goes to the writer alone and is freed when it is done.
    in.scriptListText = std::move(m_scriptListText);
    m_scriptListText = QByteArray();
    in.scriptListSpan = m_scriptListSpan;
    m_scriptListSpan = JsonListReader::Span();
    m_scripts = QJsonArray();

    // The job may end (reset) while the worker writes: its outcome then
    // belongs to no job and changes nothing here.
    const quint64 token = m_awaitToken;
    auto *watcher = new QFutureWatcher<FullWriteOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token, confirmAfterwards] {
        watcher->deleteLater();
        if (m_awaitToken != token || m_state != FullDownload)
            return;
        const FullWriteOutcome out = watcher->result();
        if (!out.failure.isEmpty()) {
            finishWithFailure(out.failure);
            return;
        }
        if (out.localCategoryId >= 0)
            m_localCategoryId = out.localCategoryId;
        m_downloadedCategoryIds.unite(out.downloadedCategoryIds);
        m_imageScripts = out.imageScripts;
        finishFullDownloadWrite(confirmAfterwards, out.writtenScripts);
    });
    watcher->setFuture(QtConcurrent::run([in = std::move(in)] { return runFullWrite(in); }));
}

void CloudDownloader::finishFullDownloadWrite(bool confirmAfterwards, int writtenScripts)
{
    // Listeners read the committed rows.
    const bool categoriesChanged = m_rebuild || m_hasGroups || m_hasCategories || !confirmAfterwards;
    const bool scriptsChanged = m_rebuild || m_hasScripts || m_hasFirstCategoryScripts;
    m_categoriesDownloaded = m_hasCategories || !confirmAfterwards;
    m_scriptsDownloaded = m_hasScripts || !confirmAfterwards;
    if (categoriesChanged)
        emit categoriesReady();
    if (scriptsChanged)
        emit scriptsReady();

    if (!confirmAfterwards) {
        // The account holds no categories: nothing more to fetch or confirm.
        finishWithSuccess();
        return;
    }
    if (writtenScripts > 0) {
        if (m_hasScripts)
            downloadScriptImagesFromList(m_imageScripts);
        else
            downloadScriptImages(m_firstCategoryScripts);
    }
    if (m_state == Idle)
        return;   // ended while the images were requested
    confirmFullSyncComplete();
}

bool CloudDownloader::hasSyncedCategoryGroups()
{
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    if (!q.exec(QStringLiteral("SELECT COUNT(1) FROM category_groups WHERE cloud_id IS NOT NULL AND cloud_id > 0"))) {
        qWarning() << "CloudDownloader::hasSyncedCategoryGroups - 检查一级分类同步状态失败:" << q.lastError().text();
        return false;
    }
    return q.next() && q.value(0).toInt() > 0;
}

namespace {

int mergeScripts(StatementCache &cache, int localCategoryId, const QJsonArray &scripts, int replyCategoryId)
{
    int written = 0;
    for (int i = 0; i < scripts.size(); ++i) {
        const QJsonObject s = objectAt(scripts, i);
        const ScriptValues v = scriptValues(s);
        const bool hasTextColor = s.contains(QStringLiteral("text_color"));

        QSqlQuery &find = cache.get(QStringLiteral("SELECT id, updated_at, text_color FROM scripts "
                                                   "WHERE cloud_id = ? AND category_id = ?"));
        find.bindValue(0, v.cloudId);
        find.bindValue(1, localCategoryId);
        int rowId = -1;
        QString storedUpdatedAt;
        QVariant storedTextColor;
        if (find.exec() && find.next()) {
            rowId = find.value(0).toInt();
            storedUpdatedAt = find.value(1).toString();
            storedTextColor = find.value(2);
        }
        find.finish();

        if (rowId < 0) {
            QString sqlError;
            if (insertDownloadedScriptRow(cache, localCategoryId, v,
                                          hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : nullText(),
                                          replyCategoryId, &sqlError))
                ++written;
            else
                qWarning() << "CloudDownloader::mergeCategoryScripts - 新增话术失败：" << sqlError;
            continue;
        }

        if (v.updatedAt.toString() == storedUpdatedAt)
            continue;   // unchanged in the cloud: local edits of the row stay
        QSqlQuery &up = cache.get(QStringLiteral(
            "UPDATE scripts SET title = ?, plain_content = ?, json_data = ?, image_files = ?, color = ?, "
            "text_color = ?, sort_order = ?, item_type = ?, hotkey = ?, match_keywords = ?, attachment_file = ?, "
            "created_at = ?, updated_at = ?, cloud_category_id = ?, team_id = ? WHERE id = ?"));
        bindAll(up, {v.title, v.plainContent, v.jsonData, v.imageFiles, v.color,
                     hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : storedTextColor, v.sortOrder,
                     v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt,
                     replyCategoryId, v.teamId, rowId});
        if (up.exec())
            ++written;
        else
            qWarning() << "CloudDownloader::mergeCategoryScripts - 更新话术失败：" << up.lastError().text();
        up.finish();
    }
    return written;
}

} // namespace

int CloudDownloader::mergeCategoryScripts(int localCategoryId, const QJsonArray &scripts, int replyCategoryId)
{
    return mergeScripts(*m_statements, localCategoryId, scripts, replyCategoryId);
}
