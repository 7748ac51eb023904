// Library writes of the client: scripts (save, delete, moves, title colours),
// categories and category groups (save, delete, move, scope conversion) and
// frequent phrases (save, reorder, delete).
//
// Every write checks the caller's session, that the record is the caller's
// to change (own personal records; team records only for the team's owner),
// and the team's content policy (a "team_only" member has no personal
// library). Creates that carry "client_request_id" are answered once: a
// repeat gets the first reply and creates nothing. Each write runs in one
// transaction and stamps a new version on every record it changes, so the
// incremental sync of other devices sees exactly these records.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "ReplyLedger.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace devserver {
namespace {

using Type = LibraryStore::Type;

// What every write starts from: the session, the caller's view of the
// library and the request body.
struct Call {
    AuthResult auth;
    QJsonObject body;
};

bool begin(DevServer &server, const Request &request, Call *call, Reply *refusal)
{
    call->auth = server.accounts().authenticate(request);
    if (!call->auth.ok()) {
        *refusal = Accounts::refusal(call->auth);
        return false;
    }
    if (!request.isJsonObject()) {
        *refusal = Reply::error(400, QStringLiteral("请求格式错误"));
        refusal->userId = call->auth.user.id;
        return false;
    }
    call->body = request.json();
    return true;
}

Reply ok(const Call &call, const QJsonObject &data, const QString &msg = QStringLiteral("success"))
{
    Reply reply = Reply::ok(data, msg);
    reply.userId = call.auth.user.id;
    return reply;
}

// A refusal: "not found" and server faults as HTTP errors (the client's
// already-gone rules read the error body), business refusals as HTTP 200
// with the failing "code".
Reply fail(const Call &call, int status, const QString &msg, const QJsonObject &data = QJsonObject())
{
    Reply reply = status == 400 || status == 403 || status == 409 ? Reply::envelope(200, status, msg, data)
                                                                   : Reply::error(status, msg, -1, data);
    reply.userId = call.auth.user.id;
    return reply;
}

// A text of the body; "" (not NULL) when the key is missing or not a text,
// as the NOT NULL text columns want it.
QString textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QStringLiteral("");
}

// The server faults of a write's transaction.
Reply noTransaction(const Call &call)
{
    return fail(call, 500, QStringLiteral("无法开始事务"));
}

Reply commitFailed(const Call &call)
{
    return fail(call, 500, QStringLiteral("提交事务失败"));
}

qint64 idValue(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toLongLong();
}

QJsonValue teamValue(const QVariant &team)
{
    return team.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(team.toLongLong());
}

// The team_id column of a scope (team id; 0: personal).
QVariant scopeValue(qint64 teamId)
{
    return teamId > 0 ? QVariant(teamId) : QVariant(QMetaType::fromType<qint64>());
}

// A nullable text column: an empty text is stored as NULL.
QVariant nullableText(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QString stampNow()
{
    return LibraryStore::timestamp(AccountRules::instance().now());
}

// An update's new place: a positive "sort_order" of the body joins the
// columns it sets.
void takeSortOrder(const QJsonObject &b, QStringList *columns, QVariantList *values)
{
    const int sortOrder = b.value(QStringLiteral("sort_order")).toInt();
    if (sortOrder >= 1) {
        *columns << QStringLiteral("sort_order");
        *values << sortOrder;
    }
}

// A record's new parent (a script's category, a category's group): the
// columns that move the record there, into the parent's scope.
struct NewParent {
    QStringList columns;   // the parent key, "team_id", "owner_user_id"
    QVariantList values;
    QVariant team;
};

NewParent newParent(const LibraryStore &store, Type parentType, qint64 parentId, const char *key)
{
    NewParent parent;
    qint64 owner = 0;
    store.scopeOf(parentType, parentId, &owner, &parent.team);
    parent.columns = QStringList{QString::fromLatin1(key), QStringLiteral("team_id"), QStringLiteral("owner_user_id")};
    parent.values = QVariantList{parentId, parent.team, owner};
    return parent;
}

// A transaction on the server's database that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db)
        : m_db(db)
        , m_open(db.transaction())
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_db.commit())
            return true;
        m_db.rollback();
        return false;
    }

private:
    QSqlDatabase &m_db;
    bool m_open;
};

// Writes to records inside the caller's transaction, stamping each changed
// record with a new version and a later "updated_at".
class Writer {
public:
    Writer(QSqlDatabase &db, LibraryStore &store)
        : m_db(db)
        , m_store(store)
    {
    }

    // Sets columns of one record; returns its new "updated_at" (empty on failure).
    QString set(Type type, qint64 id, const QStringList &columns, const QVariantList &values)
    {
        return m_store.setColumns(type, id, columns, values, &m_error);
    }

    // Numbers the records 1, 2, 3 ... in list order; every record whose
    // number changes is listed as {cloud_id, sort_order, new_sort_order,
    // updated_at}, except those in skip (reported by the caller).
    bool renumber(Type type, const QList<qint64> &ids, QJsonArray *affected, const QSet<qint64> &skip = {})
    {
        QSqlQuery q(m_db);
        for (int i = 0; i < ids.size(); ++i) {
            const qint64 id = ids.at(i);
            q.prepare(QStringLiteral("SELECT sort_order FROM %1 WHERE id = ?").arg(QLatin1String(LibraryStore::tableName(type))));
            q.addBindValue(id);
            if (!q.exec() || !q.next()) {
                m_error = q.lastError().text();
                return false;
            }
            if (q.value(0).toInt() == i + 1)
                continue;
            const QString stamp = set(type, id, {QStringLiteral("sort_order")}, {i + 1});
            if (stamp.isEmpty())
                return false;
            if (affected && !skip.contains(id))
                affected->append(QJsonObject{{QStringLiteral("cloud_id"), id},
                                             {QStringLiteral("sort_order"), i + 1},
                                             {QStringLiteral("new_sort_order"), i + 1},
                                             {QStringLiteral("updated_at"), stamp}});
        }
        return true;
    }

