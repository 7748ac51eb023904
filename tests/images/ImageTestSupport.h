#pragma once

// Shared set-up of the image synchronisation tests: a stand-in server with
// one account, the program's cloud client and image store pointed at it, and
// picture bytes named by their digest.

#include "cloud/ApiManager.h"
#include "cloud/sync/ImageDownloadService.h"
#include "core/DeviceIdManager.h"
#include "core/ServerConfig.h"
#include "storage/ImageFileManager.h"
#include "support/DevServerProcess.h"
#include "support/PictureWriteWatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace tivra::test::images {

inline QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that pass the picture check: a PNG signature and a payload made
// unique by seed.
inline QByteArray pngBytes(int seed, int size = 200)
{
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    for (int i = 0; i < size; ++i)
        bytes.append(char((seed * 131 + i * 7) & 0xFF));
    bytes.append(QByteArray::number(seed));
    return bytes;
}

inline QByteArray jpegBytes(int seed, int size = 200)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    bytes.append(pngBytes(seed, size).mid(8));
    return bytes;
}

inline QString digestName(const QByteArray &bytes, const QString &suffix = QStringLiteral("png"))
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QLatin1Char('.')
           + suffix;
}

// A stand-in server with one account whose token the cloud client holds.
class ImageCloud {
public:
    DevServerProcess server;
    QString token;
    qint64 userId = 0;
    QString username = QStringLiteral("imageuser");

    bool start()
    {
        if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}))
            return false;
        return addUser(username, &userId, &token);
    }

    bool addUser(const QString &name, qint64 *id, QString *userToken)
    {
        const auto created =
            server.request("POST", QStringLiteral("/__test/accounts"),
                           toJson({{QStringLiteral("username"), name}, {QStringLiteral("password"), QStringLiteral("pw")}}));
        *id = created.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("user_id")).toInteger();
        const auto minted = server.request("POST", QStringLiteral("/__test/tokens"),
                                           toJson({{QStringLiteral("username"), name},
                                                   {QStringLiteral("password"), QStringLiteral("pw")},
                                                   {QStringLiteral("device_id"), QStringLiteral("dev-images")}}));
        *userToken = minted.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
        return *id > 0 && !userToken->isEmpty();
    }

    // Points the program at the server, signed in as the account, with the
    // account's (emptied) images folder.
    void connectClient()
    {
        DeviceIdManager::instance()->initializeDeviceId();
        ServerConfig::instance()->setCustomUrl(server.baseUrl());
        ApiManager::instance()->setApiBaseUrl(server.baseUrl());
        ApiManager::instance()->setAuthToken(token);
        ImageFileManager::instance()->setCurrentUser(int(userId), username);
        clearLocalImages();
    }

    static QString imagesFolder() { return ImageFileManager::instance()->getImageDirectory(); }

    static void clearLocalImages()
    {
        const QString folder = imagesFolder();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }

    static QStringList localImages()
    {
        QStringList names = QDir(imagesFolder()).entryList(QDir::Files);
        names.sort();
        return names;
    }

    static QByteArray localBytes(const QString &name)
    {
        QFile file(QDir(imagesFolder()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeLocal(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(imagesFolder());
        QFile file(QDir(imagesFolder()).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Puts bytes into the account's cloud folder under a name, unchecked.
    bool putCloudFile(const QString &name, const QByteArray &bytes, qint64 owner = 0) const
    {
        const auto reply = server.request(
            "POST", QStringLiteral("/__test/images/files"),
            toJson({{QStringLiteral("user_id"), owner > 0 ? owner : userId},
                    {QStringLiteral("file_name"), name},
                    {QStringLiteral("bytes_b64"), QString::fromLatin1(bytes.toBase64())}}));
        return reply.status == 200;
    }

    // Stores a picture in the cloud under its digest name and returns it.
    QString putCloudImage(const QByteArray &bytes, const QString &suffix = QStringLiteral("png")) const
    {
        const QString name = digestName(bytes, suffix);
        return putCloudFile(name, bytes) ? name : QString();
    }

    // Stores count different pictures (seeds firstSeed, firstSeed + 1, ...)
    // and returns their names.
    QStringList putCloudImages(int firstSeed, int count) const
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << putCloudImage(pngBytes(firstSeed + i));
        return names;
    }

    QString cloudFilePath(const QString &name, qint64 owner = 0) const
    {
        return QDir(server.dataDir())
            .filePath(QStringLiteral("uploads/images/user_%1/%2").arg(owner > 0 ? owner : userId).arg(name.toLower()));
    }

    // Requests whose path starts with prefix, since the log was last cleared.
    QJsonArray requests(const QString &prefix) const
    {
        QJsonArray found;
        for (const QJsonValue &entry : server.requestLog()) {
            if (entry.toObject().value(QStringLiteral("path")).toString().startsWith(prefix))
                found.append(entry);
        }
        return found;
    }

    QString authHeader() const { return QStringLiteral("Bearer ") + token; }
};

// Waits until one of the spies has recorded a signal, or the limit passes.
inline bool waitForAny(const QList<QSignalSpy *> &spies, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    auto any = [&spies] {
        for (QSignalSpy *spy : spies) {
            if (!spy->isEmpty())
                return true;
        }
        return false;
    };
    while (!any() && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    return any();
}

// The end signals of an image download service, and its per-image and
// progress signals, counted.
struct ImageEndSpy {
    explicit ImageEndSpy(ImageDownloadService *service)
        : completed(service, &ImageDownloadService::imageDownloadCompleted)
        , failed(service, &ImageDownloadService::imageDownloadFailed)
        , single(service, &ImageDownloadService::singleImageDownloaded)
        , progress(service, &ImageDownloadService::imageDownloadProgress)
    {
    }
    bool waitForEnd(int timeoutMs) { return waitForAny({&completed, &failed}, timeoutMs); }
    int ends() const { return int(completed.count() + failed.count()); }
    QSignalSpy completed;
    QSignalSpy failed;
    QSignalSpy single;
    QSignalSpy progress;
};

} // namespace tivra::test::images
