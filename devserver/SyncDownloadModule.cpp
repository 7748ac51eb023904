// Library download and synchronisation: the lists of a full download, the
// change set of a device, its confirmation and the phrase list. Test mode
// adds routes to seed and change a user's library directly and to read the
// server's view of it.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "RouteHelpers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace devserver {
namespace {

using Read = std::function<Reply(const Request &, const AuthResult &)>;

// A route for the caller of the request's session. Only the answers built
// with okFor name the caller in the request log.
void addRead(DevServer &server, const QByteArray &method, const QString &path, Read read)
{
    server.addRoute(method, path, [&server, read](const Request &request) {
        const AuthResult auth = server.accounts().authenticate(request);
        if (!auth.ok())
            return Accounts::refusal(auth);
        return read(request, auth);
    });
}

Reply okFor(const AuthResult &auth, const QJsonObject &data, const QString &msg = QStringLiteral("ok"))
{
    return withUser(Reply::ok(data, msg), auth.user.id);
}

// One list of a full download, which begins (or continues) the device's
// full snapshot.
Reply fullList(LibraryStore &store, const Request &request, const AuthResult &auth,
               const std::function<QJsonArray(const Viewer &)> &list)
{
    const Viewer viewer = store.viewer(auth.user.id);
    store.openFullSnapshot(viewer, LibraryStore::deviceKey(request, auth));
    const QJsonArray items = list(viewer);
    return okFor(auth, QJsonObject{{QStringLiteral("data"), items}, {QStringLiteral("count"), items.size()}});
}

using TestWrite = std::function<Reply(const User &, const QJsonObject &)>;

// A test route that changes the library of the user the body names
// ("user_id" or "username").
void addTestWrite(DevServer &server, const QString &path, TestWrite write)
{
    server.addTestRoute("POST", path, [&server, write](const Request &request) {
        const QJsonObject o = request.json();
        const User user = o.contains(QStringLiteral("user_id"))
                              ? server.accounts().userById(o.value(QStringLiteral("user_id")).toVariant().toLongLong())
                              : server.accounts().findUser(o.value(QStringLiteral("username")).toString());
        if (!user.isValid())
            return Reply::error(404, QStringLiteral("no such user"));
        return write(user, o);
    });
}

void setupSyncDownload(DevServer &server)
{
    LibraryStore &store = LibraryStore::forServer(server);

    // E24: every group the caller sees; a full download begins here.
    addRead(server, "GET", QStringLiteral("/api/v1/category-groups"), [&store](const Request &request, const AuthResult &auth) {
        return fullList(store, request, auth, [&store](const Viewer &v) { return store.listGroups(v); });
    });

    // E25: every category, with "count" always present.
    addRead(server, "GET", QStringLiteral("/api/v1/categories"), [&store](const Request &request, const AuthResult &auth) {
        return fullList(store, request, auth, [&store](const Viewer &v) { return store.listCategories(v); });
    });

    // E26: all scripts, or those of one category (which leaves sync state alone).
    addRead(server, "GET", QStringLiteral("/api/v1/scripts"), [&store](const Request &request, const AuthResult &auth) {
        if (request.query.hasQueryItem(QStringLiteral("category_id"))) {
            const Viewer viewer = store.viewer(auth.user.id);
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
        return fullList(store, request, auth, [&store](const Viewer &v) { return store.listScripts(v); });
    });

    // E27: what changed since this device's last confirmation.
    addRead(server, "GET", QStringLiteral("/api/v1/syncs/incremental"), [&store](const Request &request, const AuthResult &auth) {
        QString error;
        const QJsonObject changes =
            store.changeSet(store.viewer(auth.user.id), LibraryStore::deviceKey(request, auth), &error);
        if (!error.isEmpty())
            return Reply::error(500, error);
        return okFor(auth, changes);
    });

    // E28: the device holds what it was last sent. One reply serves both
    // readers: code 200 with a message, and "sync_confirmed".
    addRead(server, "POST", QStringLiteral("/api/v1/sync/complete"), [&store](const Request &request, const AuthResult &auth) {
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
    addRead(server, "GET", QStringLiteral("/api/v1/syncs/frequent-phrases/list"), [&store](const Request &, const AuthResult &auth) {
        const QJsonArray phrases = store.listPhrases(auth.user.id);
        return okFor(auth, QJsonObject{{QStringLiteral("data"), phrases},
                                       {QStringLiteral("count"), phrases.size()},
                                       {QStringLiteral("sync_time"), LibraryStore::timestamp(AccountRules::instance().now())}});
    });

    // Test mode: fill a library quickly. {"username" | "user_id", "groups",
    // "categories_per_group", "scripts_per_category", "phrases", "team_id"}.
    addTestWrite(server, QStringLiteral("/__test/library/seed"), [&store](const User &user, const QJsonObject &o) {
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
    addTestWrite(server, QStringLiteral("/__test/library/churn"), [&store](const User &user, const QJsonObject &o) {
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
    addTestWrite(server, QStringLiteral("/__test/library/records"), [&store](const User &user, const QJsonObject &o) {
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
