// The batch order of a category's scripts: POST /api/v1/syncs/scripts/batch-sort
// with {"category_id": cloud id, "scripts": [{"cloud_id", "sort_order"}],
// "device_id"}.
//
// The category must be one the caller may write (own personal categories,
// team categories only for the team's owner); every listed script must be a
// script of that category with a sort order of 1 or more. The whole list is
// applied in one transaction or not at all. Success answers code 200 with
// the scripts whose order changed.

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

Reply refused(qint64 userId, int status, int code, const QString &msg)
{
    Reply reply = status == 200 ? Reply::envelope(200, code, msg) : Reply::error(status, msg);
    reply.userId = userId;
    return reply;
}

Reply batchSort(DevServer &server, LibraryStore &store, const Request &request)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    const qint64 userId = auth.user.id;
    if (!request.isJsonObject())
        return refused(userId, 200, 400, QStringLiteral("请求格式错误"));
    const QJsonObject body = request.json();
    const qint64 categoryId = body.value(QStringLiteral("category_id")).toVariant().toLongLong();
    const QJsonValue list = body.value(QStringLiteral("scripts"));
    if (categoryId < 1 || !list.isArray())
        return refused(userId, 200, 400, QStringLiteral("参数错误"));

    QSqlDatabase &db = server.db();
    qint64 owner = 0;
    QVariant team;
    const Viewer viewer = store.viewer(userId);
    if (!store.scopeOf(LibraryStore::Category, categoryId, &owner, &team)
        || !store.isVisible(viewer, LibraryStore::Category, categoryId))
        return refused(userId, 404, 404, QStringLiteral("分类不存在"));
    const teams::Refusal refusal =
        teams::writeRefusal(db, userId, team.isNull() ? 0 : team.toLongLong(), QStringLiteral("话术"));
    if (!refusal.ok())
        return refusal.code == 404 ? refused(userId, 404, 404, refusal.msg)
                                   : refused(userId, 200, refusal.code, refusal.msg);

    // Every entry is checked before anything is written.
    QList<QPair<qint64, int>> orders;
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject entry = value.toObject();
        const qint64 cloudId = entry.value(QStringLiteral("cloud_id")).toVariant().toLongLong();
        const int sortOrder = entry.value(QStringLiteral("sort_order")).toInt(-1);
        if (cloudId < 1 || sortOrder < 1)
            return refused(userId, 200, 400, QStringLiteral("排序数据无效"));
        if (store.column(LibraryStore::Script, cloudId, "category_id").toLongLong() != categoryId)
            return refused(userId, 200, 400, QStringLiteral("话术不属于该分类"));
        orders.append({cloudId, sortOrder});
    }

    if (!db.transaction())
        return refused(userId, 500, 500, QStringLiteral("无法开始事务"));
    QJsonArray affected;
    for (const auto &order : std::as_const(orders)) {
        if (store.column(LibraryStore::Script, order.first, "sort_order").toInt() == order.second)
            continue;
        QString error;
        const QString stamp = store.setColumns(LibraryStore::Script, order.first, {QStringLiteral("sort_order")},
                                               {order.second}, &error);
        if (stamp.isEmpty()) {
            db.rollback();
            return refused(userId, 500, 500, error);
        }
        affected.append(QJsonObject{{QStringLiteral("cloud_id"), order.first},
                                    {QStringLiteral("sort_order"), order.second},
                                    {QStringLiteral("updated_at"), stamp}});
    }
    if (!db.commit()) {
        db.rollback();
        return refused(userId, 500, 500, QStringLiteral("提交事务失败"));
    }
    Reply reply = Reply::envelope(200, 200, QStringLiteral("排序已更新"),
                                  QJsonObject{{QStringLiteral("category_id"), categoryId},
                                              {QStringLiteral("operation"), QStringLiteral("batch_sort")},
                                              {QStringLiteral("count"), affected.size()},
                                              {QStringLiteral("affected_scripts"), affected}});
    reply.userId = userId;
    return reply;
}

void setupScriptSort(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/scripts/batch-sort"),
                    [&server, &store](const Request &request) { return batchSort(server, store, request); });
}

} // namespace

DEVSERVER_MODULE("script-sort", setupScriptSort);

} // namespace devserver
