// The store's side of an import: the write-back of what the cloud accepted.

#include "importexport/ImportExportManager.h"

#include "importexport/ImportExportTexts.h"
#include "importexport/ImportLocalStore.h"
#include "importexport/ImportRecordFields.h"
#include "importexport/OffGuiThread.h"
#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace importfields;

bool ImportExportManager::openLocalStore(QString *error)
{
    m_local = std::make_unique<LocalStore>(m_database->database());
    m_localError.clear();
    QString why;
    if (!m_local->prepare(&why)) {
        m_local.reset();
        *error = tr("本地写入失败：%1").arg(why);
        return false;
    }
    return true;
}

bool ImportExportManager::storeAccepted()
{
    if (!m_localError.isEmpty() || !m_local) {
        m_result.success = false;
        return false;
    }
    if (m_acceptedCategories.isEmpty() && m_acceptedScripts.isEmpty() && m_acceptedPhrases.isEmpty())
        return true;
    QElapsedTimer spent;
    spent.start();
    // (The note need not be waited for here: what the store takes the cloud
    // has, and every request waits for the note that covers it.)
    LocalStore &local = *m_local;
    QSqlDatabase db = m_database->database();
    // What the cloud accepted of this piece that no piece before stored here.
    const auto cloudOnly = [&] {
        QSet<int> scripts;
        for (const AcceptedScript &accepted : std::as_const(m_acceptedScripts))
            if (!local.scripts.contains(intOf(accepted.reply, "cloud_id")))
                scripts.insert(intOf(accepted.reply, "cloud_id"));
        return ImportExportTexts::nonZeroCounts(int(m_acceptedCategories.size()), int(scripts.size()),
                                                int(m_acceptedPhrases.size()));
    };
    const auto done = [&] {
        m_acceptedCategories.clear();
        m_acceptedScripts.clear();
        m_acceptedPhrases.clear();
        m_times.writeBackMs += spent.elapsed();
    };
    // One piece, one transaction. Between records the event loop runs (the
    // window repaints) with user input held back; the library sync is held
    // for the whole import, so no other writer joins it.
    QString dbError;
    // `what` failed with the store's own reason: the piece is rolled back,
    // and what the cloud holds of it but this device does not is told.
    const auto fail = [&](const QString &what, const QString &reason) {
        db.rollback();
        local.dropPiece();
        m_localError = reason.trimmed().isEmpty() ? what : tr("%1\n数据库报告：%2").arg(what, reason.trimmed());
        const QString inTheCloud = cloudOnly();
        if (!inTheCloud.isEmpty())
            m_localError += tr("\n云端已收到、本机未能写入：%1。下次同步时会从云端取回。").arg(inTheCloud);
        m_result.success = false;
        done();
        return false;
    };
    if (!db.transaction())
        return fail(tr("本地写入失败"), db.lastError().text());
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    auto teamValue = [](const QJsonValue &v) {
        return v.toVariant().toInt() > 0 ? QVariant(v.toVariant().toInt()) : QVariant(QMetaType::fromType<int>());
    };
    auto stampOr = [&now](const QJsonObject &o, const char *key) {
        const QString text = textOf(o, key);
        return text.isEmpty() ? now : text;
    };
    for (const QJsonObject &item : std::as_const(m_acceptedCategories)) {
        keepResponsive();
        const int groupCloudId = intOf(item, "group_cloud_id");
        int localGroup = 0;
        if (groupCloudId >= 1) {
            localGroup = local.localGroup(groupCloudId);
            if (localGroup < 1) {
                if (!local.groups.write(groupCloudId,
                                        {textOf(item, "group_name"), textOf(item, "group_color"),
                                         qMax(1, intOf(item, "group_sort_order")),
                                         teamValue(item.value(QStringLiteral("team_id"))),
                                         stampOr(item, "group_created_at"), stampOr(item, "group_updated_at")},
                                        &localGroup, &dbError))
                    return fail(tr("本地写入一级分组失败：%1").arg(textOf(item, "group_name")), dbError);
                local.piece.localGroupByCloud.insert(groupCloudId, localGroup);
            }
        }
        int localCategory = 0;
        if (!local.categoryRows.write(intOf(item, "cloud_id"),
                                      {textOf(item, "name"), textOf(item, "color"),
                                       localGroup >= 1 ? QVariant(localGroup) : QVariant(QMetaType::fromType<int>()),
                                       qMax(1, intOf(item, "sort_order")),
                                       teamValue(item.value(QStringLiteral("team_id"))), stampOr(item, "created_at"),
                                       stampOr(item, "updated_at")},
                                      &localCategory, &dbError))
            return fail(tr("本地写入分类失败：%1").arg(textOf(item, "name")), dbError);
        local.piece.localCategoryByCloud.insert(intOf(item, "cloud_id"), localCategory);
        local.piece.categories.insert(localCategory);
    }

    // The counts are of the records that exist afterwards: rows of the file
    // the cloud took as one record (it answered them with one id) count once.
    for (auto it = m_acceptedScripts.cbegin(); it != m_acceptedScripts.cend(); ++it) {
        keepResponsive();
        const QJsonObject &item = it->reply;
        const QJsonObject &source = it->source;
        const int cloudCategory = intOf(item, "cloud_category_id");
        int localCategory = local.localCategory(cloudCategory);
        if (localCategory < 1)
            localCategory = local.categoryRows.localId(cloudCategory);
        if (localCategory < 1) {
            m_result.partial = true;
            m_result.errors << tr("话术本地落库失败：%1 - 未找到分类映射").arg(textOf(item, "title"));
            continue;
        }
        int localScript = 0;
        if (!local.scriptRows.write(intOf(item, "cloud_id"),
                                    {localCategory, textOf(item, "title"), textOf(source, "plain_content"),
                                     textOf(source, "json_data"), it->imageFiles, textOf(source, "color"),
                                     textOf(source, "text_color"), qMax(1, intOf(item, "sort_order")),
                                     intOf(item, "item_type"), textOf(source, "hotkey"),
                                     textOf(source, "match_keywords"), textOf(source, "attachment_file"),
                                     cloudCategory, teamValue(item.value(QStringLiteral("team_id"))),
                                     stampOr(item, "created_at"), stampOr(item, "updated_at")},
                                    &localScript, &dbError))
            return fail(tr("本地写入话术失败：%1").arg(textOf(item, "title")), dbError);
        const QString title = textOf(source, "title").trimmed();
        local.storeScript(intOf(item, "cloud_id"),
                          title.isEmpty() ? XLSXImporter::shortLabel(textOf(source, "plain_content")) : title,
                          intOf(source, "source_row"));
        if (local.scriptRows.existedBefore(localScript))
            local.piece.knownScripts.insert(intOf(item, "cloud_id"));
    }

    for (const QJsonObject &item : std::as_const(m_acceptedPhrases)) {
        keepResponsive();
        const QString content = textOf(item, "content").trimmed();
        local.byContent.bindValue(0, content);
        local.byContent.bindValue(1, intOf(item, "cloud_id"));
        bool known = false;
        if (local.byContent.exec() && local.byContent.next()) {
            // The same text under another id: one row of it stays.
            known = local.phraseRows.existedBefore(local.byContent.value(0).toInt());
            local.drop.bindValue(0, local.byContent.value(0));
            local.byContent.finish();
            if (!local.drop.exec())
                return fail(tr("本地写入常用短语失败：%1").arg(content), local.drop.lastError().text());
        }
        local.byContent.finish();
        int localPhrase = 0;
        if (!local.phraseRows.write(intOf(item, "cloud_id"),
                                    {content, qMax(1, intOf(item, "sort_order")), stampOr(item, "created_at"),
                                     stampOr(item, "updated_at")},
                                    &localPhrase, &dbError))
            return fail(tr("本地写入常用短语失败：%1").arg(content), dbError);
        local.piece.phrases.insert(intOf(item, "cloud_id"));
        if (known || local.phraseRows.existedBefore(localPhrase))
            local.piece.knownPhrases.insert(intOf(item, "cloud_id"));
    }

    // The cloud has the records already; the next sync brings them here.
    if (m_commitCheck && !m_commitCheck())
        return fail(tr("云端导入成功，但本地数据库提交失败"), QStringLiteral("-"));
    if (!db.commit())
        return fail(tr("云端导入成功，但本地数据库提交失败"), db.lastError().text());
    local.commitPiece();
    done();
    return true;
}

