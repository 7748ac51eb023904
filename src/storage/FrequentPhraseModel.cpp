#include "storage/FrequentPhraseModel.h"

#include "core/CreateRequestIds.h"

#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const char *const kDateFormat = "yyyy-MM-dd hh:mm:ss";

QString notReadyText()
{
    // Deliberately not translated.
    return QStringLiteral("Database is not ready");
}

// Stored in UTC, the basis of SQLite's CURRENT_TIMESTAMP (the column default),
// and read back as UTC; display converts.
QString dateText(const QDateTime &value)
{
    return value.isValid() ? value.toUTC().toString(QLatin1String(kDateFormat)) : QString();
}

QDateTime dateFromColumn(const QVariant &value)
{
    QDateTime date = QDateTime::fromString(value.toString(), QLatin1String(kDateFormat));
    if (!date.isValid())
        date = value.toDateTime();
    if (date.isValid())
        date.setTimeSpec(Qt::UTC);
    return date;
}

// Binds cloud_id, content, sort_order, created_at and updated_at, in that order.
void bindPhraseColumns(QSqlQuery &query, const FrequentPhrase &phrase)
{
    query.addBindValue(phrase.cloudId);
    query.addBindValue(phrase.content);
    query.addBindValue(phrase.sortOrder);
    query.addBindValue(dateText(phrase.createdAt));
    query.addBindValue(dateText(phrase.updatedAt));
}

FrequentPhrase phraseFromQuery(const QSqlQuery &query)
{
    FrequentPhrase phrase;
    phrase.id = query.value(QStringLiteral("id")).toInt();
    phrase.cloudId = query.value(QStringLiteral("cloud_id")).toInt();
    phrase.content = query.value(QStringLiteral("content")).toString();
    phrase.sortOrder = query.value(QStringLiteral("sort_order")).toInt();
    phrase.createdAt = dateFromColumn(query.value(QStringLiteral("created_at")));
    phrase.updatedAt = dateFromColumn(query.value(QStringLiteral("updated_at")));
    return phrase;
}

} // namespace