    // Ids of the records of one parent in their order.
    QList<qint64> order(Type type, qint64 parentId)
    {
        QString sql;
        switch (type) {
        case LibraryStore::Group:
            sql = QStringLiteral("SELECT id FROM lib_groups WHERE owner_user_id = ? AND team_id IS NULL "
                                 "ORDER BY sort_order, id");
            break;
        case LibraryStore::Category:
            sql = QStringLiteral("SELECT id FROM lib_categories WHERE group_id = ? ORDER BY sort_order, id");
            break;
        case LibraryStore::Script:
            sql = QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ? ORDER BY sort_order, id");
            break;
        case LibraryStore::Phrase:
            sql = QStringLiteral("SELECT id FROM lib_phrases WHERE user_id = ? ORDER BY sort_order, id");
            break;
        }
        QSqlQuery q(m_db);
        q.prepare(sql);
        q.addBindValue(parentId);
        return LibraryStore::ids(q);
    }

    // Scripts of the categories, all told.
    qsizetype scriptCount(const QList<qint64> &categories)
    {
        qsizetype count = 0;
        for (qint64 id : categories)
            count += order(LibraryStore::Script, id).size();
        return count;
    }

    QString error() const { return m_error; }

private:
    QSqlDatabase &m_db;
    LibraryStore &m_store;
    QString m_error;
};

// --- Answering a repeated create from its first reply.

class RequestLedger {
public:
    explicit RequestLedger(QSqlDatabase &db)
        : m_replies(db, QStringLiteral("upload_requests"))
    {
    }

    // The first reply again, when this create of the caller was answered
    // before.
    bool repeat(const Call &call, const QString &kind, Reply *reply) const
    {
        QJsonObject data;
        if (!find(call, kind, &data))
            return false;
        *reply = ok(call, data);
        return true;
    }

    // Commits a create's transaction with its reply remembered: the reply,
    // or the server fault when either step fails.
    Reply commit(Transaction &tx, const Call &call, const QString &kind, const QJsonObject &data)
    {
        if (!remember(call, kind, data) || !tx.commit())
            return commitFailed(call);
        return ok(call, data);
    }

private:
    bool find(const Call &call, const QString &kind, QJsonObject *data) const
    {
        return m_replies.find(call.auth.user.id, kind, requestIdOf(call), data);
    }

    bool remember(const Call &call, const QString &kind, const QJsonObject &data)
    {
        return m_replies.remember(call.auth.user.id, kind, requestIdOf(call), data);
    }

    static QString requestIdOf(const Call &call) { return textOf(call.body, "client_request_id"); }

    ReplyLedger m_replies;
};

// Only a bare file name may name an attachment: folders of one machine mean
// nothing on another, and "..", separators or a drive could point anywhere.
bool isBareFileName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'))
           && name != QLatin1String("..") && name != QLatin1String(".");
}

bool isColour(const QString &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(#[0-9A-Fa-f]{6}|gradient:#[0-9A-Fa-f]{6},#[0-9A-Fa-f]{6})?$"));
    return pattern.match(value).hasMatch();
}

// The content rules of a script body; empty when it may be stored.
QString scriptRefusal(const QJsonObject &b)
{
    if (const QString tooLong = scriptSizeRefusal(textOf(b, "title"), textOf(b, "plain_content")); !tooLong.isEmpty())
        return tooLong;
    const int itemType = b.value(QStringLiteral("item_type")).toInt(0);
    if (itemType != 0 && itemType != 1)
        return QStringLiteral("话术类型无效");
    const QString imageFiles = textOf(b, "image_files");
    if (itemType == 0 && textOf(b, "plain_content").trimmed().isEmpty() && imageFiles.trimmed().isEmpty())
        return QStringLiteral("话术内容不能为空");
    const QString json = textOf(b, "json_data");
    if (!json.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        if (!doc.isArray() && !(doc.isObject() && doc.object().value(QStringLiteral("blocks")).isArray()))
            return QStringLiteral("话术内容格式错误");
        for (const QJsonValue &item : doc.array()) {
            const QJsonObject o = item.toObject();
            if (o.value(QStringLiteral("type")).toInt() == 2 && !isImageFileName(o.value(QStringLiteral("value")).toString()))
                return QStringLiteral("图片文件名格式不正确：%1").arg(o.value(QStringLiteral("value")).toString());
        }
    }
    for (const QString &name : imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!isImageFileName(name))
            return QStringLiteral("图片文件名格式不正确：%1").arg(name);
    }
    const QString attachment = textOf(b, "attachment_file");
    if (attachment.size() > 255 || !isBareFileName(attachment) || attachment.contains(QChar(0)))
        return QStringLiteral("附件文件名不合法");
    for (const char *key : {"color", "text_color"}) {
        if (!isColour(textOf(b, key)))
            return QStringLiteral("颜色格式不正确");
    }
    if (textOf(b, "hotkey").size() > 64)
        return QStringLiteral("快捷键过长");
    if (textOf(b, "match_keywords").size() > 2000)
        return QStringLiteral("关键词过长");
    return QString();
}

QString nounOf(Type type)
{
    switch (type) {
    case LibraryStore::Group:
        return QStringLiteral("分组");
    case LibraryStore::Category:
        return QStringLiteral("分类");
    case LibraryStore::Script:
        return QStringLiteral("话术");
    case LibraryStore::Phrase:
        return QStringLiteral("常用短语");
    }
    return QString();
}

QString missingText(Type type)
{
    return type == LibraryStore::Group ? QStringLiteral("一级分组不存在") : nounOf(type) + QStringLiteral("不存在");
}

// May the caller put records into this scope (team id; 0: personal)? The
// refusal is the team rules' own reply.
bool mayWriteScope(QSqlDatabase &db, const Call &call, qint64 teamId, Type type, Reply *refusal)
{
    const teams::Refusal r = teams::writeRefusal(db, call.auth.user.id, teamId, nounOf(type));
    if (r.ok())
        return true;
    *refusal = r.code == 404 ? Reply::error(404, r.msg) : Reply::envelope(200, r.code, r.msg);
    refusal->userId = call.auth.user.id;
    return false;
}

