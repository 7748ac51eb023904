// Batch re-sort of categories: POST /api/v1/syncs/categories/batch-sort with
// {"categories": [{"cloud_id", "sort_order"}, ...], "device_id"}.
//
// Every named category must be one the caller may change (own personal
// categories; team categories only for the team's owner); one that is not
// refuses the whole request. The new orders are written in one transaction;
// the reply lists the categories whose stored order changed, with their new
// "updated_at", so the client writes exactly those.

#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>

namespace devserver {
namespace {

// A business refusal: HTTP 200 with the failing code, as the writers answer.
Reply refuse(int code, const QString &msg)
{
    return Reply::envelope(200, code, msg);
}

Reply batchSortCategories(DevServer &server, const Request &request, const User &user)
{
    LibraryStore &store = LibraryStore::forServer(server);
    QSqlDatabase &db = server.db();
    const QJsonValue list = request.json().value(QStringLiteral("categories"));
    if (!list.isArray() || list.toArray().isEmpty())
        return refuse(400, QStringLiteral("分类列表不能为空"));

    struct Entry {
        qint64 cloudId;
        int sortOrder;
    };
    QList<Entry> entries;
    QSet<qint64> seen;
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject o = value.toObject();
        const qint64 cloudId = o.value(QStringLiteral("cloud_id")).toVariant().toLongLong();
        const int sortOrder = o.value(QStringLiteral("sort_order")).toInt();
        if (cloudId < 1 || sortOrder < 1 || seen.contains(cloudId))
            return refuse(400, QStringLiteral("分类排序数据无效"));
        seen.insert(cloudId);
        entries.append({cloudId, sortOrder});
    }

    for (const Entry &e : std::as_const(entries)) {
        qint64 owner = 0;
        QVariant team;
        bool visible = false;
        qint64 teamId = 0;
        if (store.scopeOf(LibraryStore::Category, e.cloudId, &owner, &team)) {
            teamId = team.isNull() ? 0 : team.toLongLong();
            visible = team.isNull() ? owner == user.id && teams::canSee(db, user.id, 0)
                                    : teams::canSee(db, user.id, teamId);
        }
        if (!visible)
            return Reply::error(404, QStringLiteral("分类不存在"));
        const teams::Refusal r = teams::writeRefusal(db, user.id, teamId, QStringLiteral("分类"));
        if (!r.ok())
            return r.code == 404 ? Reply::error(404, r.msg) : refuse(r.code, r.msg);
    }

    if (!db.transaction())
        return Reply::error(500, QStringLiteral("无法开始事务"));
    QJsonArray affected;
    for (const Entry &e : std::as_const(entries)) {
        if (store.column(LibraryStore::Category, e.cloudId, "sort_order").toInt() == e.sortOrder)
            continue;
        QString error;
        const QString stamp = store.setColumns(LibraryStore::Category, e.cloudId, {QStringLiteral("sort_order")},
                                               {e.sortOrder}, &error);
        if (stamp.isEmpty()) {
            db.rollback();
            return Reply::error(500, error);
        }
        affected.append(QJsonObject{{QStringLiteral("cloud_id"), e.cloudId},
                                    {QStringLiteral("sort_order"), e.sortOrder},
                                    {QStringLiteral("updated_at"), stamp}});
    }
    if (!db.commit()) {
        db.rollback();
        return Reply::error(500, QStringLiteral("提交事务失败"));
    }
    return Reply::ok(QJsonObject{{QStringLiteral("affected_categories"), affected},
                                 {QStringLiteral("count"), affected.size()},
                                 {QStringLiteral("operation"), QStringLiteral("batch_sort")}},
                     QStringLiteral("排序成功"));
}

void setupCategorySort(DevServer &server)
{
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/categories/batch-sort"), [&server](const Request &request) {
        return withJsonSession(server, request,
                               [&](const User &user) { return batchSortCategories(server, request, user); });
    });
}

} // namespace

DEVSERVER_MODULE("category-sort", setupCategorySort);

} // namespace devserver
