#include "importexport/EbfImporter.h"

#include "importexport/DatabaseWriter.h"
#include "importexport/FileDatabase.h"
#include "importexport/ImportAccount.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>

namespace {

QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    QStringList names;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        while (q.next())
            names << q.value(1).toString();
    return names;
}

bool tooManyRows(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next()
           && q.value(0).toLongLong() > EbfImporter::kMaxRowsPerTable;
}

// Rows as objects: integer columns as numbers (NULL or text gives 0), the
// others as texts (NULL gives "").
QJsonArray rowsOf(QSqlQuery &q, const QStringList &keys, const QSet<QString> &integers)
{
    QJsonArray rows;
    while (q.next()) {
        QJsonObject o;
        for (int i = 0; i < keys.size(); ++i) {
            const QVariant v = q.value(i);
            if (integers.contains(keys.at(i)))
                o.insert(keys.at(i), v.toInt());
            else
                o.insert(keys.at(i), v.isNull() ? QString() : v.toString());
        }
        rows.append(o);
    }
    return rows;
}

QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

} // namespace

EbfImporter::EbfImporter(DatabaseManager *manager)
    : m_manager(manager)
{
}

void EbfImporter::setProgressCallback(const ProgressCallback &callback)
{
    m_progress = callback;
}

void EbfImporter::report(int current, const QString &text)
{
    if (m_progress)
        m_progress(current, 100, text);
}

bool EbfImporter::validateEbfFile(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (filePath.isEmpty() || !info.exists()) {
        qWarning().noquote() << "EBF文件不存在:" << filePath;
        return false;
    }
    if (!info.isReadable()) {
        qWarning().noquote() << "EBF文件不可读:" << filePath;
        return false;
    }
    if (!filedb::hasSqliteHeader(filePath)) {
        qWarning().noquote() << "EBF文件缺少必需的表:" << "word_class";
        return false;
    }
    const QString name = QStringLiteral("ebf_validation_%1").arg(QDateTime::currentMSecsSinceEpoch());
    bool valid = false;
    {
        QString error;
        QSqlDatabase db;
        if (filedb::openReadOnly(name, filePath, &error))
            db = QSqlDatabase::database(name, false);
        if (!db.isOpen()) {
            qWarning().noquote() << "无法打开EBF文件作为SQLite数据库:" << error;
        } else {
            bool tables = true;
            for (const QString &table : {QStringLiteral("word_class"), QStringLiteral("word_list")}) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"));
                q.addBindValue(table);
                if (!q.exec() || !q.next()) {
                    qWarning().noquote() << "EBF文件缺少必需的表:" << table;
                    tables = false;
                    break;
                }
            }
            if (tables) {
                const QStringList classColumns = columnsOf(db, QStringLiteral("word_class"));
                const QStringList listColumns = columnsOf(db, QStringLiteral("word_list"));
                valid = classColumns.contains(QLatin1String("id")) && classColumns.contains(QLatin1String("label"))
                        && listColumns.contains(QLatin1String("id"))
                        && listColumns.contains(QLatin1String("parentSign"))
                        && listColumns.contains(QLatin1String("label"));
                if (!valid)
                    qWarning() << "EBF文件表结构不正确，缺少必需字段";
            }
            // A damaged or cut-off file would read as empty tables, and an
            // import that replaces the library would then empty it.
            if (valid) {
                QSqlQuery check(db);
                if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()
                    || check.value(0).toString() != QLatin1String("ok")) {
                    qWarning().noquote() << "EBF文件已损坏:"
                                         << (check.lastError().isValid() ? check.lastError().text()
                                                                         : check.value(0).toString());
                    valid = false;
                }
            }
        }
    }
    filedb::releaseLater(name);
    return valid;
}

QJsonArray EbfImporter::readCategories(const QSqlDatabase &ebf)
{
    if (tooManyRows(ebf, QStringLiteral("word_class"))) {
        qWarning() << "读取EBF分类失败:" << "too many rows";
        return QJsonArray();
    }
    QSqlQuery q(ebf);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT id, sign, label, position, username, ParentSign, IsGroup FROM word_class ORDER BY position, id"))) {
        qWarning().noquote() << "读取EBF分类失败:" << q.lastError().text();
        return QJsonArray();
    }
    return rowsOf(q, {"id", "sign", "label", "position", "username", "ParentSign", "IsGroup"},
                  {"id", "position", "IsGroup"});
}

