#pragma once

// The upload tests' rig: a devserver account, this device signed in through
// CloudService (so the handlers reach the cloud through ApiManager's
// instance), the account's local library on the real DatabaseManager and a
// SyncService with the real handlers. A second device of the same account
// reads the cloud back through the incremental sync.

#include "cloud/CloudService.h"
#include "cloud/sync/CategorySyncHandler.h"
#include "cloud/sync/FrequentPhraseSyncHandler.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "core/ServerConfig.h"
#include "sync/SyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace uploadtest {

using namespace synctest;

inline const QString kOtherDevice = QStringLiteral("sync-test-device-02");

inline QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class UploadRig {
public:
    CloudAccount cloud;
    std::unique_ptr<CloudService> service;
    std::unique_ptr<SyncService> sync;

    bool start()
    {
        if (!cloud.start())
            return false;
        ServerConfig::instance()->setCustomUrl(cloud.server.baseUrl());
        ApiManager::instance()->setApiBaseUrl(cloud.server.baseUrl());
        return true;
    }

    // A fresh account, signed in on this device, with an empty local library.
    bool newAccount()
    {
        sync.reset();
        service.reset();
        if (!cloud.newAccount())
            return false;
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        ApiManager *api = ApiManager::instance();
        api->setTimeScale(1.0);
        api->setRetryEnabled(true);
        service = std::make_unique<CloudService>();
        QSignalSpy ready(service.get(), &CloudService::sessionReady);
        service->login(cloud.username, cloud.password, false);
        if (!ready.wait(10000))
            return false;
        // The login ended the device's earlier session: the downloader's
        // client takes the new token.
        cloud.api->setAuthToken(api->authToken());
        if (!openEmptyLibrary(cloud.userId))
            return false;
        sync = std::make_unique<SyncService>();
        sync->setDatabaseManager(DatabaseManager::instance());
        sync->setCloudService(service.get());
        cloud.server.clearFaults();
        cloud.server.clearRequestLog();
        return true;
    }

    ScriptSyncHandler *scripts() const { return sync->scriptSyncHandler(); }
    CategorySyncHandler *categories() const { return sync->categorySyncHandler(); }
    FrequentPhraseSyncHandler *phrases() const { return sync->frequentPhraseSyncHandler(); }

    // Brings this device's library up to the cloud's with a full download.
    bool download()
    {
        CloudDownloader downloader;
        FakeImageDownloadService images;
        downloader.setApiManager(cloud.api.get());
        downloader.setDatabaseManager(DatabaseManager::instance());
        downloader.setImageDownloadService(&images);
        const JobResult r = runJob(downloader, [&] { return downloader.startFullDownload(); });
        return r.completed == 1;
    }

    int logged(const QByteArray &method, const QString &path) const
    {
        int n = 0;
        for (const QJsonValue &entry : cloud.server.requestLog()) {
            const QJsonObject o = entry.toObject();
            if (o.value("method").toString() == QLatin1String(method) && o.value("path").toString() == path)
                ++n;
        }
        return n;
    }

    QJsonObject lastBody(const QString &path) const
    {
        const QJsonArray log = cloud.server.requestLog();
        for (int i = log.size() - 1; i >= 0; --i) {
            const QJsonObject o = log.at(i).toObject();
            if (o.value("path").toString() == path)
                return QJsonDocument::fromJson(o.value("body").toString().toUtf8()).object();
        }
        return QJsonObject();
    }
};

// One record list of the cloud library by name ("category_groups",
// "categories", "scripts", "frequent_phrases").
inline QJsonArray cloudList(const CloudAccount &cloud, const QString &name)
{
    return cloud.library().value(name).toArray();
}

inline QJsonObject cloudRecord(const CloudAccount &cloud, const QString &name, qint64 id)
{
    for (const QJsonValue &v : cloudList(cloud, name)) {
        if (v.toObject().value("id").toVariant().toLongLong() == id)
            return v.toObject();
    }
    return QJsonObject();
}

