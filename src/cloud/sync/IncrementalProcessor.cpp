#include "cloud/sync/IncrementalProcessor.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/CloudLibraryRows.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStringList>

#include <exception>
#include <limits>

using namespace CloudRecords;

QSqlQuery &IncrementalProcessor::stmt(const QString &sql)
{
    return m_statements->get(sql);
}

bool IncrementalProcessor::execOrSkip(QSqlQuery &query, const char *failedLine)
{
    const bool ok = query.exec();
    if (!ok) {
        qWarning() << failedLine << query.lastError().text();
        skipRow();
    }
    query.finish();
    return ok;
}

bool IncrementalProcessor::deferred(const QSet<int> &edited, int cloudId)
{
    if (cloudId < 1 || !edited.contains(cloudId))
        return false;
    ++m_deferredRows;
    return true;
}

IncrementalProcessor::IncrementalProcessor(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

ChangedScriptReader::ChangedScriptReader(const QJsonArray &parsed, const QByteArray &text, JsonListReader::Span span)
    : m_parsed(parsed)
    , m_text(text)
    , m_span(span)
    , m_fromText(span.isValid())
    , m_reader(m_text, span)
{
    m_atEnd = isEmpty();
}

void ChangedScriptReader::read(int max, QList<ChangedScript> *out, QList<QJsonObject> *images,
                               const std::atomic<bool> *cancelled)
{
    ScriptFields fields;
    for (int n = 0; n < max && !m_atEnd; ++n) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return;
        QJsonObject object;
        if (m_fromText) {
            JsonListReader::Value element;
            if (!m_reader.next(&element)) {
                m_atEnd = true;
                break;
            }
            ++m_index;
            // A text the reader checked reads to the same values as the
            // parsed array would hold.
            readScriptFields(element, &fields);
            if (images && element.type == JsonListReader::Value::Object)
                images->append(imageFilesOf(fields));
        } else {
            if (m_index >= m_parsed.size()) {
                m_atEnd = true;
                break;
            }
            const bool isObject = m_parsed.at(m_index).isObject();
            object = objectAt(m_parsed, int(m_index));
            ++m_index;
            fields = scriptFields(object);
            if (images && isObject)
                images->append(object);
        }
        ChangedScript script;
        script.cloudId = toInt(fields.id);
        script.cloudCategoryId = toInt(fields.categoryId);
        script.values = scriptValues(fields);
        script.hasTextColor = fields.textColor.kind != FieldValue::Missing;
        if (script.hasTextColor)
            script.textColor = toText(fields.textColor);
        out->append(std::move(script));
    }
    if (m_index >= (m_fromText ? m_span.count : m_parsed.size()))
        m_atEnd = true;
}

bool IncrementalProcessor::processIncrementalData(const QJsonObject &data)
{
    return processIncrementalData(data, QByteArrayView(), JsonListReader::Span());
}

bool IncrementalProcessor::processIncrementalData(const QJsonObject &data, QByteArrayView scriptText,
                                                  JsonListReader::Span scriptSpan)
{
    // The caller's text outlives this call: read in place.
    ChangedScriptReader reader(data.value(QStringLiteral("scripts")).toArray(),
                               QByteArray::fromRawData(scriptText.data(), scriptText.size()), scriptSpan);
    start(data, !reader.isEmpty());
    if (!m_databaseManager) {
        qWarning() << "IncrementalProcessor::processIncrementalData - 数据库管理器未设置";
        return false;
    }
    constexpr int kScriptsPerRead = 1000;
    for (;;) {
        switch (applyPart(QDeadlineTimer(QDeadlineTimer::Forever), std::numeric_limits<int>::max())) {
        case Part::Done:
            return true;
        case Part::Failed:
            return false;
        case Part::NeedScripts: {
            QList<ChangedScript> scripts;
            reader.read(kScriptsPerRead, &scripts, nullptr);
            addScripts(scripts);
            if (reader.atEnd())
                noMoreScripts();
            break;
        }
        case Part::More:
            break;
        }
    }
}