FrequentPhraseModel::FrequentPhraseModel(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

FrequentPhraseModel::~FrequentPhraseModel() = default;

bool FrequentPhraseModel::isDatabaseReady() const
{
    return m_databaseManager && m_databaseManager->isInitialized();
}

int FrequentPhraseModel::currentUserId() const
{
    return m_databaseManager ? m_databaseManager->currentUserId() : 0;
}

bool FrequentPhraseModel::belongsToCurrentUser(const FrequentPhrasePendingChange &change) const
{
    if (change.userId == 0)
        return true;
    return m_databaseManager && m_databaseManager->currentUserId() == change.userId;
}

bool FrequentPhraseModel::hasPendingOperations() const
{
    return !m_pendingChanges.isEmpty() || !m_inFlight.isEmpty();
}

bool FrequentPhraseModel::isPhraseSyncing(int id) const
{
    return m_inFlight.contains(id);
}

// ---------------------------------------------------------------- handler ---

void FrequentPhraseModel::setSyncService(SyncService *service)
{
    m_syncService = service;
    bindHandler(service ? service->frequentPhraseSyncHandler() : nullptr);
}

FrequentPhraseSyncHandler *FrequentPhraseModel::phraseHandler()
{
    FrequentPhraseSyncHandler *handler = m_syncService ? m_syncService->frequentPhraseSyncHandler() : nullptr;
    bindHandler(handler);
    return handler;
}

void FrequentPhraseModel::bindHandler(FrequentPhraseSyncHandler *handler)
{
    if (handler == m_boundHandler.data())
        return;
    if (m_boundHandler)
        disconnect(m_boundHandler.data(), nullptr, this, nullptr);
    m_boundHandler = handler;
    // Answers to requests queued with the previous handler can no longer
    // arrive here.
    abandonPendingChanges();
    if (!handler)
        return;
    connect(handler, &FrequentPhraseSyncHandler::saveCompleted, this, &FrequentPhraseModel::onSaveCompleted);
    connect(handler, &FrequentPhraseSyncHandler::reorderCompleted, this, &FrequentPhraseModel::onReorderCompleted);
    connect(handler, &FrequentPhraseSyncHandler::deleteCompleted, this, &FrequentPhraseModel::onDeleteCompleted);
    connect(handler, &QObject::destroyed, this, [this]() { abandonPendingChanges(); });
}

void FrequentPhraseModel::abandonPendingChanges()
{
    if (m_pendingChanges.isEmpty()) {
        m_inFlight.clear();
        return;
    }
    QList<FrequentPhrasePendingChange> changes = m_pendingChanges.values();
    m_pendingChanges.clear();
    m_inFlight.clear();
    // Newest first, so that each undo finds the state its change left.
    std::sort(changes.begin(), changes.end(),
              [](const FrequentPhrasePendingChange &a, const FrequentPhrasePendingChange &b) {
                  return a.requestId > b.requestId;
              });

    QStringList messages;
    for (const FrequentPhrasePendingChange &change : changes) {
        if (!belongsToCurrentUser(change)) {
            qWarning().noquote() << "FrequentPhraseModel::abandonPendingChanges - 账号已切换，放弃未完成的云端同步, "
                                    "requestId ="
                                 << change.requestId;
            continue;
        }
        const QString reason = change.kind == FrequentPhrasePendingChange::PendingDelete
                                   ? tr("常用短语云端删除未完成，已恢复本地数据")
                                   : tr("同步服务已切换");
        messages << undoChange(change, reason);
    }
    if (messages.isEmpty())
        return;
    emit frequentPhrasesChanged();
    for (const QString &message : std::as_const(messages))
        emit frequentPhraseSyncFailed(message);
}

// ------------------------------------------------------------------ reads ---

QList<FrequentPhrase> FrequentPhraseModel::getAllFrequentPhrases()
{
    QList<FrequentPhrase> phrases;
    if (!isDatabaseReady())
        return phrases;
    QSqlQuery query(m_databaseManager->database());
    if (!query.exec(QStringLiteral("SELECT id, cloud_id, content, sort_order, created_at, updated_at "
                                   "FROM frequent_phrases ORDER BY sort_order ASC, id ASC"))) {
        m_lastError = query.lastError().text();
        return phrases;
    }
    while (query.next())
        phrases.append(phraseFromQuery(query));
    return phrases;
}

FrequentPhrase FrequentPhraseModel::getFrequentPhraseById(int id)
{
    if (!isDatabaseReady() || id < 1)
        return FrequentPhrase();
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("SELECT id, cloud_id, content, sort_order, created_at, updated_at "
                                 "FROM frequent_phrases WHERE id = ? LIMIT 1"));
    query.addBindValue(id);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return FrequentPhrase();
    }
    return query.next() ? phraseFromQuery(query) : FrequentPhrase();
}

bool FrequentPhraseModel::frequentPhraseExists(const QString &content, int excludeId)
{
    if (!isDatabaseReady())
        return false;
    QSqlQuery query(m_databaseManager->database());
    if (excludeId >= 1) {
        query.prepare(QStringLiteral("SELECT 1 FROM frequent_phrases WHERE content = ? AND id <> ? LIMIT 1"));
        query.addBindValue(content);
        query.addBindValue(excludeId);
    } else {
        query.prepare(QStringLiteral("SELECT 1 FROM frequent_phrases WHERE content = ? LIMIT 1"));
        query.addBindValue(content);
    }
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return query.next();
}

int FrequentPhraseModel::nextSortOrder()
{
    if (!isDatabaseReady())
        return 1;
    QSqlQuery query(m_databaseManager->database());
    if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM frequent_phrases"))) {
        m_lastError = query.lastError().text();
        return 1;
    }
    if (!query.next())
        return 1;
    const int value = query.value(0).toInt();
    return value < 1 ? 1 : value;
}

// ------------------------------------------------------------- row writes ---

