#pragma once

// Shared pieces of the synchronisation tests: a local library on the real
// DatabaseManager, a cloud account on the devserver with a client pointed at
// it, and a scripted image download service.

#include "cloud/ApiManager.h"
#include "cloud/sync/CloudDownloader.h"
#include "cloud/sync/ImageDownloadService.h"
#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"
#include "support/DevServerProcess.h"
#include "support/SqlFixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace synctest {

inline const QString kDevice = QStringLiteral("sync-test-device-01");

// ---------------------------------------------------------------------------
// Local library

inline QSqlDatabase db()
{
    return tivra::test::sql::mainDb();
}

inline bool exec(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::exec("synctest::exec failed:", sql, values);
}

inline QVariant scalar(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::scalar(sql, values);
}

inline int count(const QString &table, const QString &where = QString(), const QVariantList &values = {})
{
    return scalar(QStringLiteral("SELECT COUNT(1) FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                  values)
        .toInt();
}

inline QStringList column(const QString &sql, const QVariantList &values = {})
{
    return tivra::test::sql::column(QStringLiteral("<null>"), sql, values);
}

// A picture of the whole library, to compare before and after a job.
inline QString snapshot()
{
    QStringList parts;
    parts << column(QStringLiteral("SELECT id || ':' || name || ':' || IFNULL(cloud_id, '-') || ':' || "
                                   "IFNULL(team_id, '-') FROM category_groups ORDER BY id"))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral("SELECT id || ':' || name || ':' || IFNULL(group_id, '-') || ':' || "
                                   "IFNULL(cloud_id, '-') FROM categories ORDER BY id"))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral("SELECT id || ':' || category_id || ':' || title || ':' || "
                                   "IFNULL(plain_content, '-') || ':' || IFNULL(cloud_id, '-') || ':' || "
                                   "IFNULL(updated_at, '-') FROM scripts ORDER BY id"))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral("SELECT id || ':' || content || ':' || IFNULL(cloud_id, '-') FROM frequent_phrases "
                                   "ORDER BY id"))
                 .join(QLatin1Char(','));
    return parts.join(QLatin1Char('|'));
}

// Opens the account's local database and empties the library tables.
inline bool openEmptyLibrary(int userId)
{
    DatabaseManager *m = DatabaseManager::instance();
    if (!(m->isInitialized() && m->currentUserId() == userId) && !m->initialize(userId))
        return false;
    return exec(QStringLiteral("DELETE FROM scripts")) && exec(QStringLiteral("DELETE FROM categories"))
           && exec(QStringLiteral("DELETE FROM category_groups")) && exec(QStringLiteral("DELETE FROM frequent_phrases"));
}