void IncrementalProcessor::start(const QJsonObject &data, bool hasScripts)
{
    m_skippedRows = 0;
    m_deferredRows = 0;
    m_localEdits = LocalEditWatch::Edits();
    m_deletions = data.value(QStringLiteral("deletions")).toArray();
    m_groups = data.value(QStringLiteral("category_groups")).toArray();
    m_categories = data.value(QStringLiteral("categories")).toArray();
    m_phrases = data.value(QStringLiteral("frequent_phrases")).toArray();
    m_hasScripts = hasScripts;
    m_scripts.clear();
    m_scriptsEnded = !hasScripts;
    enterPhase(Phase::Deletions);
}

void IncrementalProcessor::addScripts(const QList<ChangedScript> &scripts)
{
    if (m_next > 0 && m_phase == Phase::Scripts) {
        m_scripts.remove(0, m_next);
        m_next = 0;
    }
    m_scripts.append(scripts);
}

void IncrementalProcessor::enterPhase(Phase phase)
{
    m_phase = phase;
    m_next = 0;
    switch (m_phase) {
    case Phase::Deletions:
        if (!m_deletions.isEmpty()) {
            emit processingProgress(tr("正在处理删除操作..."));
            return;
        }
        return enterPhase(Phase::Groups);
    case Phase::Groups:
        if (!m_groups.isEmpty()) {
            emit processingProgress(tr("正在同步一级分组..."));
            return;
        }
        return enterPhase(Phase::Categories);
    case Phase::Categories:
        if (!m_categories.isEmpty()) {
            emit processingProgress(tr("正在同步分类..."));
            return;
        }
        return enterPhase(Phase::Scripts);
    case Phase::Scripts:
        if (m_hasScripts) {
            emit processingProgress(tr("正在同步话术..."));
            return;
        }
        return enterPhase(Phase::Phrases);
    case Phase::Phrases:
        if (!m_phrases.isEmpty()) {
            emit processingProgress(tr("正在同步常用短语..."));
            return;
        }
        return enterPhase(Phase::Done);
    case Phase::Done:
        return;
    }
}

// The end of a phase's rows: its change signal, then the next phase.
void IncrementalProcessor::leavePhase()
{
    switch (m_phase) {
    case Phase::Deletions:
        return enterPhase(Phase::Groups);
    case Phase::Groups:
        emit categoriesChanged();
        return enterPhase(Phase::Categories);
    case Phase::Categories:
        emit categoriesChanged();
        return enterPhase(Phase::Scripts);
    case Phase::Scripts:
        m_scripts.clear();
        if (m_imageDownloadService)
            emit processingProgress(tr("正在下载话术图片..."));
        else
            qWarning() << "IncrementalProcessor::processIncrementalData - 图片下载服务未设置，跳过图片下载";
        emit scriptsChanged();
        return enterPhase(Phase::Phrases);
    case Phase::Phrases:
        emit frequentPhrasesChanged();
        return enterPhase(Phase::Done);
    case Phase::Done:
        return;
    }
}

IncrementalProcessor::Part IncrementalProcessor::applyPart(QDeadlineTimer deadline, int rowLimit)
{
    if (!m_databaseManager) {
        qWarning() << "IncrementalProcessor::applyPart - 数据库管理器未设置";
        return Part::Failed;
    }
    if (m_phase == Phase::Done)
        return Part::Done;
    const ScopedStatementCache statements(m_statements, m_databaseManager->database());
    m_categoryMapRead = false;   // read again in this part's transaction
    try {
        if (!applyRows(deadline, qMax(1, rowLimit)))
            return Part::NeedScripts;
    } catch (const std::exception &e) {
        qWarning() << "IncrementalProcessor::processIncrementalData - ❌ 处理增量数据异常:" << e.what();
        return Part::Failed;
    }
    return m_phase == Phase::Done ? Part::Done : Part::More;
}