// May the caller change this existing record? A record the caller cannot
// see is "not found" (HTTP 404, the answer the client takes as already gone).
bool mayWrite(QSqlDatabase &db, const LibraryStore &store, const Call &call, Type type, qint64 id, Reply *refusal)
{
    const qint64 userId = call.auth.user.id;
    bool visible = false;
    qint64 teamId = 0;
    qint64 owner = 0;
    QVariant team;
    if (id > 0 && store.scopeOf(type, id, &owner, &team)) {
        if (team.isNull()) {
            visible = owner == userId && (type == LibraryStore::Phrase || teams::canSee(db, userId, 0));
        } else {
            teamId = team.toLongLong();
            visible = teams::canSee(db, userId, teamId);
        }
    }
    if (!visible) {
        *refusal = Reply::error(404, missingText(type));
        refusal->userId = userId;
        return false;
    }
    if (type == LibraryStore::Phrase)
        return true;
    return mayWriteScope(db, call, teamId, type, refusal);
}

// May the caller change this existing record and, when the body names
// another parent for it (a positive id other than the record's parentKey),
// move it there? *moving tells whether the update moves the record.
bool mayUpdate(QSqlDatabase &db, const LibraryStore &store, const Call &call, Type type, qint64 id,
               const char *parentKey, Type parentType, qint64 parentId, bool *moving, Reply *refusal)
{
    if (!mayWrite(db, store, call, type, id, refusal))
        return false;
    *moving = parentId > 0 && parentId != store.column(type, id, parentKey).toLongLong();
    return !*moving || mayWrite(db, store, call, parentType, parentId, refusal);
}

// ---------------------------------------------------------------------------
// Scripts

const char *const kScriptColumns[] = {"title", "plain_content", "json_data", "image_files", "color",
                                      "item_type", "hotkey", "match_keywords", "attachment_file"};

Reply saveScript(DevServer &server, LibraryStore &store, RequestLedger &ledger, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const qint64 cloudId = idValue(b, "cloud_id");
    const qint64 categoryId = idValue(b, "cloud_category_id");
    const QString attachment = textOf(b, "attachment_file");
    if (const QString refusal = scriptRefusal(b); !refusal.isEmpty())
        return fail(call, 400, refusal);

    if (cloudId <= 0) {
        Reply earlier;
        if (ledger.repeat(call, QStringLiteral("script"), &earlier))
            return earlier;
        if (!mayWrite(db, store, call, LibraryStore::Category, categoryId, &refusal))
            return refusal;

        Transaction tx(db);
        if (!tx.isOpen())
            return noTransaction(call);
        Writer writer(db, store);
        QList<qint64> order = writer.order(LibraryStore::Script, categoryId);
        const bool reorder = b.value(QStringLiteral("reorder")).toInt() == 1;
        const int wanted = b.value(QStringLiteral("sort_order")).toInt(0);
        const int position = reorder && wanted >= 1 ? std::min<int>(wanted, order.size() + 1) : order.size() + 1;

        const QString now = stampNow();
        qint64 owner = 0;
        QVariant team;
        store.scopeOf(LibraryStore::Category, categoryId, &owner, &team);
        const QString json = textOf(b, "json_data");
        QString error;
        const qint64 id = store.insertRecord(
            LibraryStore::Script,
            {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("category_id"),
             QStringLiteral("title"), QStringLiteral("plain_content"), QStringLiteral("json_data"),
             QStringLiteral("image_files"), QStringLiteral("color"), QStringLiteral("text_color"),
             QStringLiteral("sort_order"), QStringLiteral("item_type"), QStringLiteral("hotkey"),
             QStringLiteral("match_keywords"), QStringLiteral("attachment_file")},
            {owner, team, categoryId, textOf(b, "title"), textOf(b, "plain_content"),
             json.isEmpty() ? QStringLiteral("[]") : json, textOf(b, "image_files"), textOf(b, "color"),
             nullableText(textOf(b, "text_color")), position, b.value(QStringLiteral("item_type")).toInt(0),
             textOf(b, "hotkey"), textOf(b, "match_keywords"), attachment},
            now, &error);
        if (id < 1)
            return fail(call, 500, error);
        order.insert(position - 1, id);
        QJsonArray affected;
        if (!writer.renumber(LibraryStore::Script, order, &affected, {id}))
            return fail(call, 500, writer.error());

        const QJsonObject data{
            {QStringLiteral("cloud_id"), id},
            {QStringLiteral("operation"), QStringLiteral("create")},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("updated_at"), now},
            {QStringLiteral("sort_order"), position},
            {QStringLiteral("team_id"), teamValue(team)},
            {QStringLiteral("new_script"),
             QJsonObject{{QStringLiteral("cloud_id"), id},
                         {QStringLiteral("created_at"), now},
                         {QStringLiteral("updated_at"), now},
                         {QStringLiteral("team_id"), teamValue(team)},
                         {QStringLiteral("sort_order"), position}}},
            {QStringLiteral("affected_scripts"), affected}};
        const Reply reply = ledger.commit(tx, call, QStringLiteral("script"), data);
        if (reply.status == 200)
            server.logNote(QStringLiteral("script %1 created").arg(id));
        return reply;
    }

    // An update, possibly into another category.
    bool moving = false;
    if (!mayUpdate(db, store, call, LibraryStore::Script, cloudId, "category_id", LibraryStore::Category, categoryId,
                   &moving, &refusal))
        return refusal;
    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    QStringList columns;
    QVariantList values;
    for (const char *key : kScriptColumns) {
        const QJsonValue v = b.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        columns << QString::fromLatin1(key);
        values << (v.isDouble() ? v.toVariant() : QVariant(v.toString()));
    }
    if (b.contains(QStringLiteral("text_color"))) {
        columns << QStringLiteral("text_color");
        values << nullableText(textOf(b, "text_color"));
    }
    takeSortOrder(b, &columns, &values);
    QVariant team = store.column(LibraryStore::Script, cloudId, "team_id");
    if (moving) {
        const NewParent parent = newParent(store, LibraryStore::Category, categoryId, "category_id");
        team = parent.team;
        columns << parent.columns;
        values << parent.values;
    }
    const QString stamp = writer.set(LibraryStore::Script, cloudId, columns, values);
    if (stamp.isEmpty())
        return fail(call, 500, writer.error());
    if (!tx.commit())
        return commitFailed(call);

    const QString createdAt = store.column(LibraryStore::Script, cloudId, "created_at").toString();
    QJsonObject data{{QStringLiteral("cloud_id"), cloudId},
                     {QStringLiteral("operation"), QStringLiteral("update")},
                     {QStringLiteral("created_at"), createdAt},
                     {QStringLiteral("updated_at"), stamp},
                     {QStringLiteral("team_id"), teamValue(team)},
                     {QStringLiteral("sort_order"), store.column(LibraryStore::Script, cloudId, "sort_order").toInt()}};
    if (moving)
        data.insert(QStringLiteral("moved_script"), QJsonObject{{QStringLiteral("created_at"), createdAt},
                                                                {QStringLiteral("updated_at"), stamp},
                                                                {QStringLiteral("team_id"), teamValue(team)}});
    return ok(call, data);
}

