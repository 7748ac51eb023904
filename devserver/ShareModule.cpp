// Share codes: a user shares categories with another user through a six-digit
// code. Creating a code checks that every category is the caller's to share;
// a look-up shows what a code holds; an import copies the shared categories
// with their scripts and pictures into the receiver's personal default group.
//
// Six digits are easy to try in bulk, so codes expire (three days), serve one
// successful import, and failed look-ups and imports are limited per user.
// Every statement binds its values; an import is one transaction.

#include "AccountRules.h"
#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "RouteHelpers.h"
#include "Teams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {
namespace {

constexpr qint64 kShareTtlSec = 3 * 24 * 3600;
constexpr int kMaxCategories = 100;
constexpr int kCreatesPerHour = 20;
constexpr int kFailedLookupLimit = 10;
constexpr qint64 kFailedLookupWindowSec = 10 * 60;

const QString kDefaultGroup = QStringLiteral("默认分组");

qint64 now()
{
    return AccountRules::instance().now();
}

bool isShareCode(const QString &code)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
    return pattern.match(code).hasMatch();
}

QString maskLogin(const QString &login)
{
    const int at = login.indexOf(QLatin1Char('@'));
    if (at > 0)
        return login.left(1) + QStringLiteral("***") + login.mid(at);
    if (login.size() >= 7 && login.front().isDigit())
        return login.left(3) + QStringLiteral("****") + login.right(4);
    return login;
}

// Picture names in a script: the "|"-joined list and the image items of its
// content. Only names of the digest form are taken.
QStringList imagesOf(const QJsonObject &script)
{
    QSet<QString> names;
    for (const QString &n : script.value(QStringLiteral("image_files")).toString().split(QLatin1Char('|')))
        names.insert(n.trimmed().toLower());
    const QJsonDocument items = QJsonDocument::fromJson(script.value(QStringLiteral("json_data")).toString().toUtf8());
    for (const QJsonValue &item : items.array()) {
        const QJsonObject o = item.toObject();
        if (o.value(QStringLiteral("type")).toInt() == 2)
            names.insert(o.value(QStringLiteral("value")).toString().toLower());
    }
    QStringList out;
    for (const QString &n : names) {
        if (isImageFileName(n))
            out.append(n);
    }
    return out;
}