// Rows of the phases in order until the limit or the deadline; false when
// the scripts handed in are all applied and more are to come.
bool IncrementalProcessor::applyRows(QDeadlineTimer deadline, int rowLimit)
{
    int rows = 0;
    const auto room = [&] { return rows < rowLimit && (rows == 0 || !deadline.hasExpired()); };
    while (m_phase != Phase::Done && room()) {
        if (m_phase == Phase::Scripts) {
            if (m_next >= m_scripts.size()) {
                if (!m_scriptsEnded)
                    return false;
                leavePhase();
                continue;
            }
            // A few at a time: their local rows are read in one statement.
            constexpr qsizetype kBatch = 100;
            const qsizetype to = qMin(m_scripts.size(), m_next + qMin<qsizetype>(kBatch, rowLimit - rows));
            processScripts(m_next, to);
            rows += int(to - m_next);
            m_next = to;
            continue;
        }
        const QJsonArray &list = m_phase == Phase::Deletions ? m_deletions
                                 : m_phase == Phase::Groups  ? m_groups
                                 : m_phase == Phase::Categories ? m_categories
                                                                : m_phrases;
        if (m_next >= list.size()) {
            leavePhase();
            continue;
        }
        const QJsonObject record = objectAt(list, int(m_next));
        ++m_next;
        ++rows;
        switch (m_phase) {
        case Phase::Deletions:
            processDeletion(record);
            break;
        case Phase::Groups:
            processCategoryGroup(record);
            break;
        case Phase::Categories:
            processCategory(record);
            break;
        default:
            processFrequentPhrase(record);
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Deletions

void IncrementalProcessor::processDeletion(const QJsonObject &record)
{
    const QString type = record.value(QStringLiteral("record_type")).toString();
    const int cloudId = toInt(record.value(QStringLiteral("record_id")));
    // Rows without a cloud id carry 0 locally: a record id below 1 would
    // match every one of them.
    if (cloudId < 1) {
        qWarning() << "IncrementalProcessor::processDeletions - 忽略无效的删除记录 type =" << type << "record_id =" << cloudId;
        return;
    }
    if (type == QLatin1String("category")) {
        if (!deferred(m_localEdits.categories, cloudId))
            deleteCategoryByCloudId(cloudId);
    } else if (type == QLatin1String("script")) {
        if (!deferred(m_localEdits.scripts, cloudId))
            deleteScriptByCloudId(cloudId);
    } else if (type == QLatin1String("category_group")) {
        if (!deferred(m_localEdits.groups, cloudId))
            deleteCategoryGroupByCloudId(cloudId);
    } else if (type == QLatin1String("frequent_phrase")) {
        if (!deferred(m_localEdits.phrases, cloudId))
            deleteFrequentPhraseByCloudId(cloudId);
    } else
        qWarning() << "IncrementalProcessor::processDeletions - 未知的删除记录类型:" << type;
}

void IncrementalProcessor::deleteCategoryByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId < 0)
        return;
    QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id = ?"));
    scripts.bindValue(0, localId);
    execOrSkip(scripts, "IncrementalProcessor::deleteCategoryByCloudId - 删除分类下的话术失败:");
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM categories WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryByCloudId - ❌ 分类删除失败:"))
        return;
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteScriptByCloudId(int cloudId)
{
    // The delete itself tells whether the row was there: no look-up first.
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM scripts WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    const bool ok = del.exec();
    const int removed = ok ? del.numRowsAffected() : 0;
    if (!ok) {
        qWarning() << "IncrementalProcessor::deleteScriptByCloudId - ❌ 话术删除失败:" << del.lastError().text();
        skipRow();
    }
    del.finish();
    if (removed > 0)
        emit scriptsChanged();
}

void IncrementalProcessor::deleteCategoryGroupByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId >= 1) {
        QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id IN "
                                                       "(SELECT id FROM categories WHERE group_id = ?)"));
        scripts.bindValue(0, localId);
        execOrSkip(scripts, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下话术删除失败:");
        QSqlQuery &cats = stmt(QStringLiteral("DELETE FROM categories WHERE group_id = ?"));
        cats.bindValue(0, localId);
        execOrSkip(cats, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下分类删除失败:");
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE id = ?"));
        del.bindValue(0, localId);
        if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组删除失败:"))
            return;
    } else {
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE cloud_id = ?"));
        del.bindValue(0, cloudId);
        if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryGroupByCloudId - 按 cloud_id 删除一级分组失败:"))
            return;
    }
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteFrequentPhraseByCloudId(int cloudId)
{
    // A phrase changed here that the cloud has not taken yet stays, as a
    // phrase the next upload creates again.
    QSqlQuery &detach = stmt(QStringLiteral("UPDATE frequent_phrases SET cloud_id = 0 WHERE cloud_id = ? AND id IN "
                                            "(SELECT phrase_id FROM pending_phrase_uploads)"));
    detach.bindValue(0, cloudId);
    execOrSkip(detach, "IncrementalProcessor::deleteFrequentPhraseByCloudId - 常用短语保留失败:");
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM frequent_phrases WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!execOrSkip(del, "IncrementalProcessor::deleteFrequentPhraseByCloudId - ❌ 常用短语删除失败:"))
        return;
    emit frequentPhrasesChanged();
}

