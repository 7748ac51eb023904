// Image synchronisation beyond uploads: cloud deletes, where files lie (one
// name or many), the static files under "/uploads/" and ZIP downloads of up to
// 30 images.
//
// Files live under uploads/images/user_<owner id>/ in the data folder (the
// images module stores them there). A caller sees the files of its own folder
// and those that scripts it may see name (a team member sees the pictures of
// the team's scripts); deletes touch the caller's own folder only.
// Static files are served without a session: the client fetches them without
// a token, and the digest names are not guessable.

#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"
#include "RouteHelpers.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

#include <deque>

namespace devserver {
namespace {

constexpr int kMaxResolveNames = 200;
constexpr int kMaxZipNames = 30;
constexpr int kExampleCount = 5;

QByteArray contentTypeOf(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return "image/webp";
    return "application/octet-stream";
}

QString folderOf(DevServer &server, qint64 ownerId)
{
    return QDir(server.dataDir()).filePath(QStringLiteral("uploads/images/user_%1").arg(ownerId));
}

QString staticPath(qint64 ownerId, const QString &name)
{
    return QStringLiteral("/uploads/images/user_%1/%2").arg(ownerId).arg(name);
}

// Where a file the caller may see lies: its owner's folder. A file is
// visible in the caller's own folder, or in the folder of the owner of a
// script the caller may see that names it (team scripts: the team owner's).
struct VisibleFile {
    qint64 ownerId = 0;
    QString name;   // lower case, as stored
    bool found() const { return ownerId > 0; }
    QString path() const { return staticPath(ownerId, name); }
};

VisibleFile visibleFile(DevServer &server, const User &user, const QString &name)
{
    VisibleFile file;
    const QString lower = name.toLower();
    auto present = [&server, &lower](qint64 owner) {
        return QFileInfo(QDir(folderOf(server, owner)).filePath(lower)).isFile();
    };
    if (present(user.id)) {
        file.ownerId = user.id;
        file.name = lower;
        return file;
    }
    LibraryStore &library = LibraryStore::forServer(server);
    const Viewer viewer = library.viewer(user.id);
    // The name is 32 hex digits and a suffix: no pattern characters.
    const QString pattern = QLatin1Char('%') + lower + QLatin1Char('%');
    QSqlQuery scripts(server.db());
    scripts.prepare(QStringLiteral("SELECT id, owner_user_id FROM lib_scripts WHERE image_files LIKE ? OR json_data LIKE ?"
                                   " ORDER BY id"));
    scripts.addBindValue(pattern);
    scripts.addBindValue(pattern);
    if (!scripts.exec())
        return file;
    while (scripts.next()) {
        const qint64 owner = scripts.value(1).toLongLong();
        if (owner != user.id && present(owner)
            && library.isVisible(viewer, LibraryStore::Script, scripts.value(0).toLongLong())) {
            file.ownerId = owner;
            file.name = lower;
            return file;
        }
    }
    return file;
}

QString visiblePath(DevServer &server, const User &user, const QString &name)
{
    const VisibleFile file = visibleFile(server, user, name);
    return file.found() ? file.path() : QString();
}

QString fileOf(DevServer &server, const User &user, const QString &name)
{
    return QDir(folderOf(server, user.id)).filePath(name.toLower());
}

// Archives that tests put in place of the next batch downloads.
struct ArchiveOverride {
    QByteArray bytes;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
};
std::deque<ArchiveOverride> &archiveOverrides()
{
    static std::deque<ArchiveOverride> queue;
    return queue;
}

Reply deleteImage(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        const QString name = request.json().value(QStringLiteral("file_name")).toString();
        if (!isImageFileName(name))
            return Reply::envelope(200, 400, QStringLiteral("图片文件名格式不正确"));
        QFile file(fileOf(server, user, name));
        if (!file.exists())
            return Reply::envelope(200, 404, QStringLiteral("图片不存在"));
        if (!file.remove())
            return Reply::envelope(200, 500, QStringLiteral("图片删除失败"));
        QSqlQuery forget(server.db());
        forget.prepare(QStringLiteral("DELETE FROM images WHERE owner_user_id = ? AND file_name = ?"));
        forget.addBindValue(user.id);
        forget.addBindValue(name.toLower());
        forget.exec();
        return Reply::ok(QJsonObject{{QStringLiteral("file_name"), name}}, QStringLiteral("删除成功"));
    });
}

Reply imageMeta(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        const QString name = request.query.queryItemValue(QStringLiteral("file_name"), QUrl::FullyDecoded);
        if (!isImageFileName(name))
            return Reply::error(400, QStringLiteral("图片文件名格式不正确"));
        const VisibleFile visible = visibleFile(server, user, name);
        if (!visible.found())
            return Reply::error(404, QStringLiteral("图片不存在"));
        const QString path = visible.path();
        QFile file(QDir(folderOf(server, visible.ownerId)).filePath(visible.name));
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(16);
        return Reply::ok(QJsonObject{{QStringLiteral("file_name"), name},
                                     {QStringLiteral("url"), path},
                                     {QStringLiteral("size"), file.size()},
                                     {QStringLiteral("content_type"), QString::fromLatin1(contentTypeOf(head))}},
                         QStringLiteral("ok"));
    });
}