QJsonArray EbfImporter::readScripts(const QSqlDatabase &ebf)
{
    if (tooManyRows(ebf, QStringLiteral("word_list"))) {
        qWarning() << "读取EBF话术失败:" << "too many rows";
        return QJsonArray();
    }
    QSqlQuery q(ebf);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, parentSign, sign, label, jsonValue, texts, images, position, username, "
                               "keycode, txtSp, txtQp, bgColor, type FROM word_list ORDER BY parentSign, position, id"))) {
        qWarning().noquote() << "读取EBF话术失败:" << q.lastError().text();
        return QJsonArray();
    }
    return rowsOf(q,
                  {"id", "parentSign", "sign", "label", "jsonValue", "texts", "images", "position", "username", "keycode",
                   "txtSp", "txtQp", "bgColor", "type"},
                  {"id", "position", "type"});
}

QJsonArray EbfImporter::readImages(const QSqlDatabase &ebf)
{
    QSqlQuery q(ebf);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='word_image'"))) {
        qWarning().noquote() << "检查word_image表失败:" << q.lastError().text();
        return QJsonArray();
    }
    if (!q.next())
        return QJsonArray();
    const QStringList columns = columnsOf(ebf, QStringLiteral("word_image"));
    if (columns.isEmpty()) {
        qWarning() << "获取word_image表结构失败:" << "no columns";
        return QJsonArray();
    }
    if (tooManyRows(ebf, QStringLiteral("word_image"))) {
        qWarning() << "❌ EBF导入器：读取EBF图片失败:" << "too many rows";
        return QJsonArray();
    }
    QSqlQuery rows(ebf);
    rows.setForwardOnly(true);
    if (columns.contains(QLatin1String("filename")) && columns.contains(QLatin1String("base64"))) {
        if (!rows.exec(QStringLiteral("SELECT id, filename, base64 FROM word_image ORDER BY id"))) {
            qWarning().noquote() << "❌ EBF导入器：读取EBF图片失败:" << rows.lastError().text();
            return QJsonArray();
        }
        return rowsOf(rows, {"id", "filename", "base64"}, {"id"});
    }
    if (columns.contains(QLatin1String("word_id")) && columns.contains(QLatin1String("image_data"))) {
        if (!rows.exec(QStringLiteral("SELECT id, word_id, image_data FROM word_image ORDER BY word_id, id"))) {
            qWarning().noquote() << "❌ EBF导入器：读取EBF图片失败:" << rows.lastError().text();
            return QJsonArray();
        }
        return rowsOf(rows, {"id", "word_id", "image_data"}, {"id", "word_id"});
    }
    qWarning().noquote() << "❌ EBF导入器：word_image表结构不支持，字段:" << columns;
    return QJsonArray();
}

int EbfImporter::findCategoryNumber(const QString &parentSign, const QMap<QString, int> &categoryNumberBySign)
{
    if (parentSign.isEmpty())
        return 1;
    const auto it = categoryNumberBySign.constFind(parentSign);
    if (it != categoryNumberBySign.constEnd())
        return it.value();
    qWarning().noquote() << "未找到parentSign对应的分类ID:" << parentSign;
    return 1;
}

QJsonObject EbfImporter::convertCategory(const QJsonObject &row, int number) const
{
    const int position = row.value(QLatin1String("position")).toInt();
    const QString now = nowIso();
    return QJsonObject{{QStringLiteral("id"), number},
                       {QStringLiteral("name"), row.value(QLatin1String("label")).toString()},
                       {QStringLiteral("sort_order"), position >= 1 ? position : number},
                       {QStringLiteral("color"), QString()},
                       {QStringLiteral("created_at"), now},
                       {QStringLiteral("updated_at"), now},
                       {QStringLiteral("cloud_id"), QJsonValue()}};
}

// Decodes and stores one picture reference; the stored name, or empty. Bytes
// that do not decode as a picture are refused and counted.
QString EbfImporter::saveReference(const QString &reference)
{
    const auto it = m_imageDataByFileName.constFind(reference);
    if (reference.isEmpty() || it == m_imageDataByFileName.constEnd()) {
        qWarning().noquote() << "EBF导入器：图片引用" << reference << "在映射表中未找到，映射表大小:"
                             << m_imageDataByFileName.size();
        return QString();
    }
    const QByteArray bytes = QByteArray::fromBase64(it.value().toLatin1());
    if (bytes.isEmpty()) {
        qWarning().noquote() << "EBF导入器：Base64解码失败" << reference;
        return QString();
    }
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        qWarning().noquote() << "EBF导入器：无法从Base64数据加载图片" << reference;
        ++m_refusedImages;
        m_errors << tr("无法识别的图片，已跳过：%1").arg(reference.left(120));
        return QString();
    }
    ImageFileManager *store = ImageFileManager::instance();
    const QString name = store ? store->saveImageWithSizeLimit(image, 100, QStringLiteral("JPG")) : QString();
    if (name.isEmpty()) {
        qWarning().noquote() << "EBF导入器：智能压缩保存图片失败" << reference;
        return QString();
    }
    m_savedFileByImageReference.insert(reference, name);
    return name;
}