bool FrequentPhraseModel::writeMarkedPending(const std::function<bool()> &write,
                                             const std::function<bool(QSqlDatabase)> &mark)
{
    // Without a cloud there is nothing to upload later.
    if (!phraseHandler())
        return write();
    QSqlDatabase db = m_databaseManager->database();
    QSqlQuery unit(db);
    if (!unit.exec(QStringLiteral("SAVEPOINT phrase_write"))) {
        m_lastError = unit.lastError().text();
        return false;
    }
    auto rollback = [&db] {
        QSqlQuery r(db);
        r.exec(QStringLiteral("ROLLBACK TO phrase_write"));
        r.exec(QStringLiteral("RELEASE phrase_write"));
    };
    if (!write()) {
        rollback();
        return false;
    }
    QSqlQuery release(db);
    if (!mark(db) || !release.exec(QStringLiteral("RELEASE phrase_write"))) {
        m_lastError = release.lastError().text();
        rollback();
        return false;
    }
    return true;
}

void FrequentPhraseModel::rememberMark(FrequentPhrasePendingChange &change, int phraseId)
{
    change.hadMark = PendingPhraseUploads::find(m_databaseManager->database(), phraseId, &change.previousMark);
}

void FrequentPhraseModel::restoreMark(const FrequentPhrasePendingChange &change, int phraseId)
{
    // An earlier change the cloud has not taken yet stays marked.
    QSqlDatabase db = m_databaseManager->database();
    if (change.hadMark)
        PendingPhraseUploads::restore(db, change.previousMark);
    else
        PendingPhraseUploads::clear(db, phraseId);
}

bool FrequentPhraseModel::insertPhraseRow(FrequentPhrase &phrase, int *newId)
{
    if (!phrase.createdAt.isValid()) {
        // Whole seconds, as stored.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        phrase.createdAt = now.addMSecs(-now.time().msec());
    }
    if (!phrase.updatedAt.isValid())
        phrase.updatedAt = phrase.createdAt;

    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, created_at, updated_at) "
                                 "VALUES (?, ?, ?, ?, ?)"));
    bindPhraseColumns(query, phrase);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        if (error.nativeErrorCode() == QLatin1String("19")
            || error.text().contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive))
            m_lastError = tr("该短语已存在");
        else
            m_lastError = error.text();
        return false;
    }
    if (newId)
        *newId = query.lastInsertId().toInt();
    return true;
}

bool FrequentPhraseModel::updatePhraseRow(const FrequentPhrase &phrase)
{
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("UPDATE frequent_phrases SET cloud_id = ?, content = ?, sort_order = ?, "
                                 "created_at = ?, updated_at = ? WHERE id = ?"));
    bindPhraseColumns(query, phrase);
    query.addBindValue(phrase.id);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    if (query.numRowsAffected() < 1) {
        m_lastError = tr("未找到要更新的短语");
        return false;
    }
    return true;
}

bool FrequentPhraseModel::updatePhraseRows(const QList<FrequentPhrase> &phrases)
{
    for (const FrequentPhrase &phrase : phrases) {
        if (!updatePhraseRow(phrase))
            return false;
    }
    return true;
}

bool FrequentPhraseModel::restorePhraseRow(const FrequentPhrase &phrase)
{
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("INSERT INTO frequent_phrases (id, cloud_id, content, sort_order, created_at, "
                                 "updated_at) VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(phrase.id);
    bindPhraseColumns(query, phrase);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    return true;
}

bool FrequentPhraseModel::deletePhraseRow(int id)
{
    QSqlQuery query(m_databaseManager->database());
    query.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE id = ?"));
    query.addBindValue(id);
    return query.exec();
}

bool FrequentPhraseModel::restoreOrder(const QList<FrequentPhrase> &previousOrder)
{
    // Only the order is put back: a text changed since the move, or a phrase
    // deleted since, stays as it is now.
    const QList<FrequentPhrase> current = getAllFrequentPhrases();
    bool ok = true;
    for (const FrequentPhrase &previous : previousOrder) {
        auto it = std::find_if(current.cbegin(), current.cend(),
                               [&](const FrequentPhrase &phrase) { return phrase.id == previous.id; });
        if (it == current.cend())
            continue;
        if (it->sortOrder == previous.sortOrder)
            continue;
        FrequentPhrase row = *it;
        row.sortOrder = previous.sortOrder;
        row.updatedAt = previous.updatedAt;
        if (!updatePhraseRow(row))
            ok = false;
    }
    return ok;
}

// ------------------------------------------------------------- validation ---

QString FrequentPhraseModel::normalizePhraseText(const QString &text)
{
    static const QRegularExpression invisible(
        QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}\\x{200B}\\x{200C}\\x{200D}\\x{FEFF}]"));
    QString result = text;
    result.replace(invisible, QStringLiteral(" "));
    return result.simplified();
}