// ---------------------------------------------------------------------------
// Category groups and categories

void IncrementalProcessor::processCategoryGroup(const QJsonObject &group)
{
    const GroupWriteLines lines{"IncrementalProcessor::processCategoryGroups - 更新一级分组失败:",
                                "IncrementalProcessor::processCategoryGroups - 复用默认一级分组失败:",
                                "IncrementalProcessor::processCategoryGroups - 插入一级分组失败:"};
    if (deferred(m_localEdits.groups, toInt(group.value(QStringLiteral("id")))))
        return;
    if (!writeCategoryGroup(*m_statements, group, lines))
        skipRow();
}

int IncrementalProcessor::ensureDefaultGroupId()
{
    return ensureDefaultGroup(*m_statements, "IncrementalProcessor::ensureDefaultGroupId - 创建默认一级分组失败:");
}

QVariant IncrementalProcessor::resolveCategoryGroupId(const QJsonObject &category, int categoryCloudId,
                                                      const QString &categoryName)
{
    return categoryGroupFor(*m_statements, category, categoryCloudId, categoryName,
                            "IncrementalProcessor::resolveCategoryGroupId - 二级分类找不到一级分组映射，回退默认分组",
                            "IncrementalProcessor::ensureDefaultGroupId - 创建默认一级分组失败:");
}

void IncrementalProcessor::processCategory(const QJsonObject &c)
{
    if (deferred(m_localEdits.categories, toInt(c.value(QStringLiteral("id")))))
        return;
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
    find.bindValue(0, toInt(c.value(QStringLiteral("id"))));
    const int localId = selectId(find);
    if (localId >= 0)
        updateCategory(c, localId);
    else
        insertCategory(c);
}

void IncrementalProcessor::insertCategory(const QJsonObject &c)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));
    const QVariant group = resolveCategoryGroupId(c, cloudId, name.toString());
    QString sqlError;
    if (!insertCategoryRow(*m_statements, c, name, group, &sqlError)) {
        qWarning() << "IncrementalProcessor::insertCategory - ❌ 创建分类失败:" << sqlError;
        qWarning() << "IncrementalProcessor::insertCategory - 失败的分类 - 云端ID:" << cloudId << "名称:" << name.toString();
        skipRow();
    }
}

void IncrementalProcessor::updateCategory(const QJsonObject &c, int localId)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));

    QVariant group;
    if (c.contains(QStringLiteral("group_id"))) {
        group = resolveCategoryGroupId(c, cloudId, name.toString());
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        const int currentGroup = selectId(current);
        if (currentGroup >= 1) {
            group = currentGroup;
        } else {
            const int fallback = ensureDefaultGroupId();
            group = fallback >= 1 ? QVariant(fallback) : nullInt();
        }
    }

    // The cloud sends a personal category's "team_id" as null: a category that
    // went back to personal scope must leave its team here too. Only a reply
    // without the key keeps the local team.
    QVariant team;
    const QJsonValue teamValue = c.value(QStringLiteral("team_id"));
    if (teamValue.isNull()) {
        team = nullInt();
    } else if (!teamValue.isUndefined()) {
        team = toInt(teamValue);
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        team = nullInt();
        if (current.exec() && current.next())
            team = current.value(0);
        current.finish();
    }

    QSqlQuery &up = stmt(QStringLiteral("UPDATE categories SET name=?, color=?, group_id=?, sort_order=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    bindAll(up, {name, toText(c.value(QStringLiteral("color"))), group,
                 toInt(c.value(QStringLiteral("sort_order"))), toText(c.value(QStringLiteral("updated_at"))), team,
                 localId});
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateCategory - ❌ 更新分类失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateCategory - 失败的分类 - 云端ID:" << cloudId << "本地ID:" << localId << "名称:" << name.toString();
        skipRow();
    }
    up.finish();
}

// ---------------------------------------------------------------------------
// Scripts

