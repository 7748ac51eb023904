// The cloud phase of an import: groups of categories and scripts in batches,
// their pictures, the frequent phrases, then the local write-back.

#include "importexport/ImportExportManager.h"

#include "cloud/ApiManager.h"
#include "cloud/sync/SyncService.h"
#include "core/DeviceIdManager.h"
#include "importexport/ImportExportTexts.h"
#include "importexport/ImportRecordFields.h"
#include "importexport/OffGuiThread.h"
#include "importexport/UniqueLines.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "storage/PictureBound.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

using importfields::intOf;
using importfields::textOf;

// The scripts of a piece that show a picture, as "category/title" (the
// first three): what a user can look for, where the picture's own name says
// nothing.
QString pictureOwners(const ImportScripts &scripts, const QList<qsizetype> &piece,
                      const QMap<int, QJsonObject> &categories, const QString &name)
{
    QStringList owners;
    for (qsizetype n = 0; n < piece.size() && owners.size() < 3; ++n) {
        const ImportScript &s = scripts.at(piece.at(n));
        if (!s.shared->imageFiles.contains(name))
            continue;
        const QStringList parts = s.shared->imageFiles.split(QLatin1Char('|'));
        if (std::any_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return p.trimmed() == name; }))
            owners << textOf(categories.value(s.categoryId), "name").trimmed() + QLatin1Char('/') + s.title.trimmed();
    }
    return owners.join(ImportExportTexts::listSeparator());
}

const ApiManager::ApiEndpoint kImportEndpoints[] = {ApiManager::ImportCategories, ApiManager::ImportScripts,
                                                     ApiManager::UploadImagesBatch, ApiManager::SaveFrequentPhrases};

// While an import runs the library sync waits and the cloud client sends no
// import request twice on its own; both are restored however the import ends.
class ImportHold
{
public:
    explicit ImportHold(ApiManager *api)
        : m_api(api)
    {
        SyncService::holdSyncs();
        if (!m_api)
            return;
        for (ApiManager::ApiEndpoint endpoint : kImportEndpoints) {
            m_saved.append(m_api->retryPolicyFor(endpoint));
            ApiManager::RetryPolicy off = m_saved.last();
            off.enabled = false;
            off.maxRetries = 0;
            m_api->setRetryPolicy(endpoint, off);
        }
    }
    ~ImportHold()
    {
        if (m_api) {
            int i = 0;
            for (ApiManager::ApiEndpoint endpoint : kImportEndpoints)
                m_api->setRetryPolicy(endpoint, m_saved.at(i++));
        }
        SyncService::releaseSyncs();
    }
    ImportHold(const ImportHold &) = delete;
    ImportHold &operator=(const ImportHold &) = delete;

private:
    QPointer<ApiManager> m_api;
    QList<ApiManager::RetryPolicy> m_saved;
};

QString deviceId()
{
    DeviceIdManager *devices = DeviceIdManager::instance();
    return devices ? devices->deviceId() : QString();
}

QJsonArray slice(const QJsonArray &array, int from, int count)
{
    QJsonArray part;
    for (int i = from; i < array.size() && i < from + count; ++i)
        part.append(array.at(i));
    return part;
}

} // namespace

void ImportExportManager::recordError(const QString &text)
{
    // Lines added to the list directly since the last call join the index
    // first.
    for (; m_errorsIndexed < m_result.errors.size(); ++m_errorsIndexed)
        m_errorIndex.append(m_result.errors.at(m_errorsIndexed));
    if (!m_errorIndex.append(text))
        return;
    m_result.errors.append(text);
    ++m_errorsIndexed;
}

void ImportExportManager::recordFailure(const QString &text)
{
    qCritical() << "ImportExportManager: 云端导入失败:" << text;
    m_result.success = false;
    if (m_result.message.isEmpty())
        m_result.message = text;
    recordError(text);
}

int ImportExportManager::cloudPercent() const
{
    return 45 + 45 * m_sentRecords / qMax(1, m_totalRecords);
}