bool FrequentPhraseModel::validatePhraseText(const QString &normalized, int excludeId)
{
    if (normalized.isEmpty()) {
        m_lastError = tr("短语不能为空");
        return false;
    }
    if (normalized.toUcs4().size() > kMaxPhraseLength) {
        m_lastError = tr("短语长度不能超过 %1 个字符").arg(kMaxPhraseLength);
        return false;
    }
    if (frequentPhraseExists(normalized, excludeId)) {
        m_lastError = tr("该短语已存在");
        return false;
    }
    return true;
}

// ----------------------------------------------------------------- writes ---

bool FrequentPhraseModel::addFrequentPhrase(const QString &text)
{
    m_lastError.clear();
    if (!isDatabaseReady()) {
        m_lastError = notReadyText();
        return false;
    }
    const QString normalized = normalizePhraseText(text);
    if (!validatePhraseText(normalized, 0))
        return false;

    FrequentPhrase phrase;
    phrase.content = normalized;
    phrase.sortOrder = nextSortOrder();
    // Adding the same text again after a failed (perhaps timed-out) add is the
    // same action: the same id lets the cloud answer with the phrase it may
    // already have made.
    phrase.clientRequestId =
        CreateRequestIds::instance().idFor(QStringLiteral("phrase"), currentUserId(), {normalized});
    int newId = 0;
    if (!writeMarkedPending([&] { return insertPhraseRow(phrase, &newId); },
                            [&](QSqlDatabase db) { return PendingPhraseUploads::record(db, newId, phrase.clientRequestId); }))
        return false;
    phrase.id = newId;

    if (!requestCloudSave(FrequentPhrase(), phrase, FrequentPhrasePendingChange::PendingAdd))
        return false;
    emit frequentPhrasesChanged();
    return true;
}

bool FrequentPhraseModel::updateFrequentPhrase(int id, const QString &text)
{
    m_lastError.clear();
    if (!isDatabaseReady() || id <= 0) {
        m_lastError = notReadyText();
        return false;
    }
    const QString normalized = normalizePhraseText(text);
    if (!validatePhraseText(normalized, id))
        return false;

    const FrequentPhrase before = getFrequentPhraseById(id);
    if (before.id < 1) {
        m_lastError = tr("未找到要更新的短语");
        return false;
    }
    if (m_inFlight.contains(id)) {
        m_lastError = tr("该短语正在同步，请稍后重试");
        return false;
    }
    FrequentPhrasePendingChange seed;
    rememberMark(seed, id);
    FrequentPhrase after = before;
    after.content = normalized;
    after.updatedAt = QDateTime::currentDateTimeUtc();
    // A phrase whose create the cloud never answered goes out as that
    // create again: the cloud answers with the phrase it may have made.
    if (after.cloudId < 1 && seed.hadMark)
        after.clientRequestId = seed.previousMark.clientRequestId;
    if (!writeMarkedPending([&] { return updatePhraseRow(after); },
                            [id](QSqlDatabase db) { return PendingPhraseUploads::record(db, id); }))
        return false;

    if (!requestCloudSave(before, after, FrequentPhrasePendingChange::PendingUpdate, seed))
        return false;
    emit frequentPhrasesChanged();
    return true;
}

