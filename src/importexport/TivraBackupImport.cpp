#include "importexport/TivraBackupHandler.h"


#include "importexport/FileDatabase.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/OffGuiThread.h"
#include "importexport/ProgressPacer.h"
#include "importexport/XLSXImporter.h"
#include "storage/ImageFileManager.h"

#include <utility>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <exception>

namespace {

const QString kValidationConnection = QStringLiteral("validation_connection");

QStringList tableColumns(QSqlDatabase &db, const QString &table)
{
    QStringList columns;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
        while (q.next())
            columns << q.value(1).toString();
    }
    return columns;
}

QJsonValue nullableJson(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(v.toInt());
}

// What an import stopped by the application's quit says.
QString interruptedText()
{
    return TivraBackupHandler::tr("导入已中断：程序正在退出，备份文件中的内容均未导入");
}

// The picture names of a script's picture list.
QStringList imageNames(const QString &imageFiles)
{
    QStringList names;
    const QStringList parts = imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

bool TivraBackupHandler::validateBackupFile(const QString &path, QString *why)
{
    if (!filedb::hasSqliteHeader(path))
        return false;
    // Every table the import reads: the two it needs and those it reads
    // when they are there.
    const QStringList required{QStringLiteral("categories"), QStringLiteral("scripts")};
    const QStringList read = required + QStringList{QStringLiteral("images"), QStringLiteral("frequent_phrases")};
    bool valid = false;
    // A connection of its own, opened and closed on the calling thread.
    const QString connection = kValidationConnection + QStringLiteral("_%1").arg(quintptr(QThread::currentThreadId()));
    {
        if (filedb::openReadOnly(connection, path, nullptr)) {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            QSqlQuery q(db);
            // The two it needs under their exact names.
            QStringList found;
            if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")))
                while (q.next())
                    found << q.value(0).toString();
            // A table of the file that is not a plain one (a view, one of
            // computed columns) is named first: it may stand under the name
            // of one the import needs.
            QStringList missing;
            const QString unsafe = filedb::checkPlainTables(db, read, &missing);
            valid = unsafe.isEmpty() && found.contains(required.at(0)) && found.contains(required.at(1));
            if (!unsafe.isEmpty() && why)
                *why = unsafe;
        }
        QSqlDatabase::database(connection, false).close();
    }
    QSqlDatabase::removeDatabase(connection);
    return valid;
}

bool TivraBackupHandler::containsOtherTeamData(int teamId, const QJsonArray &records)
{
    for (const QJsonValue &v : records) {
        const QJsonValue team = v.toObject().value(QLatin1String("team_id"));
        if (team.isUndefined() || team.isNull())
            continue;
        const int id = team.isDouble() ? team.toInt() : 0;
        if (id > 0 && id != teamId)
            return true;
    }
    return false;
}

namespace {

// Runs `read` on a pool thread with a read-only connection of its own to the
// file, while this thread's event loop goes on; false (with the reason) when
// the file cannot be opened there. The wait ends only with the work (what
// `read` refers to stays).
bool readOnWorker(const QString &connection, const QString &path, const std::function<void(QSqlDatabase &)> &read,
                  QString *error)
{
    return waitForWorker([connection, path, read, error]() {
        bool opened = false;
        {
            if (filedb::openReadOnly(connection, path, error)) {
                QSqlDatabase db = QSqlDatabase::database(connection, false);
                read(db);
                opened = true;
            }
            QSqlDatabase::database(connection, false).close();
        }
        QSqlDatabase::removeDatabase(connection);
        return opened;
    });
}

} // namespace

// SQLite's check of the whole file, empty when it is intact. It reads every
// page of the file in one statement, so it runs on a worker.
QString TivraBackupHandler::quickCheck(const QString &path)
{
    QString why;
    QString error;
    const bool opened = readOnWorker(m_connectionName + QStringLiteral("_check"), path, [&why](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
            why = q.lastError().isValid() ? filedb::errorText(db, q.lastError()) : QStringLiteral("-");
        else if (q.value(0).toString() != QLatin1String("ok"))
            why = q.value(0).toString();
    }, &error);
    if (!opened)
        why = error.isEmpty() ? QStringLiteral("-") : error;
    return why;
}

BackupOperationResult TivraBackupHandler::importBackup(const ImportOptions &options)
{
    m_result = BackupOperationResult();
    report(0, tr("打开备份文件..."));
    // Every statement on the file runs on the reader thread, bounded
    // (filedb::openReadOnly): a hostile file can neither hold the window nor
    // run for ever.
    bool valid = false;
    QString invalid;
    onReader([&] { valid = validateBackupFile(options.filePath, &invalid); });
    if (m_stopping) {
        m_result.message = interruptedText();
        return m_result;
    }
    if (!valid) {
        m_result.message = invalid.isEmpty() ? tr("无效的 Tivra 备份文件") : tr("无效的 Tivra 备份文件：%1").arg(invalid);
        return m_result;
    }
    QJsonArray categories;
    ImportScripts scripts;
    QJsonArray phrases;
    bool read = false;
    // A team's owner imports his own team's rows and rows without a team;
    // everyone else imports personal rows only (the scripts are taken so as
    // they are read).
    const ImportAccount account = ImportAccount::current();
    m_ownerTeam = account.loggedIn && account.accountType == QLatin1String("team_owner") && account.teamId > 0
                      ? account.teamId
                      : 0;
    m_otherTeam = false;
    try {
        onReader([&] {
            QString error;
            if (!filedb::openReadOnly(m_connectionName, options.filePath, &error)) {
                m_result.message = tr("无法打开备份文件：") + error;
                return;
            }
            // A damaged or cut-off file is refused before anything is taken.
            const QString why = quickCheck(options.filePath);
            if (m_stopping)
                return;
            if (!why.isEmpty()) {
                m_result.message = tr("备份文件已损坏：%1").arg(why);
                return;
            }
            report(20, tr("读取分类数据..."));
            bool ok = true;
            observeReader(QStringLiteral("categories"));
            categories = readCategoriesFromBackup(&ok);
            if (ok) {
                observeReader(QStringLiteral("scripts"));
                scripts = readScriptsFromBackup(&ok);
            }
            if (ok)
                phrases = readFrequentPhrasesFromBackup();
            // The reason the read stopped is its last line (scripts left
            // out before it are named before it).
            if (!ok)
                m_result.message = m_result.errors.value(m_result.errors.size() - 1);
            read = ok;
        });
        read = read && !m_stopping;
        if (read) {
            if (m_ownerTeam > 0) {
                if (m_otherTeam || containsOtherTeamData(m_ownerTeam, categories)) {
                    m_result.message = tr("导入失败：文件中包含其他团队的数据，无法导入");
                    read = false;
                }
            } else {
                for (int i = 0; i < categories.size(); ++i) {
                    QJsonObject o = categories.at(i).toObject();
                    o.insert(QStringLiteral("team_id"), QJsonValue());
                    categories.replace(i, o);
                }
            }
        }
        if (read) {
            report(70, tr("导入图片文件..."));
            if (!importImagesFromBackup(scripts, options)) {
                qWarning() << "TivraBackupHandler::importBackup - 图片导入失败，但继续完成其他数据导入";
                m_result.imageCount = 0;
            }
        }
    } catch (const std::exception &e) {
        m_result.message = tr("导入失败：%1").arg(QString::fromUtf8(e.what()));
        read = false;
    }
    onReader(
        [this] {
            QSqlDatabase::database(m_connectionName, false).close();
            QSqlDatabase::removeDatabase(m_connectionName);
        },
        true);
    if (m_stopping) {
        // The application quits: nothing of the file is taken (pictures
        // restored so far are the caller's to take back).
        m_result.message = interruptedText();
        m_result.errors.clear();
        read = false;
    }
    if (!read) {
        m_result.success = false;
        m_result.categoryCount = m_result.scriptCount = m_result.frequentPhraseCount = m_result.imageCount = 0;
        return m_result;
    }
    m_result.categoryCount = int(categories.size());
    m_result.scriptCount = int(scripts.size());
    if (options.categoriesOut)
        *options.categoriesOut = categories;
    if (options.scriptsOut)
        *options.scriptsOut = importscripts::toJson(scripts);
    if (options.scriptRecordsOut)
        *options.scriptRecordsOut = std::move(scripts);
    if (options.phrasesOut)
        *options.phrasesOut = phrases;
    m_result.frequentPhraseCount = int(phrases.size());
    report(100, tr("解析完成"));
    m_result.success = true;
    m_result.message = (m_result.imageCount > 0 || m_result.frequentPhraseCount > 0)
                           ? tr("已解析 %1 个分类，%2 个话术，%3 条常用短语，%4 张图片")
                                 .arg(m_result.categoryCount)
                                 .arg(m_result.scriptCount)
                                 .arg(m_result.frequentPhraseCount)
                                 .arg(m_result.imageCount)
                           : tr("已解析 %1 个分类，%2 个话术").arg(m_result.categoryCount).arg(m_result.scriptCount);
    return m_result;
}

// What one import holds in all is bounded as a workbook's is, by the same
// measure (the scripts' text and the categories' names read so far): past
// the bound the file is refused whole, naming the record where it went past.
bool TivraBackupHandler::holdsCategoryText(const QJsonObject &category)
{
    return m_held.addCategory(QString::number(category.value(QLatin1String("id")).toInt()),
                              category.value(QLatin1String("name")).toString(),
                              category.value(QLatin1String("group_name")).toString());
}

bool TivraBackupHandler::holdsScriptText(const QJsonObject &script)
{
    const auto text = [&script](const char *key) { return script.value(QLatin1String(key)).toString(); };
    return m_held.addScript(text("title"), text("plain_content"), text("hotkey"), text("match_keywords"));
}

QJsonArray TivraBackupHandler::readCategoriesFromBackup(bool *ok)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QStringList present = tableColumns(db, QStringLiteral("categories"));
    QStringList columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("color")};
    for (const char *optional : {"product", "group_name", "group_cloud_id"})
        if (present.contains(QLatin1String(optional)))
            columns << QLatin1String(optional);
    columns << QStringLiteral("sort_order") << QStringLiteral("created_at") << QStringLiteral("updated_at")
            << QStringLiteral("cloud_id");
    if (present.contains(QLatin1String("team_id")))
        columns << QStringLiteral("team_id");
    QJsonArray result;
    QSqlQuery count(db);
    if (count.exec(QStringLiteral("SELECT COUNT(*) FROM categories")) && count.next()
        && count.value(0).toLongLong() > kMaxRowsPerTable) {
        m_result.errors << tr("读取分类数据失败：") + tr("超过 %1 行").arg(kMaxRowsPerTable);
        *ok = false;
        return result;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM categories ORDER BY sort_order, id").arg(columns.join(", ")))) {
        qWarning().noquote() << "Failed to read categories from Tivra backup:" << q.lastError().text();
        m_result.errors << tr("读取分类数据失败：") + filedb::errorText(db, q.lastError());
        *ok = false;
        return result;
    }
    // The scripts' reading names a script by its category (scriptLabel).
    m_categoryNames.clear();
    m_held = XLSXImporter::HeldText();
    while (!m_stopping && q.next()) {
        auto value = [&](const char *name) { return q.value(columns.indexOf(QLatin1String(name))); };
        const bool hasTeam = columns.contains(QLatin1String("team_id"));
        m_categoryNames.insert(value("id").toInt(), value("name").toString().trimmed());
        const QJsonObject category{
            {QStringLiteral("id"), value("id").toInt()},
            {QStringLiteral("name"), value("name").toString()},
            {QStringLiteral("product"),
             columns.contains(QLatin1String("product")) ? value("product").toString() : QStringLiteral("tivra")},
            {QStringLiteral("color"), value("color").toString()},
            {QStringLiteral("group_name"),
             columns.contains(QLatin1String("group_name")) ? value("group_name").toString() : QString()},
            {QStringLiteral("group_cloud_id"),
             columns.contains(QLatin1String("group_cloud_id")) ? value("group_cloud_id").toInt() : 0},
            {QStringLiteral("sort_order"), value("sort_order").toInt()},
            {QStringLiteral("created_at"), value("created_at").toString()},
            {QStringLiteral("updated_at"), value("updated_at").toString()},
            {QStringLiteral("cloud_id"), value("cloud_id").toInt()},
            {QStringLiteral("team_id"), hasTeam ? nullableJson(value("team_id")) : QJsonValue()}};
        if (!holdsCategoryText(category)) {
            m_result.errors << XLSXImporter::heldTextRefusal(
                tr("分类“%1”").arg(XLSXImporter::shortLabel(category.value(QLatin1String("name")).toString())));
            *ok = false;
            return QJsonArray();
        }
        result.append(category);
    }
    if (q.lastError().isValid()) {
        m_result.errors << tr("读取分类数据失败：") + filedb::errorText(db, q.lastError());
        *ok = false;
    }
    return result;
}