class ShareApi {
public:
    explicit ShareApi(DevServer &server)
        : m_server(server)
        , m_store(LibraryStore::forServer(server))
    {
        QSqlQuery(db()).exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS shares (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL,"
            " creator_user_id INTEGER NOT NULL, category_ids TEXT NOT NULL, created_at INTEGER NOT NULL,"
            " expires_at INTEGER NOT NULL, used_by INTEGER, used_at INTEGER)"));
        QSqlQuery(db()).exec(QStringLiteral("CREATE INDEX IF NOT EXISTS shares_code ON shares(code)"));
    }

    QSqlDatabase db() { return m_server.db(); }

    Reply create(const User &caller, const QJsonObject &body)
    {
        if (teams::isTeamOnlyMember(db(), caller.id))
            return refuse(403, QStringLiteral("您当前处于团队同步模式，无法分享团队内容"));
        const QJsonValue idsValue = body.value(QStringLiteral("category_ids"));
        if (!idsValue.isArray())
            return refuse(400, QStringLiteral("参数类型错误：category_ids"));
        const QJsonArray ids = idsValue.toArray();
        if (ids.isEmpty())
            return refuse(400, QStringLiteral("请选择要分享的分类"));
        if (ids.size() > kMaxCategories)
            return refuse(400, QStringLiteral("单次最多只能分享100个分类"));

        const Viewer viewer = m_store.viewer(caller.id);
        QJsonArray chosen;
        QJsonArray described;
        QSet<qint64> seen;
        for (const QJsonValue &v : ids) {
            const qint64 id = v.isDouble() ? qint64(v.toDouble()) : 0;
            // A category the caller cannot see reads like one that does not exist.
            if (id < 1 || double(id) != v.toDouble() || !m_store.isVisible(viewer, LibraryStore::Category, id))
                return refuse(404, QStringLiteral("分类不存在或无权分享"));
            const QJsonObject category = m_store.record(LibraryStore::Category, id);
            if (!category.value(QStringLiteral("team_id")).isNull() && !viewer.teamOwner)
                return refuse(403, QStringLiteral("团队成员无权分享团队内容"));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            chosen.append(id);
            described.append(QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("name"), category.value(QStringLiteral("name"))},
                                         {QStringLiteral("script_count"), scriptCount(id)}});
        }

        const qint64 t = now();
        QSqlQuery recent(db());
        recent.prepare(QStringLiteral("SELECT COUNT(*) FROM shares WHERE creator_user_id = ? AND created_at > ?"));
        recent.addBindValue(caller.id);
        recent.addBindValue(t - 3600);
        if (recent.exec() && recent.next() && recent.value(0).toInt() >= kCreatesPerHour)
            return refuse(429, QStringLiteral("分享过于频繁，请稍后再试"));

        const QString code = newCode(t);
        QSqlQuery insert(db());
        insert.prepare(QStringLiteral("INSERT INTO shares (code, creator_user_id, category_ids, created_at, expires_at)"
                                      " VALUES (?, ?, ?, ?, ?)"));
        insert.addBindValue(code);
        insert.addBindValue(caller.id);
        insert.addBindValue(QString::fromUtf8(QJsonDocument(chosen).toJson(QJsonDocument::Compact)));
        insert.addBindValue(t);
        insert.addBindValue(t + kShareTtlSec);
        if (!insert.exec())
            return Reply::error(500, QStringLiteral("分享码生成失败"));
        return Reply::ok(QJsonObject{{QStringLiteral("share_code"), code},
                                     {QStringLiteral("shared_categories"), described},
                                     {QStringLiteral("shared_categories_count"), described.size()},
                                     {QStringLiteral("expires_at"), LibraryStore::timestamp(t + kShareTtlSec)}},
                         QStringLiteral("分享码已生成"));
    }

    Reply lookup(const User &caller, const QJsonObject &body)
    {
        Share share;
        if (Reply refusal; !findUsable(caller, body, &share, &refusal))
            return refusal;
        QJsonArray categories;
        for (const QJsonObject &c : share.categories)
            categories.append(QJsonObject{{QStringLiteral("name"), c.value(QStringLiteral("name"))},
                                          {QStringLiteral("script_count"), scriptCount(c.value(QStringLiteral("id")).toInteger())}});
        const User creator = m_server.accounts().userById(share.creatorId);
        const QString shown = creator.nickname.isEmpty() ? maskLogin(creator.username) : creator.nickname;
        return Reply::ok(QJsonObject{{QStringLiteral("share_code"), share.code},
                                     {QStringLiteral("categories"), categories},
                                     {QStringLiteral("creator_username"), shown},
                                     {QStringLiteral("expires_at"), LibraryStore::timestamp(share.expiresAt)},
                                     {QStringLiteral("total_count"), categories.size()}},
                         QStringLiteral("ok"));
    }

    Reply import(const User &caller, const QJsonObject &body)
    {
        if (teams::isTeamOnlyMember(db(), caller.id))
            return refuse(403, QStringLiteral("您当前处于团队同步模式，无法导入分享"));
        if (body.value(QStringLiteral("device_id")).toString().trimmed().isEmpty())
            return refuse(400, QStringLiteral("设备ID不能为空"));
        Share share;
        if (Reply refusal; !findUsable(caller, body, &share, &refusal))
            return refusal;

        QSqlDatabase database = db();
        if (!database.transaction())
            return Reply::error(500, QStringLiteral("导入分享数据失败"));
        QString error;
        QJsonArray imported;
        int scripts = 0;
        const bool ok = copyShare(caller, share, &imported, &scripts, &error);
        // The code serves one import: the first import to mark it wins.
        QSqlQuery use(database);
        use.prepare(QStringLiteral("UPDATE shares SET used_by = ?, used_at = ? WHERE id = ? AND used_by IS NULL"));
        use.addBindValue(caller.id);
        use.addBindValue(now());
        use.addBindValue(share.id);
        if (!ok || !use.exec() || use.numRowsAffected() != 1 || !database.commit()) {
            database.rollback();
            if (ok && use.numRowsAffected() == 0)
                return refuse(410, QStringLiteral("分享码已被使用"));
            qWarning("ShareModule - import failed: %s", qPrintable(error));
            return Reply::error(500, QStringLiteral("导入分享数据失败"));
        }
        return Reply::ok(QJsonObject{{QStringLiteral("import_results"),
                                      QJsonObject{{QStringLiteral("imported_categories"), imported},
                                                  {QStringLiteral("share_code"), share.code},
                                                  {QStringLiteral("imported_scripts_count"), scripts}}}},
                         QStringLiteral("导入成功"));
    }

    Reply expire(const Request &request)
    {
        QSqlQuery update(db());
        update.prepare(QStringLiteral("UPDATE shares SET expires_at = ? WHERE code = ?"));
        update.addBindValue(now() - 1);
        update.addBindValue(request.json().value(QStringLiteral("code")).toString());
        return update.exec() && update.numRowsAffected() > 0 ? Reply::ok() : Reply::error(404, QStringLiteral("no such code"));
    }

