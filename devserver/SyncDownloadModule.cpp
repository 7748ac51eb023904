// Library download and synchronisation: the lists of a full download, the
// change set of a device, its confirmation and the phrase list. Test mode
// adds routes to seed and change a user's library directly and to read the
// server's view of it.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace devserver {
namespace {

// The caller's session, or the refusal to send.
bool authenticate(DevServer &server, const Request &request, AuthResult *auth, Reply *refusal)
{
    *auth = server.accounts().authenticate(request);
    if (auth->ok())
        return true;
    *refusal = Accounts::refusal(*auth);
    return false;
}

Reply okFor(const AuthResult &auth, const QJsonObject &data, const QString &msg = QStringLiteral("ok"))
{
    Reply reply = Reply::ok(data, msg);
    reply.userId = auth.user.id;
    return reply;
}

Reply listReply(const AuthResult &auth, const QJsonArray &items)
{
    return okFor(auth, QJsonObject{{QStringLiteral("data"), items}, {QStringLiteral("count"), items.size()}});
}

User userOf(DevServer &server, const QJsonObject &o)
{
    if (o.contains(QStringLiteral("user_id")))
        return server.accounts().userById(o.value(QStringLiteral("user_id")).toVariant().toLongLong());
    return server.accounts().findUser(o.value(QStringLiteral("username")).toString());
}

void setupSyncDownload(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);

    // E24: every group the caller sees; a full download begins here.
    server.addRoute("GET", QStringLiteral("/api/v1/category-groups"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        const Viewer viewer = store.viewer(auth.user.id);
        store.openFullSnapshot(viewer, LibraryStore::deviceKey(request, auth));
        return listReply(auth, store.listGroups(viewer));
    });

    // E25: every category, with "count" always present.
    server.addRoute("GET", QStringLiteral("/api/v1/categories"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        const Viewer viewer = store.viewer(auth.user.id);
        store.openFullSnapshot(viewer, LibraryStore::deviceKey(request, auth));
        return listReply(auth, store.listCategories(viewer));
    });

    // E26: all scripts, or those of one category (which leaves sync state alone).
    server.addRoute("GET", QStringLiteral("/api/v1/scripts"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        const Viewer viewer = store.viewer(auth.user.id);
        if (request.query.hasQueryItem(QStringLiteral("category_id"))) {
            bool ok = false;
            const qint64 categoryId = request.query.queryItemValue(QStringLiteral("category_id")).toLongLong(&ok);
            // An id the caller cannot see is answered like one that does not exist.
            if (!ok || categoryId < 1 || !store.isVisible(viewer, LibraryStore::Category, categoryId))
                return Reply::error(404, QStringLiteral("分类不存在"));
            const QJsonArray scripts = store.listScripts(viewer, categoryId);
            return okFor(auth, QJsonObject{{QStringLiteral("category_id"), categoryId},
                                           {QStringLiteral("data"), scripts},
                                           {QStringLiteral("count"), scripts.size()}});
        }
        store.openFullSnapshot(viewer, LibraryStore::deviceKey(request, auth));
        return listReply(auth, store.listScripts(viewer));
    });

    // E27: what changed since this device's last confirmation.
    server.addRoute("GET", QStringLiteral("/api/v1/syncs/incremental"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        QString error;
        const QJsonObject changes =
            store.changeSet(store.viewer(auth.user.id), LibraryStore::deviceKey(request, auth), &error);
        if (!error.isEmpty())
            return Reply::error(500, error);
        return okFor(auth, changes);
    });

    // E28: the device holds what it was last sent. One reply serves both
    // readers: code 200 with a message, and "sync_confirmed".
    server.addRoute("POST", QStringLiteral("/api/v1/sync/complete"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        QString error;
        const int records = store.confirm(auth.user.id, LibraryStore::deviceKey(request, auth), &error);
        if (records < 0)
            return Reply::error(500, error);
        return okFor(auth,
                     QJsonObject{{QStringLiteral("sync_confirmed"), true},
                                 {QStringLiteral("confirmed_at"), LibraryStore::timestamp(AccountRules::instance().now())},
                                 {QStringLiteral("records"), records}},
                     QStringLiteral("同步完成"));
    });

    // E29: the caller's phrases.
    server.addRoute("GET", QStringLiteral("/api/v1/syncs/frequent-phrases/list"), [&server, &store](const Request &request) {
        AuthResult auth;
        Reply refusal;
        if (!authenticate(server, request, &auth, &refusal))
            return refusal;
        const QJsonArray phrases = store.listPhrases(auth.user.id);
        return okFor(auth, QJsonObject{{QStringLiteral("data"), phrases},
                                       {QStringLiteral("count"), phrases.size()},
                                       {QStringLiteral("sync_time"), LibraryStore::timestamp(AccountRules::instance().now())}});
    });