ImportScripts TivraBackupHandler::readScriptsFromBackup(bool *ok)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QStringList present = tableColumns(db, QStringLiteral("scripts"));
    QStringList columns = {QStringLiteral("id"),           QStringLiteral("category_id"), QStringLiteral("title"),
                           QStringLiteral("plain_content"), QStringLiteral("json_data"),   QStringLiteral("image_files"),
                           QStringLiteral("color")};
    if (present.contains(QLatin1String("text_color")))
        columns << QStringLiteral("text_color");
    columns << QStringLiteral("sort_order") << QStringLiteral("item_type") << QStringLiteral("hotkey")
            << QStringLiteral("match_keywords") << QStringLiteral("created_at") << QStringLiteral("updated_at")
            << QStringLiteral("cloud_id") << QStringLiteral("cloud_category_id");
    for (const char *optional : {"product", "attachment_file", "team_id"})
        if (present.contains(QLatin1String(optional)))
            columns << QLatin1String(optional);
    // The count and the file's order of the scripts (category, sort order,
    // id) come from a pool thread with a connection of its own: both read the
    // whole table, and SQLite sorts all rows before it gives the first. The
    // rows are read here in the table's own order, which needs no sort, and
    // then put in the file's order by their row ids. A table without usable
    // row ids is sorted here.
    static const QString kOrder = QStringLiteral(" ORDER BY category_id, sort_order, id");
    const bool orderable = !present.contains(QLatin1String("rowid"), Qt::CaseInsensitive)
                           && !present.contains(QLatin1String("_rowid_"), Qt::CaseInsensitive)
                           && !present.contains(QLatin1String("oid"), Qt::CaseInsensitive);
    qint64 rows = -1;
    QList<qint64> order;
    bool sorted = false;
    QString unopened;
    readOnWorker(m_connectionName + QStringLiteral("_order"), db.databaseName(), [&](QSqlDatabase &file) {
        QSqlQuery count(file);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM scripts")) && count.next())
            rows = count.value(0).toLongLong();
        if (!orderable || rows < 0 || rows > kMaxRowsPerTable)
            return;
        QSqlQuery ids(file);
        ids.setForwardOnly(true);
        if (!ids.exec(QStringLiteral("SELECT rowid FROM scripts") + kOrder))
            return;
        while (ids.next())
            order.append(ids.value(0).toLongLong());
        sorted = !ids.lastError().isValid();
    }, &unopened);
    if (rows < 0) {
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM scripts")) && count.next())
            rows = count.value(0).toLongLong();
    }
    if (rows > kMaxRowsPerTable) {
        m_result.errors << tr("读取话术数据失败：") + tr("超过 %1 行").arg(kMaxRowsPerTable);
        *ok = false;
        return ImportScripts();
    }
    // The rows in the file's order: each found by its row id (no sort, and
    // no row held for one), or, in a table without usable row ids, sorted by
    // SQLite. Each becomes a record of the import as it is read.
    ImportScripts result;
    const int rowidColumn = int(columns.size());
    const QString select = QStringLiteral("SELECT %1, rowid FROM scripts").arg(columns.join(", "));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!(sorted ? q.prepare(select + QStringLiteral(" WHERE rowid = ?"))
                 : q.exec(QStringLiteral("SELECT %1 FROM scripts").arg(columns.join(", ")) + kOrder))) {
        qWarning().noquote() << "Failed to read scripts from Tivra backup:" << q.lastError().text();
        m_result.errors << tr("读取话术数据失败：") + filedb::errorText(db, q.lastError());
        *ok = false;
        return result;
    }
    auto has = [&](const char *name) { return columns.contains(QLatin1String(name)); };
    const int total = int(qMax<qint64>(0, rows));
    ProgressPacer pacer;
    QSet<QString> refusedNames;
    QSet<qint64> taken; // the rows read by their ids
    // Takes the row q stands on; false when the file is refused.
    const auto take = [&]() {
        if (pacer.due())
            report(20 + 30 * int(result.size()) / qMax(1, total),
                   tr("读取话术数据（%1/%2）...").arg(result.size()).arg(total));
        auto value = [&](const char *name) { return q.value(columns.indexOf(QLatin1String(name))); };
        QJsonObject s;
        for (const char *key : {"id", "category_id", "sort_order", "item_type", "cloud_id", "cloud_category_id"})
            s.insert(QLatin1String(key), value(key).toInt());
        for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "hotkey",
                                "match_keywords", "created_at", "updated_at"})
            s.insert(QLatin1String(key), value(key).toString());
        s.insert(QStringLiteral("text_color"), has("text_color") ? value("text_color").toString() : QString());
        s.insert(QStringLiteral("product"), has("product") ? value("product").toString() : QStringLiteral("tivra"));
        s.insert(QStringLiteral("attachment_file"),
                 has("attachment_file") ? value("attachment_file").toString() : QString());
        const QJsonValue team = has("team_id") ? nullableJson(value("team_id")) : QJsonValue();
        if (m_ownerTeam > 0) {
            if (team.isDouble() && team.toInt() > 0 && team.toInt() != m_ownerTeam) {
                m_otherTeam = true; // importBackup says why
                return false;
            }
            s.insert(QStringLiteral("team_id"), team);
        } else {
            s.insert(QStringLiteral("team_id"), QJsonValue());
        }
        // A script larger than the cloud stores is left out here, on the
        // reader's thread, and named: a text of millions of characters
        // never reaches the GUI thread, nor counts as held.
        const QString title = s.value(QLatin1String("title")).toString().trimmed();
        const QString plain = s.value(QLatin1String("plain_content")).toString();
        if (const QString why = ScriptLimits::refusal(title, plain); !why.isEmpty()) {
            m_result.errors << XLSXImporter::leftOutScript(why, m_categoryNames.value(value("category_id").toInt()),
                                                           title, plain);
            return true;
        }
        if (!holdsScriptText(s)) {
            m_result.errors << XLSXImporter::heldTextRefusal(tr("话术“%1”").arg(scriptLabel(s)));
            *ok = false;
            return false;
        }
        confineReferences(s, &refusedNames);
        result.append(ImportScript::fromJson(s));
        return true;
    };
    if (sorted) {
        for (const qint64 row : std::as_const(order)) {
            if (m_stopping)
                break;
            q.bindValue(0, row);
            if (!q.exec())
                break;
            if (q.next()) {
                taken.insert(row);
                if (!take())
                    return result;
            }
            q.finish();
        }
    } else {
        while (!m_stopping && q.next())
            if (!take())
                return result;
    }
    if (q.lastError().isValid()) {
        m_result.errors << tr("读取话术数据失败：") + filedb::errorText(db, q.lastError());
        *ok = false;
        return result;
    }
    if (sorted && !m_stopping) {
        // Rows the sort did not see (the file changed in between) are kept,
        // in the table's order.
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM scripts")) && count.next()
            && count.value(0).toLongLong() != taken.size()) {
            count.finish();
            QSqlQuery rest(db);
            rest.setForwardOnly(true);
            if (rest.exec(select)) {
                q = std::move(rest);
                while (!m_stopping && q.next())
                    if (!taken.contains(q.value(rowidColumn).toLongLong()) && !take())
                        return result;
            }
        }
    }
    return result;
}