inline int insertGroup(const QString &name, const QVariant &cloudId = QVariant(), int sortOrder = 1)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO category_groups (name, sort_order, cloud_id) VALUES (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(sortOrder);
    q.addBindValue(cloudId.isValid() ? cloudId : QVariant(QMetaType::fromType<int>()));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int insertCategory(const QString &name, const QVariant &groupId, const QVariant &cloudId = QVariant(),
                          const QVariant &teamId = QVariant())
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO categories (name, group_id, cloud_id, team_id) VALUES (?, ?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(groupId.isValid() ? groupId : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(cloudId.isValid() ? cloudId : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(teamId.isValid() ? teamId : QVariant(QMetaType::fromType<int>()));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int insertScript(int categoryId, const QString &title, const QVariant &cloudId = QVariant(),
                        const QString &updatedAt = QStringLiteral("2020-01-01 00:00:00"),
                        const QVariant &textColor = QVariant())
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, cloud_id, updated_at, text_color) "
                             "VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(categoryId);
    q.addBindValue(title);
    q.addBindValue(title + QStringLiteral(" 内容"));
    q.addBindValue(cloudId.isValid() ? cloudId : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(updatedAt);
    q.addBindValue(textColor.isValid() ? textColor : QVariant(QMetaType::fromType<QString>()));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

inline int insertPhrase(const QString &content, const QVariant &cloudId)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO frequent_phrases (content, cloud_id) VALUES (?, ?)"));
    q.addBindValue(content);
    q.addBindValue(cloudId.isValid() ? cloudId : QVariant(QMetaType::fromType<int>()));
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

// ---------------------------------------------------------------------------
// Image download service under the test's control

class FakeImageDownloadService : public ImageDownloadService {
public:
    using ImageDownloadService::ImageDownloadService;

    // Instant: reports completion inside collectScriptImageFiles (nothing was
    // missing). Manual: stays busy until finish().
    enum Mode { Instant, Manual };
    Mode mode = Instant;
    QList<QList<QJsonObject>> calls;

    bool collectScriptImageFiles(const QList<QJsonObject> &scripts) override
    {
        calls.append(scripts);
        if (mode == Instant) {
            emit imageDownloadCompleted();
            return true;
        }
        m_isDownloading = true;
        return true;
    }

    // Another component's download: busy without this service's caller.
    void startForeignDownload() { m_isDownloading = true; }

    void finish(bool success, int failedImages = 0, const QString &error = QStringLiteral("图片下载失败"))
    {
        m_isDownloading = false;
        m_failedImageCount = failedImages;
        if (success)
            emit imageDownloadCompleted();
        else
            emit imageDownloadFailed(error);
    }
};

// ---------------------------------------------------------------------------
// Cloud account on the devserver

class CloudAccount {
public:
    tivra::test::DevServerProcess server;
    std::unique_ptr<ApiManager> api;
    QString username;
    QString password = QStringLiteral("s3cret-pass");
    int userId = 0;
    QString token;

    bool start()
    {
        if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}))
            return false;
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        api = std::make_unique<ApiManager>();
        api->setApiBaseUrl(server.baseUrl());
        // Failures in these tests are injected on purpose: no retries.
        api->setRetryEnabled(false);
        ApiManager::RetryPolicy none;
        none.enabled = false;
        for (ApiManager::ApiEndpoint e : {ApiManager::IncrementalSync, ApiManager::CategoryGroups, ApiManager::Categories,
                                          ApiManager::Scripts, ApiManager::SyncComplete, ApiManager::FrequentPhrasesList})
            api->setRetryPolicy(e, none);
        return newAccount();
    }

    // A fresh account (with an empty cloud library) signed in on this device.
    bool newAccount()
    {
        static int serial = 0;
        username = QStringLiteral("syncer%1").arg(++serial);
        const auto created = post(QStringLiteral("/__test/accounts"),
                                  QJsonObject{{"username", username}, {"password", password}});
        userId = created.value("data").toObject().value("user_id").toInt();
        token = mintToken(kDevice);
        api->setAuthToken(token);
        server.clearFaults();
        return userId > 0 && !token.isEmpty();
    }

    // A new account with an empty local library and nothing in the request log.
    bool freshStart()
    {
        if (!newAccount() || !openEmptyLibrary(userId))
            return false;
        server.clearRequestLog();
        return true;
    }

    QString mintToken(const QString &device) const
    {
        return post(QStringLiteral("/__test/tokens"),
                    QJsonObject{{"username", username}, {"password", password}, {"device_id", device}})
            .value("data")
            .toObject()
            .value("token")
            .toString();
    }

    QJsonObject post(const QString &path, const QJsonObject &body) const
    {
        return server.request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact)).json();
    }

    QJsonObject seed(int groups, int categoriesPerGroup, int scriptsPerCategory, int phrases = 0) const
    {
        return post(QStringLiteral("/__test/library/seed"),
                    QJsonObject{{"username", username},
                                {"groups", groups},
                                {"categories_per_group", categoriesPerGroup},
                                {"scripts_per_category", scriptsPerCategory},
                                {"phrases", phrases}})
            .value("data")
            .toObject();
    }

    // Changes the cloud library as another device would; the ids of the
    // records touched, in order.
    QList<qint64> change(const QJsonArray &ops) const
    {
        const QJsonObject reply = post(QStringLiteral("/__test/library/records"),
                                       QJsonObject{{"username", username}, {"ops", ops}});
        QList<qint64> ids;
        for (const QJsonValue &v : reply.value("data").toObject().value("ids").toArray())
            ids << v.toVariant().toLongLong();
        if (ids.size() != ops.size())
            qWarning() << "CloudAccount::change failed:" << reply;
        return ids;
    }

    QJsonObject library(const QString &device = QString()) const
    {
        QString path = QStringLiteral("/__test/library?username=") + username;
        if (!device.isEmpty())
            path += QStringLiteral("&device_id=") + device;
        return server.request("GET", path).json().value("data").toObject();
    }

    int requests(const QString &path, const QString &query = QString()) const
    {
        int n = 0;
        for (const QJsonValue &entry : server.requestLog()) {
            const QJsonObject o = entry.toObject();
            if (o.value("path").toString() == path
                && (query.isNull() || o.value("query").toString().contains(query)))
                ++n;
        }
        return n;
    }
};