void ImportExportManager::runCloudPhase()
{
    if (!m_api)
        m_api = ApiManager::instance();
    ImportHold hold(m_api);
    m_tempCategoryMap.clear();
    m_tempScriptMap.clear();
    m_groupCloudIdMap.clear();
    m_acceptedCategories.clear();
    m_acceptedScripts.clear();
    m_acceptedPhrases.clear();
    m_categoriesDone = 0;
    m_phrasesDone = 0;
    m_uploadedImages.clear();
    m_failedImageFiles.clear();
    m_errorIndex = UniqueLines(m_result.errors);
    m_errorsIndexed = m_result.errors.size();
    m_importId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_batchCounter = 0;
    m_result.success = true;
    m_times = PhaseTimes();
    m_waitNs = 0;
    m_sentRecords = 0;
    m_totalRecords = int(m_categories.size() + m_scripts.size());
    QElapsedTimer clock;
    clock.start();

    // The store takes what the cloud accepted a piece at a time.
    QString error;
    if (!openLocalStore(&error)) {
        m_result.success = false;
        m_result.message = error;
        recordError(error);
        return;
    }
    // Group by group: its categories, then its scripts in file order, a
    // piece at a time.
    const QMap<int, QJsonObject> byId = categoriesById();
    QHash<QString, QJsonArray> categoriesOf;
    QHash<QString, QList<qsizetype>> scriptsOf;
    for (const QJsonValue &v : std::as_const(m_categories)) {
        keepResponsive();
        categoriesOf[groupKeyOfCategory(v.toObject())].append(v);
    }
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        keepResponsive();
        scriptsOf[groupKeyOfScript(m_scripts.at(i), byId)].append(i);
    }
    bool going = true;
    for (const QString &key : collectImportGroupKeys()) {
        const QJsonArray categories = categoriesOf.value(key);
        for (int i = 0; going && i < categories.size(); i += kCategoryBatch)
            going = syncCategoryBatch(slice(categories, i, kCategoryBatch)) && storeAccepted();
        const QList<qsizetype> scripts = scriptsOf.value(key);
        for (qsizetype i = 0; going && i < scripts.size();) {
            const qsizetype end = pieceEnd(scripts, i);
            going = syncScriptPiece(scripts.mid(i, end - i));
            i = end;
        }
        if (!going) {
            qWarning() << "ImportExportManager::runCloudPhase - group failed:" << key;
            break;
        }
    }
    releaseOnWorker(categoriesOf, scriptsOf);
    if (going)
        syncPhrases();

    // What the cloud accepted is written locally even when a later step
    // failed: the local store then holds what the cloud holds, and a retry of
    // the same file finds those records instead of adding them again.
    awaitNote();
    storeAccepted();
    m_times.cloudMs = clock.elapsed();
    m_times.waitMs = m_waitNs / 1000000;
    const bool stopped = !m_result.success;
    QString unflushed;
    const bool wroteAny = closeLocalStore(&unflushed);
    m_completed = m_localError.isEmpty() && !stopped && unflushed.isEmpty();
    m_times.writeBackMs += clock.elapsed() - m_times.cloudMs;
    m_acceptedCategories.clear();
    m_acceptedScripts.clear();
    m_acceptedPhrases.clear();
    if (!m_localError.isEmpty()) {
        if (!wroteAny) {
            // Nothing of the file is here.
            m_result.success = false;
            m_result.partial = false;
            m_result.categories = m_result.scripts = m_result.frequentPhrases = 0;
            m_result.categoriesKnown = m_result.scriptsKnown = m_result.phrasesKnown = 0;
            m_result.message = m_localError;
            recordError(m_localError);
            return;
        }
        recordFailure(m_localError);
    }
    concludeCloudPhase();
    if (unflushed.isEmpty() || m_result.arrived() == 0)
        return;
    // Written here, but not known to be on the disk: a power cut may still
    // take it. Never told as done.
    const QString before = m_result.success ? QString() : m_result.message;
    const QString text = tr("已导入 %1 个分类，%2 个话术，%3 条常用短语，但未能确认已写入本机磁盘（%4），断电后可能丢失。"
                            "请检查磁盘后重新导入同一文件，已导入的内容不会重复。")
                             .arg(m_result.categories)
                             .arg(m_result.scripts)
                             .arg(m_result.frequentPhrases)
                             .arg(unflushed);
    m_result.success = false;
    m_result.partial = true;
    m_result.message = before.isEmpty() ? text : text + QStringLiteral("\n\n") + before;
    recordError(text);
}