Reply resolvePaths(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        const QJsonValue names = request.json().value(QStringLiteral("file_names"));
        if (!names.isArray())
            return Reply::envelope(200, 400, QStringLiteral("缺少 file_names"));
        const QJsonArray list = names.toArray();
        if (list.size() > kMaxResolveNames)
            return Reply::envelope(200, 400, QStringLiteral("单次最多解析200个文件名"));
        QJsonObject paths;
        QJsonArray missing;
        QJsonArray invalid;
        for (const QJsonValue &value : list) {
            const QString name = value.toString();
            if (!isImageFileName(name)) {
                invalid.append(value.isString() ? value : QJsonValue(QString()));
                continue;
            }
            const QString path = visiblePath(server, user, name);
            if (path.isEmpty())
                missing.append(name);
            else
                paths.insert(name, path);
        }
        return Reply::ok(QJsonObject{{QStringLiteral("paths"), paths},
                                     {QStringLiteral("missing"), missing},
                                     {QStringLiteral("invalid"), invalid}},
                         QStringLiteral("ok"));
    });
}

QJsonArray examples(const QStringList &names)
{
    QJsonArray array;
    for (int i = 0; i < names.size() && i < kExampleCount; ++i)
        array.append(names.at(i));
    return array;
}

bool addEntry(QuaZip &zip, const QString &name, const QByteArray &data)
{
    QuaZipFile entry(&zip);
    // Images are compressed already: stored entries are enough.
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, 0, 0))
        return false;
    const bool written = entry.write(data) == data.size();
    entry.close();
    return written && entry.getZipError() == 0;
}

Reply batchDownload(DevServer &server, const Request &request)
{
    return withSession(server, request, [&](const User &user) {
        const QJsonArray list = request.json().value(QStringLiteral("file_names")).toArray();
        QStringList invalid;
        QStringList missing;
        QStringList found;
        QHash<QString, VisibleFile> files;
        for (const QJsonValue &value : list) {
            const QString name = value.toString();
            if (!isImageFileName(name)) {
                invalid << name;
                continue;
            }
            const VisibleFile visible = visibleFile(server, user, name);
            if (!visible.found()) {
                missing << name;
            } else if (!found.contains(name)) {
                found << name;
                files.insert(name, visible);
            }
        }
        const QJsonObject counts{{QStringLiteral("total_requested"), int(list.size())},
                                 {QStringLiteral("invalid_files"), int(invalid.size())},
                                 {QStringLiteral("missing_files"), int(missing.size())},
                                 {QStringLiteral("invalid_file_examples"), examples(invalid)},
                                 {QStringLiteral("missing_file_examples"), examples(missing)}};
        if (list.size() > kMaxZipNames)
            return Reply::error(400, QStringLiteral("单次最多下载30个文件"), 400, counts);

        if (!archiveOverrides().empty()) {
            const ArchiveOverride archive = archiveOverrides().front();
            archiveOverrides().pop_front();
            Reply reply = Reply::raw(200, archive.bytes, archive.contentType);
            reply.headers = archive.headers;
            return reply;
        }
        if (found.isEmpty())
            return Reply::error(400, QStringLiteral("没有可下载的有效文件"), 400, counts);

        QByteArray bytes;
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            return Reply::error(500, QStringLiteral("压缩包创建失败"));
        QStringList failed;
        QStringList zipped;
        for (const QString &name : found) {
            const VisibleFile visible = files.value(name);
            QFile file(QDir(folderOf(server, visible.ownerId)).filePath(visible.name));
            if (!file.open(QIODevice::ReadOnly) || !addEntry(zip, name, file.readAll()))
                failed << name;
            else
                zipped << name;
        }
        const QJsonArray invalidArray = QJsonArray::fromStringList(invalid);
        const QJsonArray missingArray = QJsonArray::fromStringList(missing);
        const QJsonArray failedArray = QJsonArray::fromStringList(failed);
        const QJsonObject report{{QStringLiteral("invalid_files"), invalidArray},
                                 {QStringLiteral("missing_files"), missingArray},
                                 {QStringLiteral("failed_files"), failedArray},
                                 {QStringLiteral("success_count"), int(zipped.size())},
                                 {QStringLiteral("total_count"), int(list.size())},
                                 {QStringLiteral("message"), QStringLiteral("ok")}};
        const QJsonObject stats{{QStringLiteral("total_requested"), int(list.size())},
                                {QStringLiteral("success_count"), int(zipped.size())},
                                {QStringLiteral("failed_count"), int(list.size() - zipped.size())},
                                {QStringLiteral("actual_files_in_zip"), int(zipped.size())},
                                {QStringLiteral("invalid_files"), invalidArray},
                                {QStringLiteral("missing_files"), missingArray},
                                {QStringLiteral("failed_files"), failedArray}};
        const bool reportsWritten =
            addEntry(zip, QStringLiteral("download_report.json"), QJsonDocument(report).toJson(QJsonDocument::Compact))
            && addEntry(zip, QStringLiteral("download_stats.json"), QJsonDocument(stats).toJson(QJsonDocument::Compact));
        zip.close();
        if (!reportsWritten || zip.getZipError() != 0)
            return Reply::error(500, QStringLiteral("压缩包创建失败"));

        Reply reply = Reply::raw(200, bytes, "application/zip");
        reply.headers = {{"X-Actual-Files-Count", QByteArray::number(zipped.size())},
                         {"X-Total-Requested", QByteArray::number(list.size())},
                         {"X-Missing-Files", QByteArray::number(missing.size())},
                         {"X-Invalid-Files", QByteArray::number(invalid.size())},
                         {"X-Failed-Files", QByteArray::number(failed.size())},
                         {"X-Zip-File-Size", QByteArray::number(bytes.size())}};
        server.logNote(QStringLiteral("batch-download: %1").arg(zipped.join(QLatin1Char(','))));
        return reply;
    });
}