QJsonArray TivraBackupHandler::readFrequentPhrasesFromBackup()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QJsonArray result;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='frequent_phrases'"))
        || !q.next())
        return result;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM frequent_phrases")) || !q.next()
        || q.value(0).toLongLong() > kMaxRowsPerTable) {
        m_result.errors << tr("读取常用短语数据失败：") + tr("超过 %1 行").arg(kMaxRowsPerTable);
        return result;
    }
    QString error;
    if (!filedb::readPhrases(db, &result, &error)) {
        error = filedb::errorText(db, QSqlError(error));
        qWarning().noquote() << "Failed to read frequent phrases from Tivra backup:" << error;
        m_result.errors << tr("读取常用短语数据失败：") + error;
        return QJsonArray();
    }
    return result;
}

QString TivraBackupHandler::scriptLabel(const QJsonObject &script) const
{
    return (m_categoryNames.value(script.value(QLatin1String("category_id")).toVariant().toInt())
            + QLatin1Char('/') + script.value(QLatin1String("title")).toString().trimmed())
        .left(120);
}

QString TivraBackupHandler::pictureOwners(const ImportScripts &scripts, const QString &name) const
{
    QStringList owners;
    for (const ImportScript &s : scripts) {
        if (owners.size() >= 3)
            break;
        if (s.shared->imageFiles.contains(name) && imageNames(s.shared->imageFiles).contains(name))
            owners << (m_categoryNames.value(s.categoryId) + QLatin1Char('/') + s.title.trimmed()).left(120);
    }
    return owners.join(ImportExportTexts::listSeparator());
}