void IncrementalProcessor::processScripts(qsizetype from, qsizetype to)
{
    // The local category of every cloud category is read once per part, and
    // the local rows of the batch's scripts in one statement, instead of one
    // look-up per script. When a cloud id is stored twice, the first row
    // (smallest id) is the one a look-up by cloud id would find.
    if (!m_categoryMapRead) {
        m_categoryMapRead = true;
        m_categoryByCloudId.clear();
        QSqlQuery q(m_databaseManager->database());
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, cloud_id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id ASC"))) {
            while (q.next()) {
                const int cloudId = q.value(1).toInt();
                if (!m_categoryByCloudId.contains(cloudId))
                    m_categoryByCloudId.insert(cloudId, q.value(0).toInt());
            }
        }
    }
    QHash<int, LocalScript> rows;
    {
        QStringList parts;
        QSet<int> wanted;
        for (qsizetype i = from; i < to; ++i) {
            const int cloudId = m_scripts.at(i).cloudId;
            if (!wanted.contains(cloudId)) {
                wanted.insert(cloudId);
                parts << QString::number(cloudId);
            }
        }
        QSqlQuery q(m_databaseManager->database());
        q.setForwardOnly(true);
        // Numbers only: the ids are written into the statement.
        // No ORDER BY: it would make SQLite walk the table in id order
        // instead of using the cloud_id index.
        if (!q.exec(QStringLiteral("SELECT id, cloud_id, text_color FROM scripts WHERE cloud_id IN (%1)")
                        .arg(parts.join(QLatin1Char(','))))) {
            qWarning() << "IncrementalProcessor::processScripts - 读取本地话术失败:" << q.lastError().text();
        }
        while (q.next()) {
            const int cloudId = q.value(1).toInt();
            const int id = q.value(0).toInt();
            const auto it = rows.constFind(cloudId);
            if (it == rows.constEnd() || id < it->id)
                rows.insert(cloudId, LocalScript{id, q.value(2)});
        }
    }
    for (qsizetype i = from; i < to; ++i) {
        const ChangedScript &s = m_scripts.at(i);
        if (deferred(m_localEdits.scripts, s.cloudId))
            continue;
        const int categoryId = m_categoryByCloudId.value(s.cloudCategoryId, -1);
        const auto found = rows.constFind(s.cloudId);
        if (found != rows.constEnd()) {
            const QVariant textColor = updateScript(s, *found, categoryId);
            if (textColor.isValid())
                rows[s.cloudId].textColor = textColor;
        } else {
            const LocalScript inserted = insertScript(s, categoryId);
            if (inserted.id >= 0)
                rows.insert(s.cloudId, inserted);
        }
    }
}

IncrementalProcessor::LocalScript IncrementalProcessor::insertScript(const ChangedScript &s, int categoryId)
{
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::insertScript - 找不到云端分类ID对应的本地分类:" << s.cloudCategoryId;
        skipRow();
        return {};
    }
    const ScriptValues &v = s.values;
    const QVariant textColor = s.hasTextColor ? s.textColor : nullText();
    QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, "
                                               "image_files, color, text_color, sort_order, item_type, hotkey, "
                                               "match_keywords, attachment_file, created_at, updated_at, cloud_id, "
                                               "team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bindAll(ins, {categoryId, v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, textColor, v.sortOrder,
                  v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt, v.cloudId,
                  v.teamId});
    LocalScript row;
    if (!ins.exec()) {
        qWarning() << "IncrementalProcessor::insertScript - ❌ 创建话术失败:" << ins.lastError().text();
        qWarning() << "IncrementalProcessor::insertScript - 失败的话术 - 云端ID:" << v.cloudId << "标题:" << v.title.toString();
        skipRow();
    } else {
        row.id = ins.lastInsertId().toInt();
        row.textColor = textColor;
    }
    ins.finish();
    return row;
}

QVariant IncrementalProcessor::updateScript(const ChangedScript &s, const LocalScript &local, int categoryId)
{
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::updateScript - 找不到云端分类ID对应的本地分类:" << s.cloudCategoryId;
        skipRow();
        return QVariant();
    }
    const ScriptValues &v = s.values;
    // Without "text_color" in the change the row keeps the colour it has.
    const QVariant textColor = s.hasTextColor ? s.textColor : local.textColor;
    const int localId = local.id;
    QSqlQuery &up = stmt(QStringLiteral("UPDATE scripts SET category_id=?, title=?, plain_content=?, "
                                              "json_data=?, image_files=?, color=?, text_color=?, sort_order=?, "
                                              "item_type=?, hotkey=?, match_keywords=?, attachment_file=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    bindAll(up, {categoryId, v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, textColor, v.sortOrder,
                 v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.updatedAt, v.teamId, localId});
    QVariant written;
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateScript - ❌ 更新话术失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateScript - 失败的话术 - 云端ID:" << v.cloudId << "本地ID:" << localId << "标题:" << v.title.toString();
        skipRow();
    } else {
        written = textColor.isNull() ? nullText() : textColor;
    }
    up.finish();
    return written;
}