Reply deleteScript(DevServer &server, LibraryStore &store, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const qint64 cloudId = idValue(call.body, "cloud_id");
    if (!mayWrite(db, store, call, LibraryStore::Script, cloudId, &refusal))
        return refusal;
    const qint64 categoryId = store.column(LibraryStore::Script, cloudId, "category_id").toLongLong();
    QString error;
    if (!store.remove(LibraryStore::Script, cloudId, &error))
        return fail(call, 500, error);
    QJsonArray affected;
    if (call.body.value(QStringLiteral("reorder")).toInt() == 1) {
        Transaction tx(db);
        Writer writer(db, store);
        if (!tx.isOpen() || !writer.renumber(LibraryStore::Script, writer.order(LibraryStore::Script, categoryId), &affected)
            || !tx.commit())
            return fail(call, 500, writer.error());
    }
    return ok(call, QJsonObject{{QStringLiteral("cloud_id"), cloudId},
                                {QStringLiteral("operation"), QStringLiteral("delete")},
                                {QStringLiteral("deleted_at"), stampNow()},
                                {QStringLiteral("affected_scripts"), affected}},
              QStringLiteral("删除成功"));
}

// Moves rows (one script, or a bookmark row with the scripts it heads) to a
// position of a category, numbering both categories afresh.
Reply moveScripts(DevServer &server, LibraryStore &store, const Call &call, bool section)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const qint64 cloudId = idValue(b, section ? "bookmark_cloud_id" : "cloud_id");
    const qint64 target = idValue(b, "target_cloud_category_id");
    if (section && !store.column(LibraryStore::Script, cloudId, "item_type").isNull()
        && store.column(LibraryStore::Script, cloudId, "item_type").toInt() != 1)
        return fail(call, 404, QStringLiteral("书签不存在"));
    if (!mayWrite(db, store, call, LibraryStore::Script, cloudId, &refusal)) {
        if (section && refusal.status == 404)
            return fail(call, 404, QStringLiteral("书签不存在"));
        return refusal;
    }
    if (!mayWrite(db, store, call, LibraryStore::Category, target, &refusal)) {
        if (refusal.status == 404)
            return fail(call, 404, QStringLiteral("目标分类不存在"));
        return refusal;
    }
    if (section && store.column(LibraryStore::Script, cloudId, "category_id").toLongLong() == target)
        return fail(call, 400, QStringLiteral("目标分类与源分类相同"));

    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    const qint64 source = store.column(LibraryStore::Script, cloudId, "category_id").toLongLong();
    QList<qint64> sourceOrder = writer.order(LibraryStore::Script, source);
    QList<qint64> moved;
    const int start = sourceOrder.indexOf(cloudId);
    moved << cloudId;
    if (section) {
        for (int i = start + 1; i < sourceOrder.size(); ++i) {
            if (store.column(LibraryStore::Script, sourceOrder.at(i), "item_type").toInt() == 1)
                break;
            moved << sourceOrder.at(i);
        }
    }
    for (qint64 id : std::as_const(moved))
        sourceOrder.removeOne(id);
    QList<qint64> targetOrder = source == target ? sourceOrder : writer.order(LibraryStore::Script, target);
    const int wanted = b.contains(QStringLiteral("target_sort_order")) ? b.value(QStringLiteral("target_sort_order")).toInt()
                                                                      : -1;
    const int index = wanted >= 1 ? std::min<int>(wanted - 1, targetOrder.size()) : targetOrder.size();
    for (int i = 0; i < moved.size(); ++i)
        targetOrder.insert(index + i, moved.at(i));

    const NewParent parent = newParent(store, LibraryStore::Category, target, "category_id");
    const QVariant team = parent.team;
    QJsonArray movedRows;
    for (int i = 0; i < moved.size(); ++i) {
        const int sortOrder = index + i + 1;
        const QString stamp = writer.set(LibraryStore::Script, moved.at(i),
                                         parent.columns + QStringList{QStringLiteral("sort_order")},
                                         parent.values + QVariantList{sortOrder});
        if (stamp.isEmpty())
            return fail(call, 500, writer.error());
        movedRows.append(QJsonObject{{QStringLiteral("cloud_id"), moved.at(i)},
                                     {QStringLiteral("new_category_id"), target},
                                     {QStringLiteral("new_sort_order"), sortOrder},
                                     {QStringLiteral("sort_order"), sortOrder},
                                     {QStringLiteral("updated_at"), stamp},
                                     {QStringLiteral("team_id"), teamValue(team)}});
    }
    const QSet<qint64> skip(moved.cbegin(), moved.cend());
    QJsonArray sourceAffected;
    QJsonArray targetAffected;
    if (source != target && !writer.renumber(LibraryStore::Script, sourceOrder, &sourceAffected, skip))
        return fail(call, 500, writer.error());
    if (!writer.renumber(LibraryStore::Script, targetOrder, source == target ? &sourceAffected : &targetAffected, skip))
        return fail(call, 500, writer.error());
    if (!tx.commit())
        return commitFailed(call);

    if (section)
        return ok(call, QJsonObject{{QStringLiteral("moved_scripts"), movedRows},
                                    {QStringLiteral("source_affected_scripts"), sourceAffected},
                                    {QStringLiteral("target_affected_scripts"), targetAffected}});
    return ok(call, QJsonObject{{QStringLiteral("moved_script"), movedRows.first()},
                                {QStringLiteral("affected_scripts"), sourceAffected},
                                {QStringLiteral("target_affected_scripts"), targetAffected}});
}