bool FrequentPhraseModel::requestCloudSave(const FrequentPhrase &before, const FrequentPhrase &after, int kind,
                                           const FrequentPhrasePendingChange &seed)
{
    FrequentPhraseSyncHandler *handler = phraseHandler();
    if (!handler)
        return true;  // local only

    FrequentPhrasePendingChange change = seed;
    change.requestId = ++m_requestCounter;
    change.kind = kind;
    change.before = before;
    change.after = after;
    change.userId = currentUserId();
    m_pendingChanges.insert(change.requestId, change);
    m_inFlight.insert(after.id, change.requestId);

    if (handler->savePhrase(after, after.id, change.requestId))
        return true;

    m_pendingChanges.remove(change.requestId);
    releaseInFlight(after.id, change.requestId);
    const QString handlerError = handler->lastError();
    undoChange(change, QString());
    m_lastError = handlerError.isEmpty() ? tr("云端同步失败") : handlerError;
    return false;
}

bool FrequentPhraseModel::deleteFrequentPhrase(int id)
{
    m_lastError.clear();
    if (!isDatabaseReady() || id <= 0) {
        m_lastError = notReadyText();
        return false;
    }
    const FrequentPhrase before = getFrequentPhraseById(id);
    if (before.id < 1) {
        m_lastError = tr("未找到要删除的短语");
        return false;
    }
    if (m_inFlight.contains(id)) {
        m_lastError = tr("该短语正在同步，请稍后重试");
        return false;
    }

    // A phrase the cloud has is remembered as deleted until the cloud lets
    // it go; one whose create the cloud never answered, with that create's
    // request id and text (the cloud may have made it); one it never had
    // leaves nothing to send.
    FrequentPhrasePendingChange change;
    rememberMark(change, id);
    const bool unconfirmedCreate =
        before.cloudId < 1 && change.hadMark && !change.previousMark.clientRequestId.isEmpty();
    QSqlDatabase db = m_databaseManager->database();
    const bool deleted = writeMarkedPending(
        [&] {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("DELETE FROM frequent_phrases WHERE id = ?"));
            query.addBindValue(id);
            if (!query.exec()) {
                m_lastError = query.lastError().text();
                return false;
            }
            if (query.numRowsAffected() < 1) {
                m_lastError = tr("未找到要删除的短语");
                return false;
            }
            return true;
        },
        [&](QSqlDatabase markDb) {
            if (before.cloudId > 0)
                return PendingPhraseUploads::recordDelete(markDb, id, before.cloudId);
            if (unconfirmedCreate)
                return PendingPhraseUploads::recordUnconfirmedDelete(markDb, id, change.previousMark.clientRequestId,
                                                                     before.content);
            return PendingPhraseUploads::clear(markDb, id);
        });
    if (!deleted)
        return false;

    // The next sync learns the cloud id from the create and deletes it.
    FrequentPhraseSyncHandler *handler = unconfirmedCreate ? nullptr : phraseHandler();
    if (handler) {
        change.requestId = ++m_requestCounter;
        change.kind = FrequentPhrasePendingChange::PendingDelete;
        change.before = before;
        change.userId = currentUserId();
        // Both entries must exist before the call: a phrase that never
        // reached the cloud is answered inside it.
        m_pendingChanges.insert(change.requestId, change);
        m_inFlight.insert(id, change.requestId);
        if (!handler->deletePhrase(id, before.cloudId, change.requestId)) {
            m_pendingChanges.remove(change.requestId);
            releaseInFlight(id, change.requestId);
            const QString handlerError = handler->lastError();
            restorePhraseRow(before);
            m_lastError = handlerError.isEmpty() ? tr("云端删除失败") : handlerError;
            return false;
        }
    }
    emit frequentPhrasesChanged();
    return true;
}

bool FrequentPhraseModel::moveFrequentPhraseUp(int id)
{
    return moveFrequentPhrase(id, -1);
}

bool FrequentPhraseModel::moveFrequentPhraseDown(int id)
{
    return moveFrequentPhrase(id, 1);
}