// The outcome the user is told. A success only when everything of the file
// arrived; a plain failure only when nothing did; anything between is partial,
// with the counts of what arrived (it is in the cloud and here) and the
// lines that name what did not.
void ImportExportManager::concludeCloudPhase()
{
    const bool stopped = !m_result.success;
    const QString stopText = stopped ? m_result.message : QString();
    const int arrived = m_result.arrived();
    // A file may leave out every one of a million rows: the lists are merged
    // (each line once, in order) and the few the user reads picked on a pool
    // thread. The reader's lines go into the errors after those of the cloud.
    struct Merged
    {
        QStringList errors;
        qsizetype missing = 0;
        QString listed;
    };
    const Merged merged = waitForWorker([skips = m_readerSkips, errors = m_result.errors, stopText]() {
        UniqueLines missing(skips);
        for (const QString &line : errors)
            if (line != stopText)
                missing.append(line);
        UniqueLines all(errors);
        all.append(skips);
        Merged m;
        m.missing = missing.size();
        m.listed = listedLines(missing.lines());
        m.errors = all.take();
        return m;
    });
    m_result.errors = merged.errors;
    m_errorIndex = UniqueLines();
    m_errorsIndexed = 0;
    if (stopped && arrived == 0)
        return; // nothing arrived: the failure as it was recorded
    if (!stopped && !m_result.partial && merged.missing == 0)
        return; // everything arrived
    m_result.success = false;
    m_result.partial = true;
    QString text = tr("导入未全部完成：已导入 %1").arg(arrivedCounts());
    if (stopped)
        text += tr("，其余内容未导入。\n原因：%1\n稍后可重新导入同一文件，已导入的内容不会重复。").arg(stopText);
    if (merged.missing > 0)
        text += tr("\n\n以下内容未导入或未完整导入（%n 项）：", nullptr, int(merged.missing)) + QLatin1Char('\n')
                + merged.listed;
    m_result.message = text;
}

QString ImportExportManager::listedLines(const QStringList &lines, const QString &separator)
{
    QString text = lines.mid(0, kListedLines).join(separator);
    if (lines.size() > kListedLines)
        text += tr("\n……另有 %n 项未列出", nullptr, int(lines.size()) - kListedLines);
    return text;
}

void ImportExportManager::noteProgress()
{
    m_cloudTook = m_cloudTook || m_categoriesDone > 0 || !m_tempScriptMap.isEmpty() || m_phrasesDone > 0;
    if (m_run.active())
        m_run.setDone(m_categoriesDone, int(m_tempScriptMap.size()), m_phrasesDone);
}

void ImportExportManager::awaitNote()
{
    // A note that cannot be written leaves the one before in place, which
    // tells of this import as well (with less of its progress).
    QString error;
    if (!m_run.waitUntilOnDisk(&error))
        qWarning().noquote() << "ImportExportManager - the import's note is not brought up to date:" << error;
}

qsizetype ImportExportManager::pieceEnd(const QList<qsizetype> &indexes, qsizetype from) const
{
    // A piece is bound by its text as well as by its count, so that no
    // request (nor the reply the client holds) grows with the length of the
    // scripts.
    qint64 chars = 0;
    qsizetype n = from;
    for (; n < indexes.size() && n < from + kScriptBatch; ++n) {
        const ImportScript &s = m_scripts.at(indexes.at(n));
        chars += s.plainContent.size() + s.title.size() + s.matchKeywords.size() + s.hotkey.size();
        if (chars > kScriptBatchChars && n > from)
            break;
    }
    return n;
}

QJsonObject ImportExportManager::requestForm(const ImportScript &script) const
{
    QJsonObject o = script.toJson();
    o.insert(QStringLiteral("overwrite"), m_overwrite);
    return o;
}