Reply batchColors(DevServer &server, LibraryStore &store, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const QString field = textOf(b, "field");
    if (field != QLatin1String("color") && field != QLatin1String("text_color"))
        return fail(call, 400, QStringLiteral("无效的颜色字段"));
    if (textOf(b, "scope_type") != QLatin1String("category"))
        return fail(call, 400, QStringLiteral("无效的作用域类型"));
    const qint64 categoryId = idValue(b, "scope_cloud_id");
    if (!mayWrite(db, store, call, LibraryStore::Category, categoryId, &refusal))
        return refusal;
    const QString value = textOf(b, "value");
    const bool onlyUnset = b.value(QStringLiteral("only_unset")).toBool();
    if (!isColour(textOf(b, "value")))
        return fail(call, 400, QStringLiteral("颜色格式不正确"));
    const int itemType = b.value(QStringLiteral("item_type")).toInt(-1);
    const bool byType = itemType >= 0;   // a negative type: every row

    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    QJsonArray affected;
    QSqlQuery q(db);
    // field is one of two fixed column names, checked above.
    q.prepare(QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ?%1%2 ORDER BY sort_order, id")
                  .arg(onlyUnset ? QStringLiteral(" AND (%1 IS NULL OR %1 = '')").arg(field) : QString(),
                       byType ? QStringLiteral(" AND item_type = ?") : QString()));
    q.addBindValue(categoryId);
    if (byType)
        q.addBindValue(itemType);
    for (qint64 id : LibraryStore::ids(q)) {
        const QVariant stored = value.isEmpty() && field == QLatin1String("text_color")
                                    ? QVariant(QMetaType::fromType<QString>())
                                    : QVariant(value);
        const QString stamp = writer.set(LibraryStore::Script, id, {field}, {stored});
        if (stamp.isEmpty())
            return fail(call, 500, writer.error());
        QJsonObject entry{{QStringLiteral("cloud_id"), id},
                          {QStringLiteral("updated_at"), stamp},
                          {QStringLiteral("color"), store.column(LibraryStore::Script, id, "color").toString()}};
        entry.insert(QStringLiteral("text_color"), store.column(LibraryStore::Script, id, "text_color").toString());
        affected.append(entry);
    }
    if (!tx.commit())
        return commitFailed(call);
    return ok(call,
              QJsonObject{{QStringLiteral("affected_scripts"), affected},
                          {QStringLiteral("count"), affected.size()},
                          {QStringLiteral("field"), field},
                          {QStringLiteral("scope_cloud_id"), categoryId}},
              QStringLiteral("已更新"));
}

// ---------------------------------------------------------------------------
// Groups and categories

// A group or category as the write replies carry it: the record with its
// id again as "cloud_id".
QJsonObject writtenRecord(const LibraryStore &store, Type type, qint64 id)
{
    QJsonObject data = store.record(type, id);
    data.insert(QStringLiteral("cloud_id"), id);
    return data;
}

qint64 insertGroup(QSqlDatabase &db, LibraryStore &store, qint64 owner, qint64 teamId, const QString &name,
                   const QString &shortName, const QString &color, QString *error)
{
    Writer writer(db, store);
    const int position = int(writer.order(LibraryStore::Group, owner).size()) + 1;
    return store.insertRecord(LibraryStore::Group,
                              {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("name"),
                               QStringLiteral("short_name"), QStringLiteral("color"), QStringLiteral("sort_order")},
                              {owner, scopeValue(teamId), name, shortName, color, position}, stampNow(), error);
}

Reply saveGroup(DevServer &server, LibraryStore &store, RequestLedger &ledger, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const qint64 cloudId = idValue(b, "cloud_id");
    const QString name = textOf(b, "name").trimmed();
    if (name.isEmpty())
        return fail(call, 400, QStringLiteral("一级分组名称不能为空"));
    if (name.size() > 50)
        return fail(call, 400, QStringLiteral("一级分组名称过长"));
    if (textOf(b, "short_name").trimmed().size() > 10)
        return fail(call, 400, QStringLiteral("分组简称过长"));
    if (!isColour(textOf(b, "color")))
        return fail(call, 400, QStringLiteral("颜色格式不正确"));
    const qint64 teamId = idValue(b, "team_id");

    if (cloudId <= 0) {
        Reply earlier;
        if (ledger.repeat(call, QStringLiteral("group"), &earlier))
            return earlier;
        if (teamId > 0 && teams::membershipOf(db, call.auth.user.id).teamId != teamId)
            return fail(call, 403, QStringLiteral("无权在该团队下创建分组"));
        if (!mayWriteScope(db, call, teamId, LibraryStore::Group, &refusal))
            return refusal;
        Transaction tx(db);
        if (!tx.isOpen())
            return noTransaction(call);
        QString error;
        const qint64 id = insertGroup(db, store, call.auth.user.id, teamId, name, textOf(b, "short_name").trimmed(),
                                      textOf(b, "color"), &error);
        if (id <= 0)
            return fail(call, 500, error);
        return ledger.commit(tx, call, QStringLiteral("group"), writtenRecord(store, LibraryStore::Group, id));
    }

    if (!mayWrite(db, store, call, LibraryStore::Group, cloudId, &refusal))
        return refusal;
    if (teamId != store.column(LibraryStore::Group, cloudId, "team_id").toLongLong())
        return fail(call, 400, QStringLiteral("请使用范围转换修改分组归属"));
    Transaction tx(db);
    Writer writer(db, store);
    QStringList columns{QStringLiteral("name"), QStringLiteral("short_name"), QStringLiteral("color")};
    QVariantList values{name, textOf(b, "short_name").trimmed(), textOf(b, "color")};
    takeSortOrder(b, &columns, &values);
    if (!tx.isOpen() || writer.set(LibraryStore::Group, cloudId, columns, values).isEmpty() || !tx.commit())
        return fail(call, 500, writer.error());
    return ok(call, writtenRecord(store, LibraryStore::Group, cloudId));
}

