// The import's records before anything is sent: what is left out, what is
// merged, and what must hold for the import to start.

#include "importexport/ImportExportManager.h"

#include "cloud/ApiManager.h"
#include "core/CustomMessageBox.h"
#include "importexport/ImportAccount.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/ImportRecordFields.h"
#include "importexport/OffGuiThread.h"
#include "importexport/ProgressPacer.h"
#include "importexport/TivraBackupHandler.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>


namespace {

QString lowerTrimmed(const QString &text)
{
    return text.trimmed().toLower();
}

} // namespace

using namespace importfields;

// A script larger than the cloud stores would be refused there, after what
// came before it arrived: it is left out before anything is sent, and named
// with its category. (The workbook readers leave such rows out as they read,
// naming their rows; this takes the backup's records and any others.)
void ImportExportManager::leaveOutOversizedScripts()
{
    const QMap<int, QJsonObject> byId = categoriesById();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(i);
        const QString title = s.title.trimmed();
        const QString why = ScriptLimits::refusal(title, s.plainContent);
        if (!why.isEmpty()) {
            m_readerSkips << XLSXImporter::leftOutScript(why, textOf(byId.value(s.categoryId), "name").trimmed(), title,
                                                         s.plainContent);
            continue;
        }
        if (kept != i)
            m_scripts[kept] = std::move(m_scripts[i]);
        ++kept;
    }
    m_scripts.truncate(kept);
}

QString ImportExportManager::groupKeyOfCategory(const QJsonObject &category) const
{
    return QStringLiteral("%1|%2").arg(lowerTrimmed(textOf(category, "group_name"))).arg(intOf(category, "group_cloud_id"));
}

QMap<int, QJsonObject> ImportExportManager::categoriesById() const
{
    QMap<int, QJsonObject> byId;
    for (const QJsonValue &v : m_categories)
        byId.insert(intOf(v.toObject(), "id"), v.toObject());
    return byId;
}

QString ImportExportManager::groupKeyOfScript(const ImportScript &script, const QMap<int, QJsonObject> &byId) const
{
    return groupKeyOfCategory(byId.value(script.categoryId));
}

QStringList ImportExportManager::collectImportGroupKeys() const
{
    UniqueLines keys;
    for (const QJsonValue &v : m_categories) {
        keepResponsive();
        keys.append(groupKeyOfCategory(v.toObject()));
    }
    const QMap<int, QJsonObject> byId = categoriesById();
    for (const ImportScript &s : m_scripts) {
        keepResponsive();
        keys.append(groupKeyOfScript(s, byId));
    }
    return keys.take();
}