bool ImportExportManager::syncScriptPiece(const QList<qsizetype> &piece)
{
    {
        QJsonArray part;
        QMap<int, QString> empty;
        for (qsizetype n : piece) {
            const ImportScript &s = m_scripts.at(n);
            part.append(requestForm(s));
            empty.insert(s.id, QString());
        }
        if (!syncScriptBatch(part, empty, true))
            return false;
    }
    QMap<int, QString> imageFiles;
    if (!uploadPieceImages(piece, &imageFiles))
        return false;
    if (!imageFiles.isEmpty()) {
        // The scripts with pictures again, by their first record of an id.
        QJsonArray batch;
        QMap<int, QString> texts;
        for (qsizetype index : std::as_const(piece)) {
            const ImportScript &s = m_scripts.at(index);
            if (imageFiles.contains(s.id) && !texts.contains(s.id)) {
                batch.append(requestForm(s));
                texts.insert(s.id, imageFiles.value(s.id));
            }
        }
        m_passDone = 0;
        m_passTotal = int(batch.size());
        if (!syncScriptBatch(batch, texts, false))
            return false;
    }
    return storeAccepted();
}

bool ImportExportManager::sendImportBatch(int endpoint, const QString &listKey, const QJsonArray &items,
                                          bool isCategory, const QString &stage, QJsonObject *data)
{
    QJsonObject body{{QStringLiteral("device_id"), deviceId()},
                     {QStringLiteral("mode"), QStringLiteral("overwrite")},
                     {listKey, items}};
    m_batchSizes[endpoint].append(items.size());
    if (m_preflight) {
        QJsonObject dryBody = body;
        dryBody.insert(QStringLiteral("dry_run"), true);
        QJsonObject dry;
        QString error;
        if (!requestJson(endpoint, dryBody, &dry, &error)) {
            recordFailure(tr("%1：%2").arg(stage, error));
            return false;
        }
        const QJsonArray problems = dry.value(QStringLiteral("details"))
                                        .toObject()
                                        .value(isCategory ? QStringLiteral("error_categories") : QStringLiteral("error_scripts"))
                                        .toArray();
        if (!problems.isEmpty()) {
            for (const QJsonValue &p : problems)
                recordError(tr("%1：%2 - %3")
                                .arg(stage, textOf(p.toObject(), isCategory ? "name" : "title"),
                                     ImportExportTexts::serverReason(textOf(p.toObject(), "error"))));
            recordFailure(tr("%1，共发现 %2 条问题，未开始正式导入").arg(stage).arg(problems.size()));
            return false;
        }
    }
    // One id per batch, kept if the batch must be sent again: the cloud
    // answers it once.
    body.insert(QStringLiteral("client_request_id"), QStringLiteral("%1-%2").arg(m_importId).arg(++m_batchCounter));
    // Until the answer is here, the batch's new records may be in the cloud
    // or not: the note says so.
    int fresh = 0;
    for (const QJsonValue &v : items)
        if (isCategory || m_tempScriptMap.value(intOf(v.toObject(), "local_id")) < 1)
            ++fresh;
    m_run.setUnanswered(isCategory ? fresh : 0, isCategory ? 0 : fresh, 0);
    QString error;
    if (!requestJson(endpoint, body, data, &error)) {
        if (m_lastAnswered)
            m_run.setUnanswered(0, 0, 0);
        recordFailure((isCategory ? tr("分类同步失败：%1") : tr("话术同步失败：%1")).arg(error));
        return false;
    }
    const QJsonArray refused = data->value(QStringLiteral("details"))
                                   .toObject()
                                   .value(isCategory ? QStringLiteral("error_categories") : QStringLiteral("error_scripts"))
                                   .toArray();
    for (const QJsonValue &p : refused) {
        const QString name = textOf(p.toObject(), isCategory ? "name" : "title").trimmed();
        const QString why = textOf(p.toObject(), "error").trimmed();
        const QString text = isCategory ? tr("分类导入失败：%1") : tr("话术导入失败：%1");
        recordError(text.arg(name.isEmpty() ? why : QStringLiteral("%1 - %2").arg(name, why)));
    }
    if (!refused.isEmpty())
        m_result.partial = true;
    return true;
}