// ---------------------------------------------------------------------------
// Frequent phrases

void IncrementalProcessor::processFrequentPhrase(const QJsonObject &p)
{
    const int cloudId = toInt(p.value(QStringLiteral("id")));
    const QJsonValue contentValue = p.value(QStringLiteral("content"));
    const QVariant content = contentValue.isString() ? QVariant(contentValue.toString().trimmed()) : nullText();
    const int sortOrder = toInt(p.value(QStringLiteral("sort_order")));
    const QVariant createdAt = toText(p.value(QStringLiteral("created_at")));
    const QVariant updatedAt = toText(p.value(QStringLiteral("updated_at")));
    if (deferred(m_localEdits.phrases, cloudId))
        return;

    // Deleted here; the cloud has not heard of it yet.
    QSqlQuery &deletedHere =
        stmt(QStringLiteral("SELECT phrase_id FROM pending_phrase_uploads WHERE deleted_cloud_id = ?"));
    deletedHere.bindValue(0, cloudId);
    if (cloudId > 0 && selectId(deletedHere) >= 0)
        return;

    // Phrase texts are unique. A local phrase of the same text that never
    // reached the cloud is this phrase, as in the full download's merge:
    // it gives way to the cloud's row, or takes the cloud's id. Otherwise
    // the row could never be written and every later sync would fail on it.
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM frequent_phrases WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const bool known = selectId(find) >= 0;
    // Texts are unique: a phrase unknown here with the text of a create
    // deleted before the cloud answered it is that phrase.
    QSqlQuery &unconfirmed = stmt(QStringLiteral("SELECT phrase_id FROM pending_phrase_uploads WHERE "
                                                 "deleted_cloud_id = ? AND content = ?"));
    bindAll(unconfirmed, {PendingPhraseUploads::kUnconfirmedCreate, content});
    if (!known && selectId(unconfirmed) >= 0)
        return;
    if (known) {
        QSqlQuery &dropLocalCopy = stmt(QStringLiteral("DELETE FROM frequent_phrases WHERE content = ? AND "
                                                       "(cloud_id IS NULL OR cloud_id <= 0)"));
        bindAll(dropLocalCopy, {content});
        execOrSkip(dropLocalCopy, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
        // A local change the cloud has not taken yet wins until it has.
        // While an order made here waits for the cloud, the local order stays.
        QSqlQuery &up = stmt(QStringLiteral("UPDATE frequent_phrases SET content = ?, sort_order = CASE WHEN "
                                            "EXISTS (SELECT 1 FROM pending_phrase_uploads WHERE phrase_id = 0) "
                                            "THEN sort_order ELSE ? END, created_at = ?, updated_at = ? "
                                            "WHERE cloud_id = ? AND id NOT IN "
                                            "(SELECT phrase_id FROM pending_phrase_uploads)"));
        bindAll(up, {content, sortOrder, createdAt, updatedAt, cloudId});
        execOrSkip(up, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
        return;
    }
    QSqlQuery &findLocal = stmt(QStringLiteral("SELECT id FROM frequent_phrases WHERE content = ? AND "
                                               "(cloud_id IS NULL OR cloud_id <= 0)"));
    findLocal.bindValue(0, content);
    const int localId = selectId(findLocal);
    if (localId >= 0) {
        QSqlQuery &adopt = stmt(QStringLiteral("UPDATE frequent_phrases SET cloud_id = ?, sort_order = ?, "
                                               "created_at = ?, updated_at = ? WHERE id = ?"));
        bindAll(adopt, {cloudId, sortOrder, createdAt, updatedAt, localId});
        execOrSkip(adopt, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
        return;
    }
    QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, "
                                               "created_at, updated_at) VALUES (?, ?, ?, ?, ?)"));
    bindAll(ins, {cloudId, content, sortOrder, createdAt, updatedAt});
    execOrSkip(ins, "IncrementalProcessor::processFrequentPhrases - 创建常用短语失败:");
}