void ImportExportManager::dedupeImportedScripts(QStringList &notices)
{
    notices.clear();
    if (m_scripts.isEmpty())
        return;
    const QMap<int, QJsonObject> byId = categoriesById();
    struct Seen {
        qsizetype kept; // index in m_scripts once the duplicates are out
        QList<int> rows;
        QString label;
        QString content;      // the kept record's text
        bool differs = false; // a dropped record's text was another
    };
    QMap<QString, Seen> seen;
    // The kept records move to the front of the list, in their order.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(i);
        const int cloudId = s.cloudId;
        const int row = s.sourceRow;
        QString key;
        QString label;
        bool keep = false;
        if (cloudId >= 1) {
            key = QStringLiteral("cloud:%1").arg(cloudId);
            label = tr("话术云端ID：%1").arg(cloudId);
        } else {
            const QString title = s.title.trimmed();
            if (title.isEmpty()) {
                keep = true;
            } else {
                const QJsonObject category = byId.value(s.categoryId);
                const int reference = intOf(category, "cloud_id") >= 1 ? intOf(category, "cloud_id") : -s.categoryId;
                // Told apart by category, title and type, which the notice
                // names: no line of its own.
                key = QStringLiteral("match:%1|%2|%3").arg(reference).arg(title.toLower()).arg(s.itemType);
            }
        }
        if (!keep) {
            auto it = seen.find(key);
            if (it == seen.end()) {
                seen.insert(key, Seen{kept, {row}, label, s.plainContent});
                keep = true;
            } else {
                it->rows.append(row); // sorted and made unique below
                it->differs = it->differs || s.plainContent != it->content;
            }
        }
        if (keep) {
            if (kept != i)
                m_scripts[kept] = std::move(m_scripts[i]);
            ++kept;
        }
    }
    m_scripts.truncate(kept);
    for (auto it = seen.begin(); it != seen.end(); ++it) {
        keepResponsive();
        std::sort(it->rows.begin(), it->rows.end());
        it->rows.erase(std::unique(it->rows.begin(), it->rows.end()), it->rows.end());
        if (it->rows.size() < 2)
            continue;
        QStringList rows;
        for (int r : it->rows)
            rows << (r >= 1 ? QString::number(r) : tr("未知"));
        const ImportScript &first = m_scripts.at(it->kept);
        const QJsonObject category = byId.value(first.categoryId);
        const QString group = textOf(category, "group_name").trimmed();
        QStringList lines{tr("检测到重复的话术记录，已自动保留第一条并跳过后续重复行。")};
        if (!it->label.isEmpty())
            lines << it->label;
        lines << tr("行号：%1\n保留：第%2行\n一级分组：%3\n分类：%4\n话术标题：%5\n类型：%6")
                     .arg(tr("第%1行").arg(rows.join(ImportExportTexts::listSeparator())),
                          it->rows.first() >= 1 ? QString::number(it->rows.first()) : tr("未知"),
                          group.isEmpty() ? tr("未填写") : group, textOf(category, "name").trimmed(),
                          first.title.trimmed(), first.itemType == 1 ? tr("书签") : tr("话术"));
        notices << lines.join(QLatin1Char('\n'));
        if (it->differs)
            notices.last() += tr("\n注意：这些行的话术内容不同，只导入了第%1行的内容，其他行的内容未导入。")
                                  .arg(it->rows.first() >= 1 ? QString::number(it->rows.first()) : tr("未知"));
    }
    releaseOnWorker(seen);
}