Reply deleteRecord(DevServer &server, LibraryStore &store, const Call &call, Type type)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const qint64 cloudId = idValue(call.body, "cloud_id");
    if (!mayWrite(db, store, call, type, cloudId, &refusal)) {
        // A phrase that is not there is gone as asked: the client has no
        // already-gone rule for phrases and would restore it on a refusal.
        if (type == LibraryStore::Phrase && refusal.status == 404)
            return ok(call, QJsonObject{{QStringLiteral("cloud_id"), cloudId}, {QStringLiteral("deleted"), false}});
        return refusal;
    }
    const qint64 parent = type == LibraryStore::Category
                              ? store.column(type, cloudId, "group_id").toLongLong()
                              : (type == LibraryStore::Phrase ? call.auth.user.id : 0);
    QJsonObject data{{QStringLiteral("cloud_id"), cloudId}, {QStringLiteral("operation"), QStringLiteral("delete")},
                     {QStringLiteral("deleted_at"), stampNow()}};
    Writer counter(db, store);
    if (type == LibraryStore::Category) {
        data.insert(QStringLiteral("deleted_category"),
                    QJsonObject{{QStringLiteral("cloud_id"), cloudId},
                                {QStringLiteral("name"), store.column(type, cloudId, "name").toString()},
                                {QStringLiteral("sort_order"), store.column(type, cloudId, "sort_order").toInt()}});
        data.insert(QStringLiteral("deleted_scripts_count"), counter.order(LibraryStore::Script, cloudId).size());
    } else if (type == LibraryStore::Group) {
        const QList<qint64> categories = counter.order(LibraryStore::Category, cloudId);
        const qsizetype scripts = counter.scriptCount(categories);
        data.insert(QStringLiteral("deleted_group"),
                    QJsonObject{{QStringLiteral("cloud_id"), cloudId},
                                {QStringLiteral("name"), store.column(type, cloudId, "name").toString()}});
        data.insert(QStringLiteral("deleted_categories_count"), categories.size());
        data.insert(QStringLiteral("deleted_scripts_count"), scripts);
    } else {
        data.insert(QStringLiteral("deleted"), true);
    }
    QString error;
    if (!store.remove(type, cloudId, &error))
        return fail(call, 500, error);
    if (type == LibraryStore::Category) {
        // The group's remaining categories close the gap.
        QJsonArray affected;
        Transaction tx(db);
        Writer writer(db, store);
        if (!tx.isOpen() || !writer.renumber(type, writer.order(type, parent), &affected) || !tx.commit())
            return fail(call, 500, writer.error());
        data.insert(QStringLiteral("affected_categories"), affected);
    }
    return ok(call, data, QStringLiteral("删除成功"));
}

Reply saveCategory(DevServer &server, LibraryStore &store, RequestLedger &ledger, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const qint64 cloudId = idValue(b, "cloud_id");
    const QString name = textOf(b, "name");
    if (name.trimmed().isEmpty())
        return fail(call, 400, QStringLiteral("分类名称不能为空"));
    if (name.trimmed().size() > 100)
        return fail(call, 400, QStringLiteral("分类名称过长"));
    if (!isColour(textOf(b, "color")))
        return fail(call, 400, QStringLiteral("颜色格式不正确"));
    qint64 groupId = idValue(b, "group_id");
    const qint64 teamId = idValue(b, "team_id");

    if (cloudId <= 0) {
        Reply earlier;
        if (ledger.repeat(call, QStringLiteral("category"), &earlier))
            return earlier;
        Transaction tx(db);
        if (!tx.isOpen())
            return noTransaction(call);
        if (groupId <= 0) {
            // A category whose group the cloud does not know goes to the
            // caller's default group of its scope, made when missing.
            if (!mayWriteScope(db, call, teamId, LibraryStore::Category, &refusal))
                return refusal;
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id FROM lib_groups WHERE owner_user_id = ? AND team_id IS ? AND name IN "
                                     "('默认分组', '默认分类') ORDER BY sort_order, id LIMIT 1"));
            q.addBindValue(call.auth.user.id);
            q.addBindValue(scopeValue(teamId));
            if (q.exec() && q.next()) {
                groupId = q.value(0).toLongLong();
            } else {
                QString error;
                groupId = insertGroup(db, store, call.auth.user.id, teamId, QStringLiteral("默认分组"), QStringLiteral(""),
                                      QStringLiteral(""), &error);
                if (groupId <= 0)
                    return fail(call, 500, error);
            }
        } else if (!mayWrite(db, store, call, LibraryStore::Group, groupId, &refusal)) {
            return refusal;
        }
        const QVariant team = store.column(LibraryStore::Group, groupId, "team_id");
        if (team.toLongLong() != teamId)
            return fail(call, 400, QStringLiteral("分类 team_id 必须与一级分组保持一致"));
        Writer writer(db, store);
        const int position = int(writer.order(LibraryStore::Category, groupId).size()) + 1;
        QString error;
        const qint64 id = store.insertRecord(
            LibraryStore::Category,
            {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("group_id"),
             QStringLiteral("name"), QStringLiteral("color"), QStringLiteral("sort_order")},
            {store.column(LibraryStore::Group, groupId, "owner_user_id"), team, groupId, name, textOf(b, "color"),
             position},
            stampNow(), &error);
        if (id < 1)
            return fail(call, 500, error);
        return ledger.commit(tx, call, QStringLiteral("category"), writtenRecord(store, LibraryStore::Category, id));
    }

    bool regroup = false;
    if (!mayUpdate(db, store, call, LibraryStore::Category, cloudId, "group_id", LibraryStore::Group, groupId, &regroup,
                   &refusal))
        return refusal;
    const qint64 newGroup = regroup ? groupId : store.column(LibraryStore::Category, cloudId, "group_id").toLongLong();
    if (store.column(LibraryStore::Group, newGroup, "team_id").toLongLong() != teamId)
        return fail(call, 400, QStringLiteral("分类 team_id 必须与一级分组保持一致"));
    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    QStringList columns{QStringLiteral("name"), QStringLiteral("color")};
    QVariantList values{name, textOf(b, "color")};
    takeSortOrder(b, &columns, &values);
    if (regroup) {
        // The category and its scripts take the new group's scope.
        const NewParent parent = newParent(store, LibraryStore::Group, groupId, "group_id");
        columns << parent.columns;
        values << parent.values;
        for (qint64 scriptId : writer.order(LibraryStore::Script, cloudId)) {
            // The scripts keep their category: the scope columns only.
            if (writer.set(LibraryStore::Script, scriptId, parent.columns.mid(1), parent.values.mid(1)).isEmpty())
                return fail(call, 500, writer.error());
        }
    }
    if (writer.set(LibraryStore::Category, cloudId, columns, values).isEmpty() || !tx.commit())
        return fail(call, 500, writer.error());
    QJsonObject data = writtenRecord(store, LibraryStore::Category, cloudId);
    data.insert(QStringLiteral("operation"), QStringLiteral("update"));
    return ok(call, data, QStringLiteral("保存成功"));
}