bool ImportExportManager::closeLocalStore(QString *unflushed)
{
    if (!m_local)
        return false;
    // The flush of the store on a pool thread; the text counts the seconds
    // of a slow disk.
    QElapsedTimer saving;
    saving.start();
    const auto savingText = [this, &saving] {
        reportProgress(99, 100, tr("正在保存导入的数据（%1 秒）...").arg(double(saving.elapsed()) / 1000.0, 0, 'f', 1));
    };
    savingText();
    LocalStore &local = *m_local;
    *unflushed = local.flush.flush(savingText, m_logFlush);
    const bool wrote = local.wrote;
    // What the library held already is said apart: the counts are what it
    // grew by.
    m_result.categoriesKnown = int(std::count_if(local.categories.cbegin(), local.categories.cend(),
                                                 [&](int id) { return local.categoryRows.existedBefore(id); }));
    m_result.scriptsKnown = int(local.knownScripts.size());
    m_result.phrasesKnown = int(local.knownPhrases.size());
    m_result.categories = int(local.categories.size()) - m_result.categoriesKnown;
    m_result.scripts = int(local.scripts.size()) - m_result.scriptsKnown;
    m_result.frequentPhrases = int(local.phrases.size()) - m_result.phrasesKnown;
    for (const LocalStore::StoredScript &stored : std::as_const(local.scripts))
        if (stored.count > 1)
            m_notices << mergedScriptsNotice(stored.label, QList<int>{stored.firstRow} + stored.rows);
    for (CloudKeyedWriter *w : {&local.groups, &local.categoryRows, &local.scriptRows, &local.phraseRows})
        w->releaseIndexes();
    releaseOnWorker(local.scripts, local.knownScripts, local.categories, local.phrases, local.knownPhrases,
                    local.localCategoryByCloud);
    m_local.reset();
    return wrote;
}