bool ImportExportManager::runPreflightChecks(QStringList &errors) const
{
    errors.clear();
    UniqueLines found;
    QMap<int, QJsonObject> registered;
    QMap<QString, QString> matchKeys;
    QMap<int, QString> categoryCloudIds;
    for (const QJsonValue &v : m_categories) {
        const QJsonObject c = v.toObject();
        const int id = intOf(c, "id");
        const QString name = textOf(c, "name").trimmed();
        const QString group = textOf(c, "group_name").trimmed();
        const QString label = (group.isEmpty() ? name : QStringLiteral("%1 / %2").arg(group, name)) + rowSuffix(c);
        if (id < 1) {
            found.append(tr("分类缺少有效的临时ID：%1").arg(label));
            continue;
        }
        if (name.isEmpty()) {
            found.append(tr("存在分类名称为空的记录（临时ID：%1）%2").arg(id).arg(rowSuffix(c)));
            continue;
        }
        if (registered.contains(id)) {
            found.append(tr("文件内存在重复的分类临时ID：%1（第%2行 / 第%3行）")
                                     .arg(id)
                                     .arg(rowText(registered.value(id)), rowText(c)));
            continue;
        }
        registered.insert(id, c);
        const int cloudId = intOf(c, "cloud_id");
        if (cloudId < 1) {
            // A new category is told apart by its group: the group's cloud
            // id, or for a group that is new as well its name, so that equal
            // category names under two new groups are two categories.
            const int groupCloudId = intOf(c, "group_cloud_id");
            const QString groupKey = groupCloudId >= 1 ? QStringLiteral("c%1").arg(groupCloudId)
                                                       : QStringLiteral("n") + group.toLower();
            const QString key = groupKey + QChar(0x1E) + name.toLower();
            if (matchKeys.contains(key))
                found.append(tr("文件内存在重复的分类匹配键：%1 / %2").arg(matchKeys.value(key), label));
            else
                matchKeys.insert(key, label);
        } else if (categoryCloudIds.contains(cloudId)) {
            found.append(tr("文件内存在重复的分类云端ID：%1（%2 / %3）").arg(cloudId).arg(categoryCloudIds.value(cloudId), label));
        } else {
            categoryCloudIds.insert(cloudId, label);
        }
    }

    QMap<int, QString> scriptCloudIds;
    for (const ImportScript &s : m_scripts) {
        keepResponsive();
        const int id = s.id;
        const QString title = s.title.trimmed();
        if (id < 1) {
            found.append(title.isEmpty() ? tr("存在话术缺少有效的临时ID") : tr("存在话术缺少有效的临时ID：%1").arg(title));
            continue;
        }
        const QString name = title.isEmpty() ? tr("临时ID %1").arg(id) : title;
        const int type = s.itemType;
        if (type != 0 && type != 1)
            found.append(tr("话术类型无效：%1（临时ID：%2）").arg(name).arg(id));
        if (!registered.contains(s.categoryId)) {
            found.append(tr("话术引用的分类不存在：%1（分类临时ID：%2）").arg(name).arg(s.categoryId));
            continue;
        }
        const QString label = QStringLiteral("%1 [%2]").arg(title, type == 1 ? tr("书签") : tr("话术")) + rowSuffix(s.sourceRow);
        const int cloudId = s.cloudId;
        if (cloudId >= 1) {
            if (scriptCloudIds.contains(cloudId))
                found.append(tr("文件内存在重复的话术云端ID：%1（%2 / %3）").arg(cloudId).arg(scriptCloudIds.value(cloudId), label));
            else
                scriptCloudIds.insert(cloudId, label);
        }
        const QString images = s.shared->imageFiles.trimmed();
        if (images.isEmpty())
            continue;
        ImageFileManager *store = ImageFileManager::instance();
        // A picture is told by the script that shows it: category/title.
        const QString owner = textOf(registered.value(s.categoryId), "name").trimmed() + QLatin1Char('/') + label;
        for (const QString &part : images.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString file = part.trimmed();
            if (file.isEmpty())
                continue;
            if (!isSafeImageName(file))
                found.append(tr("话术引用的图片名称不合法，已拒绝：%1（图片：%2）").arg(owner, file.left(120)));
            else if (!store || !store->imageExists(file))
                found.append(tr("话术引用的图片不存在：%1（图片：%2）").arg(owner, file));
        }
    }

    QSet<QString> contents;
    QMap<int, QString> phraseCloudIds;
    for (const QJsonValue &v : m_phrases) {
        const QJsonObject p = v.toObject();
        const QString content = textOf(p, "content").trimmed();
        const QString label = content + rowSuffix(p);
        if (content.isEmpty()) {
            found.append(tr("存在内容为空的常用短语%1").arg(rowSuffix(p)));
            continue;
        }
        if (content.toUcs4().size() > kPhraseMaxLength)
            found.append(tr("常用短语超过 %1 字上限：%2").arg(kPhraseMaxLength).arg(label));
        if (contents.contains(content))
            found.append(tr("文件内存在重复的常用短语：%1").arg(label));
        contents.insert(content);
        const int cloudId = intOf(p, "cloud_id");
        if (cloudId >= 1) {
            if (phraseCloudIds.contains(cloudId))
                found.append(tr("文件内存在重复的常用短语云端ID：%1（%2 / %3）").arg(cloudId).arg(phraseCloudIds.value(cloudId), label));
            else
                phraseCloudIds.insert(cloudId, label);
        }
    }
    errors = found.take();
    return errors.isEmpty();
}