// An attachment is looked up by the sender in the user's attachments
// folder: a path is never taken.
void TivraBackupHandler::confineReferences(QJsonObject &s, QSet<QString> *reported)
{
    QStringList kept;
    for (const QString &name : imageNames(s.value(QLatin1String("image_files")).toString())) {
        if (ImageFileManager::isStoredImageName(name)) {
            kept << name;
        } else if (!reported->contains(name)) {
            reported->insert(name);
            m_result.errors << tr("已拒绝不合法的图片名：%1（话术：%2）").arg(name.left(120), scriptLabel(s));
        }
    }
    s.insert(QStringLiteral("image_files"), kept.join(QLatin1Char('|')));
    int dropped = 0;
    s.insert(QStringLiteral("json_data"),
             ImageFileManager::withStoredImageNamesOnly(s.value(QLatin1String("json_data")).toString(), &dropped));
    const QString attachment = s.value(QLatin1String("attachment_file")).toString().trimmed();
    if (!attachment.isEmpty()
        && (attachment.contains(QLatin1Char('/')) || attachment.contains(QLatin1Char('\\'))
            || attachment.contains(QLatin1Char(':')) || attachment == QLatin1String("..")
            || attachment == QLatin1String("."))) {
        m_result.errors << tr("已拒绝附件路径：%1（话术：%2）").arg(attachment.left(120), scriptLabel(s));
        s.insert(QStringLiteral("attachment_file"), QString());
    }
}