bool ImportExportManager::syncCategoryBatch(const QJsonArray &categories)
{
    if (categories.isEmpty())
        return true;
    m_sentRecords += int(categories.size());
    reportProgress(cloudPercent(), 100, tr("正在按分组批量同步分类（%1/%2）...").arg(m_sentRecords).arg(m_totalRecords));
    QJsonArray items;
    for (const QJsonValue &v : categories) {
        QJsonObject o = v.toObject();
        o.insert(QStringLiteral("local_id"), intOf(o, "id"));
        if (intOf(o, "group_cloud_id") < 1) {
            const QString key = QStringLiteral("%1|%2").arg(textOf(o, "group_name").trimmed().toLower()).arg(intOf(o, "team_id"));
            if (m_groupCloudIdMap.value(key) >= 1)
                o.insert(QStringLiteral("group_cloud_id"), m_groupCloudIdMap.value(key));
        }
        items.append(o);
    }
    QJsonObject data;
    if (!sendImportBatch(ApiManager::ImportCategories, QStringLiteral("categories"), items, true,
                         tr("分类服务端预检失败"), &data))
        return false;
    QSet<int> sent;
    for (const QJsonValue &v : categories)
        sent.insert(intOf(v.toObject(), "id"));
    const QJsonArray stored = data.value(QStringLiteral("details")).toObject().value(QStringLiteral("imported_categories")).toArray();
    for (const QJsonValue &v : stored) {
        const QJsonObject item = v.toObject();
        const int temp = intOf(item, "local_id");
        if (!sent.contains(temp) || intOf(item, "cloud_id") < 1) {
            // A reply naming a record this batch did not send writes nothing.
            m_result.partial = true;
            m_result.errors << tr("分类导入结果无法对应：%1").arg(textOf(item, "name"));
            continue;
        }
        m_tempCategoryMap.insert(temp, intOf(item, "cloud_id"));
        if (intOf(item, "group_cloud_id") >= 1)
            m_groupCloudIdMap.insert(QStringLiteral("%1|%2").arg(textOf(item, "group_name").trimmed().toLower()).arg(intOf(item, "team_id")),
                                     intOf(item, "group_cloud_id"));
        m_acceptedCategories.append(item);
        ++m_categoriesDone;
    }
    noteProgress();
    return true;
}

bool ImportExportManager::syncScriptBatch(const QJsonArray &scripts, const QMap<int, QString> &imageFiles, bool firstPass)
{
    if (scripts.isEmpty())
        return true;
    if (firstPass) {
        m_sentRecords += int(scripts.size());
        reportProgress(cloudPercent(), 100, tr("正在按分组批量同步话术（%1/%2）...").arg(m_sentRecords).arg(m_totalRecords));
    } else {
        m_passDone += int(scripts.size());
        reportProgress(cloudPercent(), 100, tr("正在回写话术图片引用（%1/%2）...").arg(m_passDone).arg(m_passTotal));
    }
    QJsonArray items;
    QMap<int, QJsonObject> sent;
    for (const QJsonValue &v : scripts) {
        QJsonObject o = v.toObject();
        const int temp = intOf(o, "id");
        const int cloudCategory = m_tempCategoryMap.value(intOf(o, "category_id"));
        if (cloudCategory < 1) {
            m_result.partial = true;
            m_result.errors << tr("话术同步失败：%1 - 未找到分类映射").arg(textOf(o, "title"));
            continue;
        }
        sent.insert(temp, o);
        o.insert(QStringLiteral("local_id"), temp);
        o.insert(QStringLiteral("cloud_category_id"), cloudCategory);
        if (m_tempScriptMap.value(temp) >= 1)
            o.insert(QStringLiteral("cloud_id"), m_tempScriptMap.value(temp));
        if (imageFiles.contains(temp))
            o.insert(QStringLiteral("image_files"), imageFiles.value(temp));
        items.append(o);
    }
    if (items.isEmpty())
        return true;
    QJsonObject data;
    if (!sendImportBatch(ApiManager::ImportScripts, QStringLiteral("scripts"), items, false,
                         firstPass ? tr("话术服务端预检失败") : tr("话术图片回写预检失败"), &data))
        return false;
    const QJsonArray stored = data.value(QStringLiteral("details")).toObject().value(QStringLiteral("imported_scripts")).toArray();
    for (const QJsonValue &v : stored) {
        const QJsonObject item = v.toObject();
        const int temp = intOf(item, "local_id");
        if (!sent.contains(temp) || intOf(item, "cloud_id") < 1) {
            // Never write an unknown reply into a row: it would empty it.
            qWarning() << "ImportExportManager - reply names no script of this batch:" << temp;
            m_result.partial = true;
            m_result.errors << tr("话术导入结果无法对应：%1").arg(textOf(item, "title"));
            continue;
        }
        m_tempScriptMap.insert(temp, intOf(item, "cloud_id"));
        // Scripts with pictures are first stored without them; the local
        // row takes what the cloud has: the references once they are
        // written back, none when their pictures could not be uploaded.
        m_acceptedScripts.insert(temp, AcceptedScript{item, sent.value(temp), firstPass ? QString() : imageFiles.value(temp)});
    }
    noteProgress();
    return true;
}

