// Image uploads: one file, or a batch of up to 20 files, as multipart form
// data. Files are stored per owner under uploads/images/user_<id>/ in the data
// folder; their names are content digests, so an existing file is kept.

#include "Accounts.h"
#include "DevServer.h"
#include "Multipart.h"
#include "RouteHelpers.h"
#include "storage/PictureBound.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace devserver {
namespace {

constexpr int kMaxBatchFiles = 20;
constexpr qint64 kMaxBatchBytes = 64ll * 1024 * 1024;

qint64 maxImageBytes()
{
    const int mb = QCoreApplication::instance()->property("maxImageMb").toInt();
    return mb > 0 ? qint64(mb) * 1024 * 1024 : picturebound::kMaxPictureBytes;
}

QString tooLargeText()
{
    return QStringLiteral("图片文件过大，最大支持%1MB").arg(maxImageBytes() / (1024 * 1024));
}

bool hasImageMagic(const QByteArray &data)
{
    if (data.size() < 12)
        return false;
    return data.startsWith("\xFF\xD8\xFF") || data.startsWith("\x89PNG\r\n\x1A\n")
           || (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP");
}

struct StoredImage {
    QString error;       // empty when stored
    int status = 200;    // HTTP status of a single upload's refusal
    QJsonObject data;
};

StoredImage storeImage(DevServer &server, const User &owner, const QString &givenName, const QByteArray &bytes)
{
    StoredImage result;
    if (!isImageFileName(givenName)) {
        result.status = 400;
        result.error = QStringLiteral("图片文件名格式不正确");
        return result;
    }
    if (bytes.size() > maxImageBytes()) {
        result.status = 413;
        result.error = tooLargeText();
        return result;
    }
    if (!hasImageMagic(bytes)) {
        result.status = 400;
        result.error = QStringLiteral("文件内容不是有效图片");
        return result;
    }
    const QString name = givenName.toLower();
    // Pictures are named by the MD5 of their bytes and shared by name (share
    // imports copy them between accounts): bytes that do not match their name
    // would plant a broken picture under a name that others trust.
    const bool md5Matches =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) == name.section(QLatin1Char('.'), 0, 0);
    if (!md5Matches) {
        result.status = 400;
        result.error = QStringLiteral("图片内容与文件名不符");
        return result;
    }
    const QString folder = QDir(server.dataDir()).filePath(QStringLiteral("uploads/images/user_%1").arg(owner.id));
    QFile file(QDir(folder).filePath(name));
    if (!file.exists()) {
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            result.status = 500;
            result.error = QStringLiteral("图片保存失败");
            return result;
        }
        file.close();
    }
    QSqlQuery record(server.db());
    record.prepare(QStringLiteral("INSERT OR IGNORE INTO images (owner_user_id, file_name, size, md5_matches, created_at)"
                                  " VALUES (?, ?, ?, ?, ?)"));
    record.addBindValue(owner.id);
    record.addBindValue(name);
    record.addBindValue(bytes.size());
    record.addBindValue(md5Matches ? 1 : 0);
    record.addBindValue(Accounts::now());
    record.exec();
    result.data = QJsonObject{{QStringLiteral("file_name"), name},
                              {QStringLiteral("url"), QStringLiteral("/uploads/images/user_%1/%2").arg(owner.id).arg(name)},
                              {QStringLiteral("size"), bytes.size()},
                              {QStringLiteral("md5_matches"), md5Matches}};
    return result;
}

Reply uploadOne(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        QString error;
        const QList<MultipartPart> parts = parseMultipart(request.header("Content-Type"), request.body, &error);
        const MultipartPart *image = nullptr;
        for (const MultipartPart &part : parts) {
            if (part.name == QLatin1String("image") && !part.fileName.isNull()) {
                image = &part;
                break;
            }
        }
        if (!error.isEmpty() || !image)
            return Reply::error(400, QStringLiteral("缺少图片文件"));
        const StoredImage stored = storeImage(server, user, image->fileName, image->data);
        return stored.error.isEmpty() ? Reply::ok(stored.data, QStringLiteral("上传成功"))
                                      : Reply::error(stored.status, stored.error);
    });
}

Reply uploadBatch(DevServer &server, const Request &request)
{
    const AuthResult auth = server.accounts().authenticate(request);
    if (!auth.ok())
        return Accounts::refusal(auth);
    if (request.body.size() > kMaxBatchBytes)
        return Reply::error(413, QStringLiteral("请求体过大"));
    QString error;
    const QList<MultipartPart> parts = parseMultipart(request.header("Content-Type"), request.body, &error);
    if (!error.isEmpty())
        return Reply::error(400, QStringLiteral("请求格式不正确"));
    QList<const MultipartPart *> files;
    QHash<int, QString> names;
    static const QRegularExpression nameField(QStringLiteral("^file_names\\[(\\d+)\\]$"));
    for (const MultipartPart &part : parts) {
        if (part.name == QLatin1String("images[]") && !part.fileName.isNull()) {
            files.append(&part);
        } else {
            const auto match = nameField.match(part.name);
            if (match.hasMatch())
                names.insert(match.captured(1).toInt(), QString::fromUtf8(part.data));
        }
    }
    Reply reply;
    if (files.size() > kMaxBatchFiles) {
        reply = Reply::envelope(200, 400, QStringLiteral("批量上传文件数量超过限制（最多20个）"));
    } else if (files.size() != names.size()) {
        reply = Reply::envelope(200, 400, QStringLiteral("文件名数量与文件数据数量不匹配"));
    } else {
        QJsonArray results;
        int succeeded = 0;
        for (int i = 0; i < files.size(); ++i) {
            const QString name = names.value(i);
            QString failure;
            if (!names.contains(i) || name != files.at(i)->fileName) {
                failure = QStringLiteral("文件名不一致");
            } else {
                failure = storeImage(server, auth.user, name, files.at(i)->data).error;
            }
            if (failure.isEmpty())
                ++succeeded;
            results.append(QJsonObject{{QStringLiteral("file_name"), names.contains(i) ? name : files.at(i)->fileName},
                                       {QStringLiteral("status"), failure.isEmpty() ? QStringLiteral("success")
                                                                                    : QStringLiteral("failed")},
                                       {QStringLiteral("error"), failure}});
        }
        reply = Reply::ok(QJsonObject{{QStringLiteral("results"), results},
                                      {QStringLiteral("success_count"), succeeded},
                                      {QStringLiteral("failed_count"), int(files.size()) - succeeded}},
                          QStringLiteral("上传完成"));
    }
    reply.userId = auth.user.id;
    return reply;
}

void setupImages(DevServer &server)
{
    QSqlQuery(server.db()).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS images (owner_user_id INTEGER NOT NULL,"
                                               " file_name TEXT NOT NULL, size INTEGER NOT NULL,"
                                               " md5_matches INTEGER NOT NULL, created_at INTEGER NOT NULL,"
                                               " PRIMARY KEY (owner_user_id, file_name))"));
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/images/upload"),
                    [&server](const Request &request) { return uploadOne(server, request); });
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/images/batch-upload"),
                    [&server](const Request &request) { return uploadBatch(server, request); });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("images", devserver::setupImages);