// A downloader on the account's client and the open local library, with a
// scripted image service unless the test wants none.
struct DownloadRig {
    CloudDownloader downloader;
    FakeImageDownloadService images;
    explicit DownloadRig(CloudAccount &cloud, bool withImages = true)
    {
        downloader.setApiManager(cloud.api.get());
        downloader.setDatabaseManager(DatabaseManager::instance());
        if (withImages)
            downloader.setImageDownloadService(&images);
    }
};

// The user's edit while a change set is applied: run once on the first turn
// of the event loop after the downloader reports the progress text, and the
// turns counted until stop().
struct EditDuringApply {
    QTimer tick;
    int ticks = 0;
    bool edited = false;
    EditDuringApply(CloudDownloader &downloader, const QString &progress, std::function<void()> edit)
    {
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, &tick, [this, edit = std::move(edit)] {
            ++ticks;
            if (edited)
                return;
            edited = true;
            edit();
        });
        QObject::connect(&downloader, &CloudDownloader::downloadProgress, &tick, [this, progress](const QString &p) {
            if (p == progress)
                tick.start();
        });
    }
    void stop() { tick.stop(); }
};

inline QJsonObject op(const QString &kind, const QString &type, qint64 id, const QJsonObject &fields = {})
{
    QJsonObject o{{"op", kind}, {"type", type}, {"fields", fields}};
    if (id > 0)
        o.insert("id", id);
    return o;
}

// ---------------------------------------------------------------------------
// Running a job to its end

struct JobResult {
    bool started = false;
    int completed = 0;
    int failed = 0;
    QString error;
    QStringList progress;
    bool timedOut = false;
    int terminal() const { return completed + failed; }
};

// Starts a job and waits until it has ended (or the time is up), then a
// little longer to catch a second terminal signal.
inline JobResult runJob(CloudDownloader &downloader, const std::function<bool()> &start, int timeoutMs = 15000)
{
    JobResult result;
    QEventLoop loop;
    QMetaObject::Connection c1 = QObject::connect(&downloader, &CloudDownloader::downloadCompleted, &loop, [&] {
        ++result.completed;
        loop.quit();
    });
    QMetaObject::Connection c2 = QObject::connect(&downloader, &CloudDownloader::downloadFailed, &loop,
                                                  [&](const QString &e) {
                                                      ++result.failed;
                                                      result.error = e;
                                                      loop.quit();
                                                  });
    QMetaObject::Connection c3 = QObject::connect(&downloader, &CloudDownloader::downloadProgress, &loop,
                                                  [&](const QString &p) { result.progress << p; });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        result.timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);
    result.started = start();
    if (result.started && result.terminal() == 0)
        loop.exec();
    QTest::qWait(50);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return result;
}

} // namespace synctest