bool ImportExportManager::uploadPieceImages(const QList<qsizetype> &scripts, QMap<int, QString> *imageFiles)
{
    imageFiles->clear();
    QStringList names;
    QSet<QString> listed;
    for (qsizetype index : scripts) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(index);
        if (!m_tempScriptMap.contains(s.id))
            continue;
        for (const QString &part : s.shared->imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            // A picture an earlier piece uploaded, or could not, goes no
            // second time.
            if (name.isEmpty() || listed.contains(name) || m_uploadedImages.contains(name)
                || m_failedImageFiles.contains(name))
                continue;
            if (!isSafeImageName(name)) {
                // A path or a name outside the import's pictures: never read.
                m_failedImageFiles << name;
                recordError(tr("图片名称不合法，已拒绝读取：%1").arg(name.left(120)));
                m_result.partial = true;
                continue;
            }
            names << name;
            listed.insert(name);
        }
    }
    for (qsizetype at = 0; at < names.size();)
        if (!uploadImageBatch(names, &at, scripts))
            return false;
    for (qsizetype index : scripts) {
        keepResponsive();
        const ImportScript &s = m_scripts.at(index);
        const QString &text = s.shared->imageFiles;
        if (!m_tempScriptMap.contains(s.id) || text.trimmed().isEmpty())
            continue;
        bool all = true;
        for (const QString &part : text.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            all = all && m_uploadedImages.contains(part.trimmed());
        if (all) {
            imageFiles->insert(s.id, text);
        } else {
            m_result.partial = true;
            m_result.errors << tr("图片未全部上传成功，话术将保留无图引用：%1").arg(s.title);
        }
    }
    return true;
}

namespace {

// Pictures read for one upload request, in order from the first one given:
// at most kImageBatch and at most `bound` bytes in all. A picture larger
// than a request may carry goes up in none: it is named, as are those that
// cannot be read or are empty, and the next pictures go on.
struct PictureBatch
{
    QStringList names;
    QList<QByteArray> bytes;
    QStringList unreadable;
    QStringList empty;
    QStringList tooLarge;
    qsizetype taken = 0; // pictures of the list dealt with
};

PictureBatch readPictureBatch(const QStringList &names, const QStringList &paths, qint64 bound)
{
    PictureBatch batch;
    qint64 held = 0;
    for (; batch.taken < names.size() && batch.names.size() < ImportExportManager::kImageBatch; ++batch.taken) {
        const QString &name = names.at(batch.taken);
        QFile file(paths.at(batch.taken));
        if (paths.at(batch.taken).isEmpty() || !file.open(QIODevice::ReadOnly)) {
            batch.unreadable << name;
            continue;
        }
        const qint64 size = file.size();
        if (size > bound) {
            batch.tooLarge << name;
            continue;
        }
        if (held + size > bound && !batch.names.isEmpty())
            break; // the next request takes it
        const QByteArray data = file.read(qMin(size, bound - held) + 1);
        if (data.isEmpty()) {
            batch.empty << name;
            continue;
        }
        if (data.size() > bound - held) {
            // It grew while it was read: read again in a request of its own.
            if (batch.names.isEmpty())
                batch.tooLarge << name;
            else
                break;
            continue;
        }
        held += data.size();
        batch.names << name;
        batch.bytes << data;
    }
    return batch;
}

} // namespace