Reply moveCategory(DevServer &server, LibraryStore &store, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const qint64 cloudId = idValue(call.body, "cloud_id");
    const int offset = call.body.value(QStringLiteral("offset")).toInt();
    if (!mayWrite(db, store, call, LibraryStore::Category, cloudId, &refusal))
        return refusal;
    if (offset != -1 && offset != 1)
        return fail(call, 400, QStringLiteral("移动步长无效"));
    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    QList<qint64> order = writer.order(LibraryStore::Category, store.column(LibraryStore::Category, cloudId, "group_id").toLongLong());
    const int from = order.indexOf(cloudId);
    const int to = from + offset;
    if (to < 0)
        return fail(call, 400, QStringLiteral("分类已在最前"));
    if (to >= order.size())
        return fail(call, 400, QStringLiteral("分类已在最后"));
    const int before = store.column(LibraryStore::Category, cloudId, "sort_order").toInt();
    order.swapItemsAt(from, to);
    QJsonArray affected;
    if (!writer.renumber(LibraryStore::Category, order, &affected) || !tx.commit())
        return fail(call, 500, writer.error());
    const QString updated = store.column(LibraryStore::Category, cloudId, "updated_at").toString();
    return ok(call, QJsonObject{{QStringLiteral("updated_at"), updated},
                                {QStringLiteral("moved_category"),
                                 QJsonObject{{QStringLiteral("cloud_id"), cloudId},
                                             {QStringLiteral("sort_order"), before},
                                             {QStringLiteral("new_sort_order"), to + 1},
                                             {QStringLiteral("updated_at"), updated}}},
                                {QStringLiteral("affected_categories"), affected}},
              QStringLiteral("移动成功"));
}

Reply convertGroup(DevServer &server, LibraryStore &store, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const qint64 groupId = idValue(call.body, "cloud_id");
    const qint64 teamId = idValue(call.body, "team_id");
    if (!mayWrite(db, store, call, LibraryStore::Group, groupId, &refusal) && refusal.status == 404)
        return refusal;
    // Only a team's owner moves groups between the own personal library and
    // the own team.
    const teams::Membership m = teams::membershipOf(db, call.auth.user.id);
    if (!m.isOwner())
        return fail(call, 403, QStringLiteral("仅团队所有者可以转换分组范围"));
    if (teamId > 0 && teamId != m.teamId)
        return fail(call, 403, QStringLiteral("无权转换到该团队"));
    const qint64 currentTeam = store.column(LibraryStore::Group, groupId, "team_id").toLongLong();

    Writer counter(db, store);
    const QList<qint64> categories = counter.order(LibraryStore::Category, groupId);
    const qsizetype scriptCount = counter.scriptCount(categories);
    if (currentTeam == teamId) {
        // Already there: nothing changes.
        return ok(call, QJsonObject{{QStringLiteral("cloud_id"), groupId},
                                    {QStringLiteral("team_id"), teamValue(store.column(LibraryStore::Group, groupId, "team_id"))},
                                    {QStringLiteral("updated_at"), store.column(LibraryStore::Group, groupId, "updated_at").toString()},
                                    {QStringLiteral("categories_count"), categories.size()},
                                    {QStringLiteral("scripts_count"), scriptCount}},
                  QStringLiteral("转换成功"));
    }

    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    const QVariant team = scopeValue(teamId);
    const QStringList columns{QStringLiteral("team_id"), QStringLiteral("owner_user_id")};
    const QVariantList values{team, call.auth.user.id};
    const QString stamp = writer.set(LibraryStore::Group, groupId, columns, values);
    if (stamp.isEmpty())
        return fail(call, 500, writer.error());
    for (qint64 categoryId : writer.order(LibraryStore::Category, groupId)) {
        if (writer.set(LibraryStore::Category, categoryId, columns, values).isEmpty())
            return fail(call, 500, writer.error());
        for (qint64 scriptId : writer.order(LibraryStore::Script, categoryId)) {
            if (writer.set(LibraryStore::Script, scriptId, columns, values).isEmpty())
                return fail(call, 500, writer.error());
        }
    }
    if (!tx.commit())
        return commitFailed(call);
    return ok(call,
              QJsonObject{{QStringLiteral("cloud_id"), groupId},
                          {QStringLiteral("team_id"), teamValue(team)},
                          {QStringLiteral("updated_at"), stamp},
                          {QStringLiteral("categories_count"), categories.size()},
                          {QStringLiteral("scripts_count"), scriptCount}},
              QStringLiteral("转换成功"));
}

// ---------------------------------------------------------------------------
// Frequent phrases (always personal)

// A phrase as the write replies carry it: "cloud_id" instead of "id".
QJsonObject phraseData(const LibraryStore &store, qint64 id)
{
    QJsonObject data = writtenRecord(store, LibraryStore::Phrase, id);
    data.remove(QStringLiteral("id"));
    return data;
}

qint64 phraseByContent(QSqlDatabase &db, qint64 userId, const QString &content)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM lib_phrases WHERE user_id = ? AND content = ?"));
    q.addBindValue(userId);
    q.addBindValue(content);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