Reply notFoundText()
{
    return Reply::raw(404, "not found", "text/plain; charset=utf-8");
}

Reply staticFile(DevServer &server, const Request &request)
{
    static const QRegularExpression folderPattern(QStringLiteral("^user_([1-9][0-9]{0,17})$"));
    const QRegularExpressionMatch folder = folderPattern.match(request.params.value(QStringLiteral("folder")));
    const QString name = request.params.value(QStringLiteral("name"));
    if (!folder.hasMatch() || !isImageFileName(name))
        return notFoundText();
    QFile file(QDir(folderOf(server, folder.captured(1).toLongLong())).filePath(name));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return notFoundText();
    const QByteArray data = file.readAll();
    Reply reply = Reply::raw(200, data, contentTypeOf(data));
    reply.headers = {{"Cache-Control", "private, max-age=3600"}};
    return reply;
}

// Test mode: put a file into a user's folder as it is (no checks on its
// bytes), so that tests can serve wrong or broken content.
Reply placeFile(DevServer &server, const Request &request)
{
    const QJsonObject o = request.json();
    const qint64 userId = o.value(QStringLiteral("user_id")).toVariant().toLongLong();
    const QString name = o.value(QStringLiteral("file_name")).toString();
    if (userId < 1 || !isImageFileName(name))
        return Reply::error(400, QStringLiteral("user_id and an image file_name are needed"));
    const QString folder = folderOf(server, userId);
    QFile file(QDir(folder).filePath(name.toLower()));
    const QByteArray bytes = QByteArray::fromBase64(o.value(QStringLiteral("bytes_b64")).toString().toLatin1());
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return Reply::error(500, QStringLiteral("cannot write"));
    return Reply::ok(QJsonObject{{QStringLiteral("url"), staticPath(userId, name.toLower())}});
}

// Test mode: the next batch downloads answer with these bytes instead of the
// archive the server would build ({"archive_b64", "content_type"?,
// "headers"?: {name: value}, "times"?}).
Reply queueArchive(const Request &request)
{
    const QJsonObject o = request.json();
    ArchiveOverride archive;
    archive.bytes = QByteArray::fromBase64(o.value(QStringLiteral("archive_b64")).toString().toLatin1());
    archive.contentType = o.value(QStringLiteral("content_type")).toString(QStringLiteral("application/zip")).toUtf8();
    const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        archive.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    const int times = qMax(1, o.value(QStringLiteral("times")).toInt(1));
    for (int i = 0; i < times; ++i)
        archiveOverrides().push_back(archive);
    return Reply::ok(QJsonObject{{QStringLiteral("queued"), int(archiveOverrides().size())}});
}

void setupImageSync(DevServer &server)
{
    server.addRoute("POST", QStringLiteral("/api/corvantis/sync_image/delete"),
                    [&server](const Request &request) { return deleteImage(server, request); });
    // The meta request's path, and the endpoint table's older path for it.
    server.addRoute("GET", QStringLiteral("/api/v1/syncs/images/download"),
                    [&server](const Request &request) { return imageMeta(server, request); });
    server.addRoute("GET", QStringLiteral("/api/v1/images/download"),
                    [&server](const Request &request) { return imageMeta(server, request); });
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/images/resolve-paths"),
                    [&server](const Request &request) { return resolvePaths(server, request); });
    server.addRoute("POST", QStringLiteral("/api/v1/syncs/images/batch-download"),
                    [&server](const Request &request) { return batchDownload(server, request); });
    server.addRoute("GET", QStringLiteral("/uploads/images/{folder}/{name}"),
                    [&server](const Request &request) { return staticFile(server, request); });

    server.addTestRoute("POST", QStringLiteral("/__test/images/files"),
                        [&server](const Request &request) { return placeFile(server, request); });
    server.addTestRoute("POST", QStringLiteral("/__test/images/batch-archive"),
                        [](const Request &request) { return queueArchive(request); });
    server.addTestRoute("DELETE", QStringLiteral("/__test/images/batch-archive"), [](const Request &) {
        archiveOverrides().clear();
        return Reply::ok();
    });
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("image-sync", devserver::setupImageSync);