// One request of pictures from names, starting at *at (which moves on past
// the pictures it dealt with); `scripts` are the piece's, that show them.
bool ImportExportManager::uploadImageBatch(const QStringList &names, qsizetype *at, const QList<qsizetype> &scripts)
{
    reportProgress(cloudPercent(), 100,
                   tr("正在上传已导入话术关联图片（已上传 %1 张）...").arg(m_uploadedImages.size()));
    ImageFileManager *store = ImageFileManager::instance();
    if (!store) {
        recordFailure(tr("图片管理器不可用"));
        return false;
    }
    // The files are read (and the request's pieces held) on a pool thread;
    // a batch is bound by its bytes as well as by its count.
    const QStringList next = names.mid(*at, 4 * kImageBatch);
    QStringList paths;
    for (const QString &name : next)
        paths << store->resolveImagePath(name);
    const qint64 bound = qMin(m_imageBatchBytes, picturebound::kMaxPictureBytes);
    PictureBatch batch = waitForWorker([next, paths, bound] { return readPictureBatch(next, paths, bound); });
    *at += qMax<qsizetype>(1, batch.taken);
    const QMap<int, QJsonObject> byId = batch.unreadable.size() + batch.empty.size() + batch.tooLarge.size() > 0
                                            ? categoriesById()
                                            : QMap<int, QJsonObject>();
    for (const QString &name : std::as_const(batch.unreadable))
        recordError(tr("无法读取图片文件：%1（话术：%2）").arg(name, pictureOwners(m_scripts, scripts, byId, name)));
    for (const QString &name : std::as_const(batch.empty))
        recordError(tr("图片文件为空：%1（话术：%2）").arg(name, pictureOwners(m_scripts, scripts, byId, name)));
    for (const QString &name : std::as_const(batch.tooLarge))
        recordError(tr("图片过大（超过 %1），无法上传，已跳过：%2（话术：%3）")
                        .arg(bound >= 1024 * 1024 ? tr("%1 MB").arg(bound / (1024 * 1024)) : tr("%1 KB").arg(bound / 1024),
                             name, pictureOwners(m_scripts, scripts, byId, name)));
    m_failedImageFiles << batch.unreadable << batch.empty << batch.tooLarge;
    const QStringList kept = batch.names;
    if (kept.isEmpty())
        return true;
    const QList<QByteArray> bytes = std::exchange(batch.bytes, {});
    m_batchSizes[ApiManager::UploadImagesBatch].append(kept.size());
    if (m_quitting) {
        recordFailure(tr("批量图片上传失败：%1").arg(tr("导入已中断：程序正在退出")));
        return false;
    }
    awaitNote();
    const ApiManager::RequestId id = m_api ? m_api->uploadImagesBatch(ApiManager::UploadImagesBatch, kept, bytes) : 0;
    QJsonObject data;
    QString error;
    if (id == 0 || !waitFor(id, m_requestTimeoutMs > 0 ? qMin(m_requestTimeoutMs, kImageTimeoutMs) : kImageTimeoutMs,
                            tr("图片上传超时"), &data, &error, nullptr)) {
        recordFailure(tr("批量图片上传失败：%1").arg(id == 0 ? tr("网络异常，请稍后重试") : error));
        return false;
    }
    for (const QJsonValue &v : data.value(QStringLiteral("results")).toArray()) {
        const QJsonObject r = v.toObject();
        if (textOf(r, "status") == QLatin1String("success")) {
            m_uploadedImages.insert(textOf(r, "file_name"));
            ++m_result.images;
        } else {
            recordError(tr("图片上传失败：%1 %2").arg(textOf(r, "file_name"), ImportExportTexts::serverReason(textOf(r, "error"))));
            m_failedImageFiles << textOf(r, "file_name");
        }
    }
    return true;
}