private:
    struct Share {
        qint64 id = 0;
        QString code;
        qint64 creatorId = 0;
        qint64 expiresAt = 0;
        QList<QJsonObject> categories;   // those that still exist, in the order shared
    };

    int scriptCount(qint64 categoryId)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM lib_scripts WHERE category_id = ?"));
        q.addBindValue(categoryId);
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }

    QString newCode(qint64 t)
    {
        for (;;) {
            const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                           QLatin1Char('0'));
            QSqlQuery q(db());
            q.prepare(QStringLiteral("SELECT 1 FROM shares WHERE code = ? AND expires_at > ?"));
            q.addBindValue(code);
            q.addBindValue(t);
            if (q.exec() && !q.next())
                return code;
        }
    }

    // The code of the request, when it may still be looked up or imported;
    // otherwise *refusal says why. Failures count against the caller.
    bool findUsable(const User &caller, const QJsonObject &body, Share *share, Reply *refusal)
    {
        const qint64 t = now();
        if (teams::failedAttempts(db(), caller.id, QStringLiteral("share"), t - kFailedLookupWindowSec)
            >= kFailedLookupLimit) {
            *refusal = refuse(429, QStringLiteral("查询过于频繁，请稍后再试"));
            return false;
        }
        auto failed = [&](int code, const QString &msg) {
            teams::noteFailedAttempt(db(), caller.id, QStringLiteral("share"), t);
            *refusal = refuse(code, msg);
            return false;
        };
        const QJsonValue codeValue = body.value(QStringLiteral("share_code"));
        const QString code = codeValue.isString() ? codeValue.toString() : QString();
        if (!isShareCode(code))
            return failed(400, QStringLiteral("分享码格式不正确"));

        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id, creator_user_id, category_ids, expires_at, used_by FROM shares"
                                 " WHERE code = ? ORDER BY id DESC LIMIT 1"));
        q.addBindValue(code);
        if (!q.exec() || !q.next())
            return failed(404, QStringLiteral("分享码不存在"));
        share->id = q.value(0).toLongLong();
        share->code = code;
        share->creatorId = q.value(1).toLongLong();
        share->expiresAt = q.value(3).toLongLong();
        if (share->expiresAt <= t)
            return failed(410, QStringLiteral("分享码已过期"));
        if (!q.value(4).isNull())
            return failed(410, QStringLiteral("分享码已被使用"));
        for (const QJsonValue &id : QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array()) {
            const QJsonObject category = m_store.record(LibraryStore::Category, id.toInteger());
            if (!category.isEmpty())
                share->categories.append(category);
        }
        if (share->categories.isEmpty())
            return failed(404, QStringLiteral("分享内容已失效"));
        return true;
    }

    // The receiver's personal default group, made when missing.
    qint64 defaultGroup(qint64 userId, const QString &stamp, QString *error)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT id FROM lib_groups WHERE owner_user_id = ? AND team_id IS NULL"
                                 " AND name IN ('默认分组', '默认分类') ORDER BY sort_order, id LIMIT 1"));
        q.addBindValue(userId);
        if (q.exec() && q.next())
            return q.value(0).toLongLong();
        QSqlQuery insert(db());
        insert.prepare(QStringLiteral(
            "INSERT INTO lib_groups (owner_user_id, team_id, name, short_name, color, sort_order, created_at,"
            " updated_at, version) VALUES (?, NULL, ?, '', '', (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM"
            " lib_groups WHERE owner_user_id = ? AND team_id IS NULL), ?, ?, ?)"));
        insert.addBindValue(userId);
        insert.addBindValue(kDefaultGroup);
        insert.addBindValue(userId);
        insert.addBindValue(stamp);
        insert.addBindValue(stamp);
        insert.addBindValue(m_store.nextVersion());
        if (!insert.exec()) {
            *error = insert.lastError().text();
            return 0;
        }
        return insert.lastInsertId().toLongLong();
    }

    bool copyShare(const User &caller, const Share &share, QJsonArray *imported, int *scriptTotal, QString *error)
    {
        const QString stamp = LibraryStore::timestamp(now());
        const qint64 groupId = defaultGroup(caller.id, stamp, error);
        if (groupId < 1)
            return false;
        QStringList pictures;
        for (const QJsonObject &category : share.categories) {
            QSqlQuery c(db());
            c.prepare(QStringLiteral(
                "INSERT INTO lib_categories (owner_user_id, team_id, group_id, name, color, sort_order, created_at,"
                " updated_at, version) VALUES (?, NULL, ?, ?, ?, (SELECT COALESCE(MAX(sort_order), 0) + 1 FROM"
                " lib_categories WHERE group_id = ?), ?, ?, ?)"));
            c.addBindValue(caller.id);
            c.addBindValue(groupId);
            c.addBindValue(category.value(QStringLiteral("name")).toString());
            c.addBindValue(category.value(QStringLiteral("color")).toString());
            c.addBindValue(groupId);
            c.addBindValue(stamp);
            c.addBindValue(stamp);
            c.addBindValue(m_store.nextVersion());
            if (!c.exec()) {
                *error = c.lastError().text();
                return false;
            }
            const qint64 newCategory = c.lastInsertId().toLongLong();
            imported->append(QJsonObject{{QStringLiteral("id"), newCategory},
                                         {QStringLiteral("name"), category.value(QStringLiteral("name"))}});

            QSqlQuery s(db());
            s.prepare(QStringLiteral("SELECT * FROM lib_scripts WHERE category_id = ? ORDER BY sort_order, id"));
            s.addBindValue(category.value(QStringLiteral("id")).toInteger());
            if (!s.exec()) {
                *error = s.lastError().text();
                return false;
            }
            const qint64 sourceOwner =
                m_store.column(LibraryStore::Category, category.value(QStringLiteral("id")).toInteger(), "owner_user_id")
                    .toLongLong();
            while (s.next()) {
                QSqlQuery copy(db());
                copy.prepare(QStringLiteral(
                    "INSERT INTO lib_scripts (owner_user_id, team_id, category_id, title, plain_content, json_data,"
                    " image_files, color, text_color, sort_order, item_type, hotkey, match_keywords, attachment_file,"
                    " created_at, updated_at, version) VALUES (?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
                copy.addBindValue(caller.id);
                copy.addBindValue(newCategory);
                for (const char *column : {"title", "plain_content", "json_data", "image_files", "color", "text_color",
                                           "sort_order", "item_type", "hotkey", "match_keywords", "attachment_file"})
                    copy.addBindValue(s.value(QLatin1String(column)));
                copy.addBindValue(stamp);
                copy.addBindValue(stamp);
                copy.addBindValue(m_store.nextVersion());
                if (!copy.exec()) {
                    *error = copy.lastError().text();
                    return false;
                }
                ++*scriptTotal;
                const QJsonObject script{{QStringLiteral("image_files"), s.value(QStringLiteral("image_files")).toString()},
                                         {QStringLiteral("json_data"), s.value(QStringLiteral("json_data")).toString()}};
                for (const QString &picture : imagesOf(script))
                    pictures.append(QStringLiteral("%1/%2").arg(sourceOwner).arg(picture));
            }
        }
        copyPictures(caller.id, pictures);
        return true;
    }

    // The pictures of the copied scripts go into the receiver's folder, so
    // that they stay the receiver's when the sharer deletes theirs. A picture
    // the sharer lacks is left out (the client reports missing pictures).
    void copyPictures(qint64 userId, const QStringList &ownerAndNames)
    {
        const QDir root(QDir(m_server.dataDir()).filePath(QStringLiteral("uploads/images")));
        const QString target = root.filePath(QStringLiteral("user_%1").arg(userId));
        for (const QString &entry : ownerAndNames) {
            const QString owner = entry.section(QLatin1Char('/'), 0, 0);
            const QString name = entry.section(QLatin1Char('/'), 1);
            const QString source = root.filePath(QStringLiteral("user_%1/%2").arg(owner, name));
            const QString destination = QDir(target).filePath(name);
            if (!QFile::exists(source) || QFile::exists(destination))
                continue;
            QDir().mkpath(target);
            if (!QFile::copy(source, destination))
                continue;
            QSqlQuery row(db());
            row.prepare(QStringLiteral("INSERT OR IGNORE INTO images (owner_user_id, file_name, size, md5_matches,"
                                       " created_at) VALUES (?, ?, ?, 1, ?)"));
            row.addBindValue(userId);
            row.addBindValue(name);
            row.addBindValue(QFileInfo(destination).size());
            row.addBindValue(now());
            row.exec();
        }
    }

    DevServer &m_server;
    LibraryStore &m_store;
};

void setupShares(DevServer &server)
{
    auto api = std::make_shared<ShareApi>(server);
    // Every route answers the caller of the request's session, whose body must
    // be a JSON object.
    auto route = [&server, api](const QString &path, Reply (ShareApi::*handler)(const User &, const QJsonObject &)) {
        server.addRoute("POST", path, [&server, api, handler](const Request &r) {
            return withJsonSession(server, r, [&](const User &u) { return ((*api).*handler)(u, r.json()); });
        });
    };
    route(QStringLiteral("/api/v1/shares"), &ShareApi::create);
    route(QStringLiteral("/api/v1/shares/categories"), &ShareApi::lookup);
    route(QStringLiteral("/api/v1/shares/import"), &ShareApi::import);
    // Test mode: a code whose time is up.
    server.addTestRoute("POST", QStringLiteral("/__test/shares/expire"), [api](const Request &r) { return api->expire(r); });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("shares", devserver::setupShares);