Reply savePhrase(DevServer &server, LibraryStore &store, RequestLedger &ledger, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonObject &b = call.body;
    const qint64 userId = call.auth.user.id;
    const qint64 cloudId = idValue(b, "cloud_id");
    const QString content = textOf(b, "content").trimmed();
    if (content.isEmpty())
        return fail(call, 400, QStringLiteral("短语不能为空"));
    if (content.size() > 40)
        return fail(call, 400, QStringLiteral("短语长度不能超过 40 个字符"));

    if (cloudId <= 0) {
        Reply earlier;
        if (ledger.repeat(call, QStringLiteral("phrase"), &earlier))
            return earlier;
        Transaction tx(db);
        if (!tx.isOpen())
            return noTransaction(call);
        // The content is unique per user.
        const qint64 existing = phraseByContent(db, userId, content);
        if (existing > 0)
            return fail(call, 409, QStringLiteral("该短语已存在"), QJsonObject{{QStringLiteral("cloud_id"), existing}});
        Writer writer(db, store);
        const int wanted = b.value(QStringLiteral("sort_order")).toInt(0);
        const int position = wanted >= 1 ? wanted : int(writer.order(LibraryStore::Phrase, userId).size()) + 1;
        QString error;
        const qint64 id = store.insertRecord(LibraryStore::Phrase,
                                             {QStringLiteral("user_id"), QStringLiteral("content"), QStringLiteral("sort_order")},
                                             {userId, content, position}, stampNow(), &error);
        if (id < 1)
            return fail(call, 500, error);
        return ledger.commit(tx, call, QStringLiteral("phrase"), phraseData(store, id));
    }

    if (!mayWrite(db, store, call, LibraryStore::Phrase, cloudId, &refusal))
        return refusal;
    const qint64 clash = phraseByContent(db, userId, content);
    if (clash > 0 && clash != cloudId)
        return fail(call, 409, QStringLiteral("该短语已存在"), QJsonObject{{QStringLiteral("cloud_id"), clash}});
    Transaction tx(db);
    Writer writer(db, store);
    if (!tx.isOpen() || writer.set(LibraryStore::Phrase, cloudId, {QStringLiteral("content")}, {content}).isEmpty()
        || !tx.commit())
        return fail(call, 500, writer.error());
    return ok(call, phraseData(store, cloudId));
}

Reply reorderPhrases(DevServer &server, LibraryStore &store, const Call &call)
{
    Reply refusal;
    QSqlDatabase &db = server.db();
    const QJsonArray orders = call.body.value(QStringLiteral("orders")).toArray();
    for (const QJsonValue &value : orders) {
        const qint64 id = idValue(value.toObject(), "cloud_id");
        if (!mayWrite(db, store, call, LibraryStore::Phrase, id, &refusal))
            return fail(call, 404, QStringLiteral("常用短语不存在"), QJsonObject{{QStringLiteral("cloud_id"), id}});
    }
    Transaction tx(db);
    if (!tx.isOpen())
        return noTransaction(call);
    Writer writer(db, store);
    QJsonArray applied;
    for (const QJsonValue &value : orders) {
        const QJsonObject entry = value.toObject();
        const qint64 id = idValue(entry, "cloud_id");
        const int sortOrder = entry.value(QStringLiteral("sort_order")).toInt();
        const QString stamp = writer.set(LibraryStore::Phrase, id, {QStringLiteral("sort_order")}, {sortOrder});
        if (stamp.isEmpty())
            return fail(call, 500, writer.error());
        applied.append(QJsonObject{{QStringLiteral("cloud_id"), id},
                                   {QStringLiteral("sort_order"), sortOrder},
                                   {QStringLiteral("updated_at"), stamp}});
    }
    if (!tx.commit())
        return commitFailed(call);
    return ok(call, QJsonObject{{QStringLiteral("orders"), applied}, {QStringLiteral("count"), applied.size()}},
              QStringLiteral("排序已保存"));
}

void setupSyncUpload(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);
    static RequestLedger *ledger = nullptr;
    if (!ledger)
        ledger = new RequestLedger(server.db());   // lives as long as the server process
    RequestLedger &requests = *ledger;

    // Every write starts from the caller's session and a JSON object body.
    using Write = std::function<Reply(const Call &)>;
    auto route = [&server](const QByteArray &method, const QString &path, Write write) {
        server.addRoute(method, path, [&server, write](const Request &request) {
            Call call;
            Reply refusal;
            if (!begin(server, request, &call, &refusal))
                return refusal;
            return write(call);
        });
    };
    // A write of the library; kind... are the handler's arguments after the
    // call (which rows it moves, which record type it deletes).
    auto write = [&route, &server, &store](const QByteArray &method, const QString &path, auto handler, auto... kind) {
        route(method, path,
              [&server, &store, handler, kind...](const Call &c) { return handler(server, store, c, kind...); });
    };
    // A create, answered once per "client_request_id" through the ledger.
    auto create = [&route, &server, &store, &requests](const QByteArray &method, const QString &path, auto handler) {
        route(method, path,
              [&server, &store, &requests, handler](const Call &c) { return handler(server, store, requests, c); });
    };
    create("POST", QStringLiteral("/api/v1/syncs/scripts"), saveScript);
    write("DELETE", QStringLiteral("/api/v1/syncs/scripts"), deleteScript);
    write("POST", QStringLiteral("/api/v1/scripts/move"), moveScripts, false);
    write("POST", QStringLiteral("/api/v1/scripts/move-bookmark-section"), moveScripts, true);
    write("POST", QStringLiteral("/api/v1/syncs/scripts/batch-colors"), batchColors);

    create("POST", QStringLiteral("/api/v1/categories"), saveCategory);
    write("DELETE", QStringLiteral("/api/v1/categories"), deleteRecord, LibraryStore::Category);
    write("POST", QStringLiteral("/api/v1/categories/move"), moveCategory);

    create("POST", QStringLiteral("/api/v1/category-groups"), saveGroup);
    write("DELETE", QStringLiteral("/api/v1/category-groups"), deleteRecord, LibraryStore::Group);
    write("POST", QStringLiteral("/api/v1/category-groups/convert"), convertGroup);

    create("POST", QStringLiteral("/api/v1/syncs/frequent-phrases"), savePhrase);
    write("POST", QStringLiteral("/api/v1/syncs/frequent-phrases/reorder"), reorderPhrases);
    write("DELETE", QStringLiteral("/api/v1/syncs/frequent-phrases"), deleteRecord, LibraryStore::Phrase);
}

} // namespace

DEVSERVER_MODULE("sync-upload", setupSyncUpload);

} // namespace devserver