bool ImportExportManager::syncPhrases()
{
    if (m_phrases.isEmpty())
        return true;
    QMap<QString, int> known;
    {
        QSqlQuery q(m_database->database());
        if (q.exec(QStringLiteral("SELECT cloud_id, content FROM frequent_phrases")))
            while (q.next())
                if (q.value(0).toInt() >= 1)
                    known.insert(q.value(1).toString().trimmed(), q.value(0).toInt());
    }
    int index = 0;
    for (const QJsonValue &v : std::as_const(m_phrases)) {
        const QJsonObject p = v.toObject();
        const QString content = textOf(p, "content").trimmed();
        reportProgress(95, 100, tr("正在同步常用短语（%1/%2）...").arg(++index).arg(m_phrases.size()));
        if (content.isEmpty())
            continue;
        int cloudId = intOf(p, "cloud_id") >= 1 ? intOf(p, "cloud_id") : known.value(content);
        QJsonObject body{{QStringLiteral("content"), content},
                         {QStringLiteral("sort_order"), qMax(1, intOf(p, "sort_order"))},
                         {QStringLiteral("device_id"), deviceId()}};
        QJsonObject data;
        QString error;
        int code = 0;
        bool ok = false;
        m_run.setUnanswered(0, 0, 1);
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            body.insert(QStringLiteral("cloud_id"), cloudId);
            ok = requestJson(ApiManager::SaveFrequentPhrases, body, &data, &error, &code) && intOf(data, "cloud_id") >= 1;
            if (ok)
                break;
            // Already there under another id: save onto that one. Gone: save
            // it anew.
            if (intOf(data, "cloud_id") >= 1 && intOf(data, "cloud_id") != cloudId)
                cloudId = intOf(data, "cloud_id");
            else if (cloudId >= 1 && (error.contains(QStringLiteral("不存在")) || error.contains(QLatin1String("not found"), Qt::CaseInsensitive)))
                cloudId = 0;
            else
                break;
        }
        if (!ok) {
            if (m_lastAnswered)
                m_run.setUnanswered(0, 0, 0);
            recordFailure(tr("同步常用短语失败：%1").arg(error.isEmpty() ? content : error));
            return false;
        }
        QJsonObject stored = data;
        stored.insert(QStringLiteral("content"), content);
        if (intOf(stored, "sort_order") < 1)
            stored.insert(QStringLiteral("sort_order"), qMax(1, intOf(p, "sort_order")));
        m_acceptedPhrases.append(stored);
        ++m_phrasesDone;
        noteProgress();
    }
    return true;
}

bool ImportExportManager::requestJson(int endpoint, const QJsonObject &body, QJsonObject *data, QString *error, int *code)
{
    if (!m_api) {
        *error = tr("API管理器不可用");
        return false;
    }
    if (m_quitting) {
        // No request goes out once the application quits.
        *error = tr("导入已中断：程序正在退出");
        return false;
    }
    awaitNote();
    const ApiManager::RequestId id = m_api->sendRequest(ApiManager::ApiEndpoint(endpoint), ApiManager::Post, body);
    if (id == 0) {
        *error = tr("网络异常，请稍后重试");
        return false;
    }
    const bool ok = waitFor(id, m_requestTimeoutMs, tr("请求超时"), data, error, code);
    // Without a clear answer the cloud may have stored what it was sent.
    if (!ok && !m_lastAnswered && !body.value(QLatin1String("dry_run")).toBool())
        m_unanswered = true;
    return ok;
}

bool ImportExportManager::waitFor(quint64 requestId, int timeoutMs, const QString &timeoutText, QJsonObject *data,
                                  QString *error, int *code)
{
    // The reply is matched by its request id, never by endpoint: another
    // request of the same endpoint cannot be taken for this one.
    QElapsedTimer waited;
    waited.start();
    struct AddWait
    {
        QElapsedTimer &clock;
        qint64 &total;
        ~AddWait() { total += clock.nsecsElapsed(); }
    } addWait{waited, m_waitNs};
    QEventLoop loop;
    bool done = false;
    ApiManager::Outcome outcome;
    m_api->whenFinished(requestId, &loop, [&](const ApiManager::Outcome &o) {
        outcome = o;
        done = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_lastAnswered = done && outcome.httpStatus != 0 && !outcome.envelope.isEmpty();
    if (!done) {
        // Ended before its time without a reply: the application quits
        // (its quit ends every local loop and makes later ones return at once).
        m_quitting = m_quitting || timer.isActive();
        m_api->abortRequest(requestId);
        *error = m_quitting ? tr("导入已中断：程序正在退出") : timeoutText;
        return false;
    }
    *data = outcome.data();
    if (code)
        *code = outcome.code();
    if (outcome.succeeded())
        return true;
    const QString message = outcome.message().trimmed();
    *error = !message.isEmpty()                  ? ImportExportTexts::serverReason(message)
             : !outcome.error.trimmed().isEmpty() ? outcome.error
                                                  : tr("网络异常，请稍后重试");
    return false;
}