QJsonObject EbfImporter::convertScript(const QJsonObject &row, int number, int categoryNumber, int sortOrder)
{
    const QString jsonValue = row.value(QLatin1String("jsonValue")).toString();
    QJsonArray items;
    if (!jsonValue.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(jsonValue.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning().noquote() << "EBF导入器：解析jsonValue失败:" << error.errorString();
        else if (doc.isArray())
            items = doc.array();
    }
    QString text;
    for (const QJsonValue &item : std::as_const(items)) {
        const QJsonObject o = item.toObject();
        if (o.value(QLatin1String("type")).toInt() == 1)
            text += o.value(QLatin1String("value")).toString();
    }
    if (text.isEmpty())
        text = row.value(QLatin1String("texts")).toString();
    if (text.isEmpty())
        text = tr("无内容");

    QStringList saved;
    QHash<QString, QString> mine; // this script's references -> stored names
    for (const QJsonValue &item : std::as_const(items)) {
        const QJsonObject o = item.toObject();
        if (o.value(QLatin1String("type")).toInt() != 2)
            continue;
        const QString reference = o.value(QLatin1String("value")).toString();
        const QString name = saveReference(reference);
        if (!name.isEmpty()) {
            saved << name;
            mine.insert(reference, name);
        }
    }
    if (saved.isEmpty()) {
        const QStringList parts = row.value(QLatin1String("images")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const QString name = saveReference(part.trimmed());
            if (!name.isEmpty())
                saved << name;
        }
    }
    // Picture items point at their stored names; items whose picture was
    // not stored are left out. Text items stay exactly as they were.
    QString jsonData = QStringLiteral("[]");
    if (!jsonValue.isEmpty()) {
        QJsonArray rewritten;
        bool changed = false;
        for (const QJsonValue &item : std::as_const(items)) {
            QJsonObject o = item.toObject();
            if (item.isObject() && o.value(QLatin1String("type")).toInt() == 2) {
                const QString name = mine.value(o.value(QLatin1String("value")).toString());
                changed = true;
                if (name.isEmpty())
                    continue;
                o.insert(QStringLiteral("value"), name);
                rewritten.append(o);
                continue;
            }
            rewritten.append(item);
        }
        jsonData = changed ? QString::fromUtf8(QJsonDocument(rewritten).toJson(QJsonDocument::Compact)) : jsonValue;
    }
    const QString color = row.value(QLatin1String("bgColor")).toString();
    const QString now = nowIso();
    return QJsonObject{{QStringLiteral("id"), number},
                       {QStringLiteral("category_id"), categoryNumber},
                       {QStringLiteral("title"), row.value(QLatin1String("label")).toString()},
                       {QStringLiteral("json_data"), jsonData},
                       {QStringLiteral("plain_content"), text},
                       {QStringLiteral("image_files"), saved.join(QLatin1Char('|'))},
                       {QStringLiteral("color"), color == QLatin1String("0") ? QString() : color},
                       {QStringLiteral("sort_order"), sortOrder},
                       {QStringLiteral("item_type"), 0},
                       {QStringLiteral("hotkey"), row.value(QLatin1String("keycode")).toString()},
                       {QStringLiteral("created_at"), now},
                       {QStringLiteral("updated_at"), now},
                       {QStringLiteral("cloud_id"), 0},
                       {QStringLiteral("cloud_category_id"), 0}};
}

EbfImportResult EbfImporter::importEbfFile(const EbfImportOptions &options)
{
    EbfImportResult result;
    m_errors.clear();
    m_refusedImages = 0;
    report(0, tr("开始EBF导入..."));
    m_savedFileByImageReference.clear();
    if (!validateEbfFile(options.filePath)) {
        result.message = tr("EBF文件验证失败");
        return result;
    }
    report(5, tr("打开EBF文件..."));
    const QString name = QStringLiteral("ebf_import_%1").arg(QDateTime::currentMSecsSinceEpoch());
    try {
        QString error;
        QSqlDatabase ebf;
        if (filedb::openReadOnly(name, options.filePath, &error))
            ebf = QSqlDatabase::database(name, false);
        if (!ebf.isOpen()) {
            result.message = tr("无法打开EBF文件: %1").arg(error);
            ebf = QSqlDatabase();
            filedb::releaseLater(name);
            return result;
        }
        report(15, tr("初始化图片管理器..."));
        int userId = 0;
        QString userName;
        const ImportAccount account = ImportAccount::current();
        if (account.loggedIn) {
            userId = account.userId;
            userName = account.username;
        } else if (m_manager) {
            static const QRegularExpression pattern(QStringLiteral("user_(\\d+)_main"));
            const QRegularExpressionMatch m = pattern.match(m_manager->database().connectionName());
            if (m.hasMatch())
                userId = m.captured(1).toInt();
        }
        ImageFileManager *store = ImageFileManager::instance();
        if (userId >= 1 && store) {
            if (store->currentUserId() != userId)
                store->setCurrentUser(userId, userName);
            store->ensureImageDirectoryExists();
        } else {
            qWarning() << "EBF导入器：无法获取用户ID，图片保存可能失败";
        }
        report(10, tr("读取EBF数据..."));
        const QJsonArray categoryRows = readCategories(ebf);
        const QJsonArray scriptRows = readScripts(ebf);
        const QJsonArray imageRows = readImages(ebf);
        ebf = QSqlDatabase();
        filedb::releaseLater(name);
        report(15, tr("转换数据格式..."));
        m_categoryNumberBySign.clear();
        m_imageDataByFileName.clear();
        report(18, tr("建立图片数据映射..."));
        for (const QJsonValue &v : imageRows) {
            const QJsonObject o = v.toObject();
            const QString file = o.value(QLatin1String("filename")).toString();
            const QString base64 = o.value(QLatin1String("base64")).toString();
            if (file.isEmpty() || base64.isEmpty()) {
                qWarning().noquote() << "❌ EBF导入器：图片数据不完整 ID:" << o.value(QLatin1String("id")).toInt();
                continue;
            }
            if (base64.size() > kMaxBase64Chars) {
                ++m_refusedImages;
                m_errors << tr("图片过大，已跳过：%1").arg(file.left(120));
                continue;
            }
            m_imageDataByFileName.insert(file, base64);
        }
        if (options.clearExisting)
            report(20, tr("清空现有数据..."));
        report(25, tr("导入分类数据..."));
        QJsonArray categories;
        for (int i = 0; i < categoryRows.size(); ++i) {
            const QJsonObject row = categoryRows.at(i).toObject();
            categories.append(convertCategory(row, i + 1));
            m_categoryNumberBySign.insert(row.value(QLatin1String("sign")).toString(), i + 1);
        }
        report(35, tr("导入话术数据..."));
        QJsonArray scripts;
        QHash<int, int> running;
        for (int i = 0; i < scriptRows.size(); ++i) {
            const QJsonObject row = scriptRows.at(i).toObject();
            const int category = findCategoryNumber(row.value(QLatin1String("parentSign")).toString(),
                                                    m_categoryNumberBySign);
            scripts.append(convertScript(row, i + 1, category, ++running[category]));
        }
        // Clearing and both writes in one transaction.
        DatabaseWriter writer(m_manager);
        QMap<int, int> map;
        QJsonArray createdCategories;
        QJsonArray createdScripts;
        if (!writer.writeLibrary(categories, scripts, options.clearExisting, map, &createdCategories,
                                 &createdScripts)) {
            result.message = tr("写入数据失败: %1").arg(writer.lastError());
            result.errors = m_errors;
            return result;
        }
        result.categoriesImported = int(createdCategories.size());
        result.scriptsImported = int(createdScripts.size());
        if (options.cloudCategories)
            *options.cloudCategories = createdCategories;
        if (options.cloudScripts)
            *options.cloudScripts = createdScripts;
        report(50, tr("EBF本地导入完成"));
        if (options.imageFiles) {
            QSet<QString> distinct;
            for (const QString &file : std::as_const(m_savedFileByImageReference))
                if (!file.isEmpty() && !distinct.contains(file)) {
                    distinct.insert(file);
                    if (!options.imageFiles->contains(file))
                        options.imageFiles->append(file);
                }
        }
        result.success = true;
        result.message = tr("成功导入 %1 个分类、%2 个话术").arg(result.categoriesImported).arg(result.scriptsImported);
        result.errors = m_errors;
    } catch (const std::exception &e) {
        result.success = false;
        result.message = tr("导入过程中发生异常: %1").arg(QString::fromUtf8(e.what()));
        result.errors = QStringList{result.message};
        filedb::releaseLater(name);
    }
    return result;
}
