// The cloud copy of a category: POST /api/v1/categories/copy duplicates a
// category with all its scripts into the source's group and scope and
// answers with the new records, so the client can write exactly what the
// cloud holds.
//
// The source must be visible to the caller ("分类不存在" otherwise) and its
// scope writable (the team rules' own refusal). The copy is appended to the
// group, keeps the source's colour, and every script is copied with its own
// fields and sort order and the copy's team id; image names are shared.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "Teams.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {
namespace {

using Type = LibraryStore::Type;

Reply withUser(Reply reply, qint64 userId)
{
    reply.userId = userId;
    return reply;
}

// Business refusals as HTTP 200 with the failing code, "not found" and
// server faults as HTTP errors (the reply conventions of the library writes).
Reply refuse(qint64 userId, int status, const QString &msg)
{
    return withUser(status == 400 || status == 403 ? Reply::envelope(200, status, msg)
                                                   : Reply::error(status, msg),
                    userId);
}

QList<qint64> scriptIdsOf(QSqlDatabase &db, qint64 categoryId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM lib_scripts WHERE category_id = ? ORDER BY sort_order, id"));
    q.addBindValue(categoryId);
    return LibraryStore::ids(q);
}

Reply copyCategory(DevServer &server, LibraryStore &store, const Request &request)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    const qint64 userId = auth.user.id;
    if (!request.isJsonObject())
        return refuse(userId, 400, QStringLiteral("请求格式错误"));
    const QJsonObject body = request.json();
    QSqlDatabase &db = server.db();

    const qint64 sourceId = body.value(QStringLiteral("cloud_id")).toVariant().toLongLong();
    qint64 owner = 0;
    QVariant team;
    const bool exists = sourceId > 0 && store.scopeOf(LibraryStore::Category, sourceId, &owner, &team);
    const qint64 teamId = team.isNull() ? 0 : team.toLongLong();
    const bool visible = exists
                         && (team.isNull() ? owner == userId && teams::canSee(db, userId, 0)
                                           : teams::canSee(db, userId, teamId));
    if (!visible)
        return refuse(userId, 404, QStringLiteral("分类不存在"));
    const teams::Refusal rights = teams::writeRefusal(db, userId, teamId, QStringLiteral("分类"));
    if (!rights.ok())
        return refuse(userId, rights.code == 404 ? 404 : rights.code, rights.msg);

    const QString name = body.value(QStringLiteral("new_category_name")).toString().trimmed();
    if (name.isEmpty())
        return refuse(userId, 400, QStringLiteral("分类名称不能为空"));
    if (name.size() > 100)
        return refuse(userId, 400, QStringLiteral("分类名称过长"));

    const qint64 groupId = store.column(LibraryStore::Category, sourceId, "group_id").toLongLong();
    const QString stamp = LibraryStore::timestamp(AccountRules::instance().now());
    if (!db.transaction())
        return refuse(userId, 500, QStringLiteral("无法开始事务"));
    auto abandon = [&](const QString &error) {
        db.rollback();
        return refuse(userId, 500, error);
    };

    QSqlQuery last(db);
    last.prepare(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM lib_categories WHERE group_id = ?"));
    last.addBindValue(groupId);
    const int position = last.exec() && last.next() ? last.value(0).toInt() + 1 : 1;

    QString error;
    const QVariant teamColumn = team.isNull() ? QVariant(QMetaType::fromType<qint64>()) : QVariant(teamId);
    const qint64 copyId = store.insertRecord(
        LibraryStore::Category,
        {QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("group_id"), QStringLiteral("name"),
         QStringLiteral("color"), QStringLiteral("sort_order")},
        {owner, teamColumn, groupId, name, store.column(LibraryStore::Category, sourceId, "color").toString(), position},
        stamp, &error);
    if (copyId < 1)
        return abandon(error);

    static const char *const kCopied[] = {"title",     "plain_content", "json_data",  "image_files",
                                          "color",     "text_color",    "sort_order", "item_type",
                                          "hotkey",    "match_keywords", "attachment_file"};
    QList<qint64> newScripts;
    for (qint64 scriptId : scriptIdsOf(db, sourceId)) {
        QStringList columns{QStringLiteral("owner_user_id"), QStringLiteral("team_id"), QStringLiteral("category_id")};
        QVariantList values{owner, teamColumn, copyId};
        for (const char *column : kCopied) {
            columns << QLatin1String(column);
            values << store.column(LibraryStore::Script, scriptId, column);
        }
        const qint64 id = store.insertRecord(LibraryStore::Script, columns, values, stamp, &error);
        if (id < 1)
            return abandon(error);
        newScripts << id;
    }
    if (!db.commit())
        return abandon(QStringLiteral("提交事务失败"));

    QJsonObject category = store.record(LibraryStore::Category, copyId);
    category.insert(QStringLiteral("id"), copyId);
    QJsonArray scripts;
    for (qint64 id : newScripts) {
        QJsonObject script = store.record(LibraryStore::Script, id);
        script.insert(QStringLiteral("id"), id);
        script.insert(QStringLiteral("category_id"), copyId);
        scripts.append(script);
    }
    return withUser(Reply::ok(QJsonObject{{QStringLiteral("new_category"), category},
                                          {QStringLiteral("new_scripts"), scripts},
                                          {QStringLiteral("count"), scripts.size()}},
                              QStringLiteral("复制成功")),
                    userId);
}

void setupCategoryCopy(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);
    server.addRoute("POST", QStringLiteral("/api/v1/categories/copy"),
                    [&server, &store](const Request &request) { return copyCategory(server, store, request); });
}

} // namespace

DEVSERVER_MODULE("category-copy", setupCategoryCopy);

} // namespace devserver