bool FrequentPhraseModel::moveFrequentPhrase(int id, int delta)
{
    m_lastError.clear();
    if (!isDatabaseReady() || id <= 0 || delta == 0) {
        m_lastError = notReadyText();
        return false;
    }
    if (hasPendingOperations()) {
        m_lastError = tr("常用短语正在同步，请稍后重试");
        return false;
    }
    QList<FrequentPhrase> phrases = getAllFrequentPhrases();
    const auto found = std::find_if(phrases.cbegin(), phrases.cend(),
                                    [id](const FrequentPhrase &phrase) { return phrase.id == id; });
    if (found == phrases.cend()) {
        m_lastError = tr("未找到要移动的短语");
        return false;
    }
    const int position = int(found - phrases.cbegin());
    const int target = position + delta;
    if (target < 0 || target >= phrases.size())
        return false;  // first up or last down: nothing to do, no message

    const QList<FrequentPhrase> previousOrder = phrases;
    phrases.swapItemsAt(position, target);

    const bool anySynced = std::any_of(phrases.cbegin(), phrases.cend(),
                                       [](const FrequentPhrase &phrase) { return phrase.cloudId > 0; });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto writeOrder = [&] {
        for (int i = 0; i < phrases.size(); ++i) {
            if (phrases[i].sortOrder == i + 1)
                continue;
            phrases[i].sortOrder = i + 1;
            phrases[i].updatedAt = now;
            if (!updatePhraseRow(phrases[i]))
                return false;
        }
        return true;
    };
    // An order the cloud must still hear of is marked with the new order,
    // as one unit (the mark stands for the whole list).
    const bool written =
        anySynced ? writeMarkedPending(writeOrder, [](QSqlDatabase db) { return PendingPhraseUploads::record(db, kOrderMark); })
                  : writeOrder();
    if (!written) {
        const QString error = m_lastError;
        restoreOrder(previousOrder);
        m_lastError = error;
        return false;
    }
    emit frequentPhrasesChanged();

    if (!anySynced)
        return true;
    FrequentPhraseSyncHandler *handler = phraseHandler();
    if (!handler)
        return true;

    FrequentPhrasePendingChange change;
    change.requestId = ++m_requestCounter;
    change.kind = FrequentPhrasePendingChange::PendingReorder;
    change.previousOrder = previousOrder;
    change.userId = currentUserId();
    m_pendingChanges.insert(change.requestId, change);
    if (!requestCloudReorder(phrases, change.requestId)) {
        m_pendingChanges.remove(change.requestId);
        const QString handlerError = handler->lastError();
        restoreOrder(previousOrder);
        PendingPhraseUploads::clear(m_databaseManager->database(), kOrderMark);
        emit frequentPhrasesChanged();
        m_lastError = handlerError.isEmpty() ? tr("云端排序失败") : handlerError;
        return false;
    }
    return true;
}

bool FrequentPhraseModel::requestCloudReorder(const QList<FrequentPhrase> &phrases, qint64 requestId)
{
    FrequentPhraseSyncHandler *handler = phraseHandler();
    if (!handler)
        return true;
    return handler->reorderPhrases(phrases, requestId);
}

// ------------------------------------------------------------ completions ---

void FrequentPhraseModel::releaseInFlight(int phraseId, qint64 requestId)
{
    auto it = m_inFlight.find(phraseId);
    if (it != m_inFlight.end() && it.value() == requestId)
        m_inFlight.erase(it);
}

QString FrequentPhraseModel::undoChange(const FrequentPhrasePendingChange &change, const QString &reason)
{
    const QString why = reason.isEmpty() ? tr("云端同步失败") : reason;
    switch (change.kind) {
    case FrequentPhrasePendingChange::PendingAdd:
        deletePhraseRow(change.after.id);
        PendingPhraseUploads::clear(m_databaseManager->database(), change.after.id);
        return tr("新增常用短语已撤销：%1").arg(why);
    case FrequentPhrasePendingChange::PendingUpdate: {
        // The text and times go back; the order the phrase has now stays.
        FrequentPhrase row = getFrequentPhraseById(change.before.id);
        if (row.id < 1)
            row = change.before;
        row.content = change.before.content;
        row.createdAt = change.before.createdAt;
        row.updatedAt = change.before.updatedAt;
        updatePhraseRow(row);
        restoreMark(change, change.before.id);
        return tr("修改常用短语已撤销：%1").arg(why);
    }
    case FrequentPhrasePendingChange::PendingDelete:
        restoreMark(change, change.before.id);
        if (!restorePhraseRow(change.before))
            qWarning().noquote() << "FrequentPhraseModel::onDeleteCompleted - 恢复已删除短语失败，将从数据库重新加载";
        return reason.isEmpty() ? tr("常用短语云端删除失败，已恢复本地数据") : reason;
    case FrequentPhrasePendingChange::PendingReorder:
        PendingPhraseUploads::clear(m_databaseManager->database(), kOrderMark);
        restoreOrder(change.previousOrder);
        return tr("常用短语排序已撤销：%1").arg(why);
    }
    return QString();
}