// The phrases reach a device through the phrase merge after a full
// download; the tests copy them directly.
inline bool copyCloudPhrases(const CloudAccount &cloud)
{
    for (const QJsonValue &v : cloudList(cloud, "frequent_phrases")) {
        const QJsonObject p = v.toObject();
        if (!exec(QStringLiteral("INSERT INTO frequent_phrases (content, cloud_id, sort_order) VALUES (?, ?, ?)"),
                  {p.value("content").toString(), p.value("id").toInt(), p.value("sort_order").toInt()}))
            return false;
    }
    return true;
}

// The library as both devices must hold it: every row by its cloud id, with
// the fields the cloud keeps (local ids and stamps left out).
inline QString libraryPicture(bool withCategoryTeams = true)
{
    QStringList parts;
    parts << column(QStringLiteral(
                        "SELECT cloud_id || ':' || name || ':' || IFNULL(short_name, '') || ':' || IFNULL(color, '') "
                        "|| ':' || sort_order || ':' || IFNULL(team_id, 0) FROM category_groups ORDER BY cloud_id"))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral(
                        "SELECT c.cloud_id || ':' || c.name || ':' || IFNULL(c.color, '') || ':' || c.sort_order || ':' "
                        "|| IFNULL(g.cloud_id, '-') || ':' || %1 FROM categories c "
                        "LEFT JOIN category_groups g ON g.id = c.group_id ORDER BY c.cloud_id")
                        .arg(withCategoryTeams ? QStringLiteral("IFNULL(c.team_id, 0)") : QStringLiteral("'?'")))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral(
                        "SELECT s.cloud_id || ':' || s.title || ':' || IFNULL(s.plain_content, '') || ':' || "
                        "IFNULL(s.color, '') || ':' || IFNULL(s.text_color, '') || ':' || s.sort_order || ':' || "
                        "s.item_type || ':' || IFNULL(c.cloud_id, '-') || ':' || IFNULL(s.team_id, 0) "
                        "FROM scripts s LEFT JOIN categories c ON c.id = s.category_id ORDER BY s.cloud_id"))
                 .join(QLatin1Char(','));
    parts << column(QStringLiteral("SELECT cloud_id || ':' || content || ':' || sort_order FROM frequent_phrases "
                                   "ORDER BY cloud_id"))
                 .join(QLatin1Char(','));
    return parts.join(QLatin1Char('\n'));
}

// Runs on the second device: a database file of its own (opened under a
// local id of its own; the cloud knows it as the same account) and its own
// device id, with the downloader's client signed in for it.
class SecondDevice {
public:
    explicit SecondDevice(UploadRig &rig)
        : m_rig(rig)
    {
    }

    // Its first download: the library as the cloud has it now.
    bool firstDownload()
    {
        return enter([&] {
            return openEmptyLibrary(localUserId()) && m_rig.download() && copyCloudPhrases(m_rig.cloud);
        });
    }

    // Its incremental sync; picture receives its library afterwards.
    bool incrementalSync(QString *picture, QString *pictureWithoutCategoryTeams = nullptr)
    {
        return enter([&] {
            CloudDownloader downloader;
            FakeImageDownloadService images;
            downloader.setApiManager(m_rig.cloud.api.get());
            downloader.setDatabaseManager(DatabaseManager::instance());
            downloader.setImageDownloadService(&images);
            const JobResult r = runJob(downloader, [&] { return downloader.startIncrementalSync(); });
            *picture = libraryPicture();
            if (pictureWithoutCategoryTeams)
                *pictureWithoutCategoryTeams = libraryPicture(false);
            return r.completed == 1;
        });
    }

private:
    int localUserId() const { return m_rig.cloud.userId + 100000; }

    template <typename F>
    bool enter(F body)
    {
        DatabaseManager *m = DatabaseManager::instance();
        if (!m->reopenForUser(localUserId(), QStringLiteral("second-device")))
            return false;
        DeviceIdManager::instance()->storeDeviceId(kOtherDevice);
        m_rig.cloud.api->setAuthToken(m_rig.cloud.mintToken(kOtherDevice));

        const bool ok = body();

        DeviceIdManager::instance()->storeDeviceId(kDevice);
        m_rig.cloud.api->setAuthToken(ApiManager::instance()->authToken());
        return m->reopenForUser(m_rig.cloud.userId, QString()) && ok;
    }

    UploadRig &m_rig;
};

} // namespace uploadtest