    // Test mode: fill a library quickly. {"username" | "user_id", "groups",
    // "categories_per_group", "scripts_per_category", "phrases", "team_id"}.
    server.addTestRoute("POST", QStringLiteral("/__test/library/seed"), [&server, &store](const Request &request) {
        const QJsonObject o = request.json();
        const User user = userOf(server, o);
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such user"));
        LibraryStore::SeedCounts counts;
        counts.groups = o.value(QStringLiteral("groups")).toInt(1);
        counts.categoriesPerGroup = o.value(QStringLiteral("categories_per_group")).toInt(1);
        counts.scriptsPerCategory = o.value(QStringLiteral("scripts_per_category")).toInt(0);
        counts.phrases = o.value(QStringLiteral("phrases")).toInt(0);
        counts.teamId = o.value(QStringLiteral("team_id")).toVariant().toLongLong();
        QString error;
        const QJsonObject result = store.seed(user.id, counts, &error);
        if (!error.isEmpty())
            return Reply::error(500, error);
        return Reply::ok(result);
    });

    // Test mode: many script changes at once (benchmarks). {"username" |
    // "user_id", "updates", "deletes", "creates"}.
    server.addTestRoute("POST", QStringLiteral("/__test/library/churn"), [&server, &store](const Request &request) {
        const QJsonObject o = request.json();
        const User user = userOf(server, o);
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such user"));
        QString error;
        const QJsonObject result = store.churn(user.id, o.value(QStringLiteral("updates")).toInt(),
                                               o.value(QStringLiteral("deletes")).toInt(),
                                               o.value(QStringLiteral("creates")).toInt(), &error);
        if (!error.isEmpty())
            return Reply::error(500, error);
        return Reply::ok(result);
    });

    // Test mode: change a library as another device would. {"username" |
    // "user_id", "ops": [{"op": "create" | "update" | "delete", "type":
    // "category_group" | "category" | "script" | "frequent_phrase", "id",
    // "team_id", "fields": {...}}]}; answers the ids of created records.
    server.addTestRoute("POST", QStringLiteral("/__test/library/records"), [&server, &store](const Request &request) {
        const QJsonObject o = request.json();
        const User user = userOf(server, o);
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such user"));
        QJsonArray ids;
        for (const QJsonValue &value : o.value(QStringLiteral("ops")).toArray()) {
            const QJsonObject op = value.toObject();
            LibraryStore::Type type;
            if (!LibraryStore::typeFromName(op.value(QStringLiteral("type")).toString(), &type))
                return Reply::error(400, QStringLiteral("unknown type"));
            const QString kind = op.value(QStringLiteral("op")).toString();
            const qint64 id = op.value(QStringLiteral("id")).toVariant().toLongLong();
            QString error;
            if (kind == QLatin1String("create")) {
                const qint64 created = store.create(type, user.id, op.value(QStringLiteral("team_id")).toVariant().toLongLong(),
                                                    op.value(QStringLiteral("fields")).toObject(), &error);
                if (created < 1)
                    return Reply::error(400, error);
                ids.append(created);
            } else if (kind == QLatin1String("update")) {
                if (!store.update(type, id, op.value(QStringLiteral("fields")).toObject(), &error))
                    return Reply::error(400, error);
                ids.append(id);
            } else if (kind == QLatin1String("delete")) {
                if (!store.remove(type, id, &error))
                    return Reply::error(400, error);
                ids.append(id);
            } else {
                return Reply::error(400, QStringLiteral("unknown op"));
            }
        }
        return Reply::ok(QJsonObject{{QStringLiteral("ids"), ids}});
    });

    // Test mode: the server's view of a user's library and of a device's sync state.
    server.addTestRoute("GET", QStringLiteral("/__test/library"), [&server, &store](const Request &request) {
        const User user = server.accounts().findUser(request.query.queryItemValue(QStringLiteral("username")));
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such user"));
        const Viewer viewer = store.viewer(user.id);
        QJsonObject data{{QStringLiteral("category_groups"), store.listGroups(viewer)},
                         {QStringLiteral("categories"), store.listCategories(viewer)},
                         {QStringLiteral("scripts"), store.listScripts(viewer)},
                         {QStringLiteral("frequent_phrases"), store.listPhrases(user.id)}};
        const QString device = request.query.queryItemValue(QStringLiteral("device_id"));
        if (!device.isEmpty())
            data.insert(QStringLiteral("sync_state"), store.syncState(user.id, device));
        return Reply::ok(data);
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("sync-download", devserver::setupSyncDownload);