bool FrequentPhraseModel::takePendingChange(qint64 requestId, FrequentPhrasePendingChange *change)
{
    auto it = m_pendingChanges.find(requestId);
    if (it == m_pendingChanges.end())
        return false;
    *change = it.value();
    m_pendingChanges.erase(it);
    return true;
}

void FrequentPhraseModel::undoRefusedChange(const FrequentPhrasePendingChange &change, const QString &errorMessage)
{
    const QString message = undoChange(change, errorMessage);
    emit frequentPhrasesChanged();
    emit frequentPhraseSyncFailed(message);
}

void FrequentPhraseModel::onSaveCompleted(qint64 requestId, int localId, bool success, const FrequentPhrase &phrase,
                                          const QString &errorMessage)
{
    FrequentPhrasePendingChange change;
    if (!takePendingChange(requestId, &change))
        return;
    releaseInFlight(localId, requestId);
    if (!belongsToCurrentUser(change))
        return;

    if (!success) {
        undoRefusedChange(change, errorMessage);
        return;
    }

    if (change.kind == FrequentPhrasePendingChange::PendingAdd)
        CreateRequestIds::instance().succeeded(QStringLiteral("phrase"), change.userId, {change.after.content});
    FrequentPhrase row = change.after;
    row.cloudId = phrase.cloudId;
    row.sortOrder = phrase.sortOrder;
    if (phrase.createdAt.isValid())
        row.createdAt = phrase.createdAt;
    if (phrase.updatedAt.isValid())
        row.updatedAt = phrase.updatedAt;
    if (updatePhraseRow(row)) {
        PendingPhraseUploads::clear(m_databaseManager->database(), row.id);
        emit frequentPhrasesChanged();
    }
}

void FrequentPhraseModel::onDeleteCompleted(qint64 requestId, int localId, int cloudId, bool success,
                                            const QString &errorMessage)
{
    Q_UNUSED(cloudId);
    FrequentPhrasePendingChange change;
    if (!takePendingChange(requestId, &change))
        return;
    releaseInFlight(localId, requestId);
    if (!belongsToCurrentUser(change))
        return;
    // Gone from the cloud, or put back here by the undo: nothing to send.
    PendingPhraseUploads::clear(m_databaseManager->database(), localId);
    if (success)
        return;
    undoRefusedChange(change, errorMessage);
}

void FrequentPhraseModel::onReorderCompleted(qint64 requestId, bool success, const QList<FrequentPhrase> &phrases,
                                             const QString &errorMessage)
{
    FrequentPhrasePendingChange change;
    if (!takePendingChange(requestId, &change))
        return;
    if (!belongsToCurrentUser(change))
        return;
    // The cloud has the order, or the undo puts back the one it has.
    PendingPhraseUploads::clear(m_databaseManager->database(), kOrderMark);

    if (!success) {
        undoRefusedChange(change, errorMessage);
        return;
    }

    for (const FrequentPhrase &server : phrases) {
        const QList<FrequentPhrase> local = getAllFrequentPhrases();
        auto match = std::find_if(local.cbegin(), local.cend(), [&](const FrequentPhrase &phrase) {
            return server.cloudId > 0 && phrase.cloudId == server.cloudId;
        });
        if (match == local.cend())
            continue;
        FrequentPhrase row = *match;
        row.sortOrder = server.sortOrder;
        if (server.updatedAt.isValid())
            row.updatedAt = server.updatedAt;
        updatePhraseRow(row);
    }
    emit frequentPhrasesChanged();
}