bool TivraBackupHandler::importImagesFromBackup(ImportScripts &scripts, const ImportOptions &options)
{
    bool open = false;
    onReader([&] { open = QSqlDatabase::database(m_connectionName, false).isOpen(); });
    if (!open) {
        qWarning() << "TivraBackupHandler::importImagesFromBackup - 备份数据库连接无效";
        return false;
    }
    QStringList names;
    QSet<QString> seen;
    ProgressPacer listing;
    for (const ImportScript &s : std::as_const(scripts)) {
        if (listing.due())
            report(70, tr("导入图片文件..."));
        for (const QString &name : imageNames(s.shared->imageFiles)) {
            if (!seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    }
    if (names.isEmpty())
        return true;
    ImageFileManager *store = ImageFileManager::instance();
    // Pictures are written by the reader thread, into the images folder
    // taken here: no write holds the window.
    const QString folder = store && store->ensureImageDirectoryExists() ? store->getImageDirectory() : QString();
    QHash<QString, QString> renamed; // name in the file -> name in the store
    QHash<QString, QString> original; // name in the store -> name in the file
    QSet<QString> refused;
    int restored = 0;
    // Pictures reach the disk a batch at a time: one flush per batch.
    constexpr int kPicturesPerFlush = 100;
    QStringList inBatch;
    auto flush = [&] {
        // The flush waits for the disk: a pool thread does it.
        const ImageFileManager::SavedFiles saved = store ? store->takeSaveBatch() : ImageFileManager::SavedFiles();
        const QStringList failed =
            saved.isEmpty() ? QStringList() : waitForWorker([saved] { return ImageFileManager::placeSavedFiles(saved); });
        for (const QString &name : failed) {
            qWarning().noquote() << "TivraBackupHandler::importImagesFromBackup - 保存图片失败:" << name;
            --restored;
            if (options.importedImagesOut)
                options.importedImagesOut->removeAll(name);
            const QString inFile = original.value(name, name);
            m_result.errors << tr("无法保存图片，已跳过：%1（话术：%2）").arg(inFile, pictureOwners(scripts, inFile));
            refused.insert(inFile);
        }
        inBatch.clear();
    };
    ProgressPacer pacer(16);
    int done = 0;
    if (store)
        store->beginSaveBatch();
    // A picture's size, then (when it is within the limit) its bytes, read on
    // the reader thread, where they are also decoded (whether they are a
    // picture) and their digest taken: none of it holds the window.
    // A picture that decodes is written there too, into the images folder
    // (as the batch's file number `part`): *stored is its name in the store,
    // *written the file to put in place (none when the folder has it
    // already); *stored stays empty when it could not be written.
    enum class Picture { Missing, Empty, TooLarge, Undecodable, Read, Stopped };
    QString stoppedWhy;
    auto readPicture = [&](const QString &name, int part, QString *stored, QString *written) {
        Picture found = Picture::Missing;
        onReader([&] {
            if (done == 2)
                observeReader(QStringLiteral("pictures"));
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            QSqlQuery size(db);
            size.prepare(QStringLiteral("SELECT length(file_data) FROM images WHERE file_name = ?"));
            size.addBindValue(name);
            if (!size.exec() || !size.next()) {
                if (size.lastError().isValid() && filedb::errorText(db, size.lastError()) != size.lastError().text()) {
                    stoppedWhy = filedb::errorText(db, size.lastError());
                    found = Picture::Stopped;
                }
                return;
            }
            if (size.value(0).toLongLong() > kMaxImageBytes) {
                found = Picture::TooLarge;
                return;
            }
            QSqlQuery data(db);
            data.prepare(QStringLiteral("SELECT file_data FROM images WHERE file_name = ?"));
            data.addBindValue(name);
            if (data.exec() && data.next()) {
                const QByteArray bytes = data.value(0).toByteArray();
                data.finish();
                if (bytes.isEmpty()) {
                    found = Picture::Empty;
                    return;
                }
                if (QImage::fromData(bytes).isNull()) {
                    found = Picture::Undecodable;
                    return;
                }
                found = Picture::Read;
                if (folder.isEmpty())
                    return;
                // The store names a picture after the digest of its bytes:
                // bytes that do not match their name are stored under their
                // own name.
                const QString digest =
                    QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
                const QString inStore = QFileInfo(name).completeBaseName().compare(digest, Qt::CaseInsensitive) == 0
                                          ? name
                                          : ImageFileManager::storedName(digest, QFileInfo(name).suffix());
                if (inStore.isEmpty())
                    return;
                bool present = false;
                *written = ImageFileManager::writeBatchPart(folder + QLatin1Char('/') + inStore, part, bytes, &present);
                if (present || !written->isEmpty())
                    *stored = inStore;
            } else if (data.lastError().isValid() && filedb::errorText(db, data.lastError()) != data.lastError().text()) {
                stoppedWhy = filedb::errorText(db, data.lastError());
                found = Picture::Stopped;
            }
        });
        return found;
    };
    try {
        for (const QString &name : std::as_const(names)) {
            if (m_stopping)
                break;
            if (pacer.due())
                report(70 + 20 * done / qMax(1, int(names.size())),
                       tr("导入图片文件（%1/%2）...").arg(done).arg(names.size()));
            ++done;
            if (inBatch.size() >= kPicturesPerFlush) {
                flush();
                store->beginSaveBatch();
            }
            QString stored;
            QString written;
            const Picture picture = readPicture(name, store ? store->saveBatchSize() : 0, &stored, &written);
            if (picture == Picture::Stopped) {
                // The bound stopped the file's reading: no later picture is read.
                m_result.errors << tr("读取图片失败：%1").arg(stoppedWhy);
                for (const QString &left : names.mid(done - 1))
                    refused.insert(left);
                break;
            }
            if (picture == Picture::Missing) {
                qWarning().noquote() << "TivraBackupHandler::importImagesFromBackup - 在备份中未找到图片:" << name;
                continue;
            }
            if (picture == Picture::TooLarge) {
                m_result.errors << tr("图片过大，已跳过：%1（话术：%2）").arg(name, pictureOwners(scripts, name));
                refused.insert(name);
                continue;
            }
            if (picture == Picture::Empty) {
                qWarning().noquote() << "TivraBackupHandler::importImagesFromBackup - 图片数据为空:" << name;
                continue;
            }
            if (picture == Picture::Undecodable) {
                m_result.errors << tr("无法识别的图片，已跳过：%1（话术：%2）").arg(name, pictureOwners(scripts, name));
                refused.insert(name);
                continue;
            }
            if (!store) {
                qWarning() << "TivraBackupHandler::importImagesFromBackup - ImageFileManager实例无效";
                continue;
            }
            if (stored.isEmpty() || (!written.isEmpty() && !store->addToSaveBatch(written, folder + QLatin1Char('/') + stored))) {
                qWarning().noquote() << "TivraBackupHandler::importImagesFromBackup - 保存图片失败:" << name;
                m_result.errors << tr("无法保存图片，已跳过：%1（话术：%2）").arg(name, pictureOwners(scripts, name));
                refused.insert(name);
                continue;
            }
            if (stored != name)
                renamed.insert(name, stored);
            original.insert(stored, name);
            ++restored;
            inBatch << stored;
            if (options.importedImagesOut)
                options.importedImagesOut->append(stored);
        }
        flush();
    } catch (const std::exception &e) {
        flush();
        qCritical().noquote() << "TivraBackupHandler::importImagesFromBackup - 图片导入异常:" << e.what();
        return false;
    }
    m_result.imageCount = restored;
    if (renamed.isEmpty() && refused.isEmpty())
        return true;
    // Point the scripts at the names the pictures have in the store (only
    // the records that show one are changed).
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        if (pacer.due())
            report(90, tr("导入图片文件（%1/%2）...").arg(names.size()).arg(names.size()));
        if (std::as_const(scripts).at(i).shared->imageFiles.isEmpty())
            continue;
        ImportScript &s = scripts[i];
        QStringList kept;
        for (const QString &name : imageNames(s.shared->imageFiles)) {
            if (!refused.contains(name))
                kept << renamed.value(name, name);
        }
        s.shared->imageFiles = kept.join(QLatin1Char('|'));
        const QJsonDocument doc = QJsonDocument::fromJson(s.shared->jsonData.toUtf8());
        if (doc.isArray()) {
            QJsonArray items;
            bool changed = false;
            for (const QJsonValue &item : doc.array()) {
                QJsonObject o = item.toObject();
                const QString value = o.value(QLatin1String("value")).toString();
                if (item.isObject() && o.value(QLatin1String("type")).toInt() == 2) {
                    if (refused.contains(value)) {
                        changed = true;
                        continue;
                    }
                    if (renamed.contains(value)) {
                        o.insert(QStringLiteral("value"), renamed.value(value));
                        items.append(o);
                        changed = true;
                        continue;
                    }
                }
                items.append(item);
            }
            if (changed)
                s.shared->jsonData = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
        }
    }
    return true;
}
