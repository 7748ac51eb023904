#include "ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>

using namespace tivra::test::images;
using tivra::test::DevServerProcess;

namespace {

QMap<QString, QByteArray> unzip(const QByteArray &archive)
{
    QMap<QString, QByteArray> entries;
    QBuffer buffer;
    buffer.setData(archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly))
            entries.insert(zip.getCurrentFileName(), file.readAll());
    }
    return entries;
}

} // namespace

// The stand-in's image endpoints as the client relies on them: meta,
// resolve-paths, static files, deletes and ZIP batches, each scoped to the
// caller's own folder.
class TestImageSyncServer : public QObject {
    Q_OBJECT

private:
    ImageCloud m_cloud;
    QString m_otherToken;
    qint64 m_otherId = 0;

    DevServerProcess::Response call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                                     const QString &token = QString()) const
    {
        const QString bearer = token.isEmpty() ? m_cloud.token : token;
        return m_cloud.server.request(method, path, body.isEmpty() ? QByteArray() : toJson(body),
                                      {{"Authorization", "Bearer " + bearer.toLatin1()},
                                       {"Content-Type", "application/json; charset=utf-8"}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.addUser(QStringLiteral("other"), &m_otherId, &m_otherToken));
    }

    void metaAnswersOwnFilesOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("meta path") << QStringLiteral("/api/v1/syncs/images/download");
        QTest::newRow("endpoint table path") << QStringLiteral("/api/v1/images/download");
    }

    void metaAnswersOwnFilesOnly()
    {
        QFETCH(QString, path);
        const QByteArray bytes = pngBytes(1);
        const QString name = m_cloud.putCloudImage(bytes);
        const QString foreign = digestName(pngBytes(2));
        QVERIFY(m_cloud.putCloudFile(foreign, pngBytes(2), m_otherId));

        const auto found = call("GET", path + QStringLiteral("?file_name=") + name.toUpper());
        QCOMPARE(found.status, 200);
        QCOMPARE(found.json().value(QStringLiteral("code")).toInt(), 200);
        const QJsonObject data = found.json().value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("url")).toString(),
                 QStringLiteral("/uploads/images/user_%1/%2").arg(m_cloud.userId).arg(name));
        QCOMPARE(data.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/png"));

        // Another account's file does not exist for this caller.
        QCOMPARE(call("GET", path + QStringLiteral("?file_name=") + foreign).status, 404);
        QCOMPARE(call("GET", path + QStringLiteral("?file_name=../../secret.key")).status, 400);
        QCOMPARE(m_cloud.server.request("GET", path + QStringLiteral("?file_name=") + name).status, 401);
    }

    void resolvePathsSortsEveryName()
    {
        const QString present = m_cloud.putCloudImage(pngBytes(3));
        const QString absent = digestName(pngBytes(4));
        const auto reply = call("POST", QStringLiteral("/api/v1/syncs/images/resolve-paths"),
                                {{QStringLiteral("file_names"),
                                  QJsonArray{present, absent, QStringLiteral("../x.png"), QStringLiteral("a.gif")}}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("code")).toInt(), 200);
        const QJsonObject data = reply.json().value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("paths")).toObject().value(present).toString(),
                 QStringLiteral("/uploads/images/user_%1/%2").arg(m_cloud.userId).arg(present));
        QCOMPARE(data.value(QStringLiteral("missing")).toArray(), QJsonArray{absent});
        QCOMPARE(data.value(QStringLiteral("invalid")).toArray(),
                 (QJsonArray{QStringLiteral("../x.png"), QStringLiteral("a.gif")}));

        QJsonArray tooMany;
        for (int i = 0; i < 201; ++i)
            tooMany.append(digestName(pngBytes(1000 + i)));
        const auto refused =
            call("POST", QStringLiteral("/api/v1/syncs/images/resolve-paths"), {{QStringLiteral("file_names"), tooMany}});
        QCOMPARE(refused.json().value(QStringLiteral("code")).toInt(), 400);
    }

    void staticFilesNeedNoTokenAndNeverLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        const QByteArray bytes = pngBytes(5);
        const QString name = digestName(bytes);
        const QString folder = QStringLiteral("/uploads/images/user_%1/").arg(m_cloud.userId);
        QTest::newRow("stored file") << folder + name << 200;
        QTest::newRow("other folder") << QStringLiteral("/uploads/images/other_%1/%2").arg(m_cloud.userId).arg(name)
                                      << 404;
        QTest::newRow("not an image name") << folder + QStringLiteral("secret.key") << 404;
        QTest::newRow("encoded traversal") << folder + QStringLiteral("..%2F..%2Fsecret.key") << 404;
        QTest::newRow("folder listing") << folder << 404;
        QTest::newRow("absent file") << folder + digestName(pngBytes(6)) << 404;
    }

    void staticFilesNeedNoTokenAndNeverLeaveTheFolder()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        const QByteArray bytes = pngBytes(5);
        m_cloud.putCloudImage(bytes);
        const auto reply = m_cloud.server.request("GET", path);
        QCOMPARE(reply.status, status);
        if (status == 200)
            QCOMPARE(reply.body, bytes);
        else
            QVERIFY(!reply.body.contains("png"));
    }

    void teamMembersSeeThePicturesOfTeamScripts()
    {
        qint64 ownerId = 0;
        qint64 memberId = 0;
        QString ownerToken;
        QString memberToken;
        QVERIFY(m_cloud.addUser(QStringLiteral("teamowner"), &ownerId, &ownerToken));
        QVERIFY(m_cloud.addUser(QStringLiteral("teammember"), &memberId, &memberToken));
        const qint64 ownerTeam =
            m_cloud.server
                .request("POST", QStringLiteral("/__test/teams"),
                         toJson({{"owner", "teamowner"}, {"name", "T"}, {"members", QJsonArray{"teammember"}}}))
                .json().value("data").toObject().value("team_id").toInteger();
        QVERIFY(ownerTeam > 0);
        const QString teamImage = digestName(pngBytes(20));
        const QString privateImage = digestName(pngBytes(21));
        QVERIFY(m_cloud.putCloudFile(teamImage, pngBytes(20), ownerId));
        QVERIFY(m_cloud.putCloudFile(privateImage, pngBytes(21), ownerId));

        auto create = [this](const QJsonArray &ops) {
            return m_cloud.server
                .request("POST", QStringLiteral("/__test/library/records"),
                         toJson({{"username", "teamowner"}, {"ops", ops}}))
                .json().value("data").toObject().value("ids").toArray();
        };
        // The owner's team group, category and a script naming the picture;
        // a personal script naming the other one.
        const QJsonArray groups = create({QJsonObject{{"op", "create"}, {"type", "category_group"}, {"team_id", ownerTeam},
                                                      {"fields", QJsonObject{{"name", "团队组"}}}},
                                          QJsonObject{{"op", "create"}, {"type", "category_group"},
                                                      {"fields", QJsonObject{{"name", "个人组"}}}}});
        QCOMPARE(groups.size(), 2);
        const QJsonArray categories =
            create({QJsonObject{{"op", "create"}, {"type", "category"},
                                {"fields", QJsonObject{{"name", "团队分类"}, {"group_id", groups.at(0)}}}},
                    QJsonObject{{"op", "create"}, {"type", "category"},
                                {"fields", QJsonObject{{"name", "个人分类"}, {"group_id", groups.at(1)}}}}});
        QCOMPARE(categories.size(), 2);
        const QJsonArray scripts = create(
            {QJsonObject{{"op", "create"}, {"type", "script"},
                         {"fields", QJsonObject{{"title", "团队话术"}, {"category_id", categories.at(0)}, {"image_files", teamImage}}}},
             QJsonObject{{"op", "create"}, {"type", "script"},
                         {"fields", QJsonObject{{"title", "个人话术"}, {"category_id", categories.at(1)}, {"image_files", privateImage}}}}});
        QCOMPARE(scripts.size(), 2);

        const auto resolved = call("POST", QStringLiteral("/api/v1/syncs/images/resolve-paths"),
                                   {{QStringLiteral("file_names"), QJsonArray{teamImage, privateImage}}}, memberToken);
        const QJsonObject data = resolved.json().value(QStringLiteral("data")).toObject();
        const QString ownerPath = QStringLiteral("/uploads/images/user_%1/%2").arg(ownerId).arg(teamImage);
        QCOMPARE(data.value(QStringLiteral("paths")).toObject().value(teamImage).toString(), ownerPath);
        QCOMPARE(data.value(QStringLiteral("missing")).toArray(), QJsonArray{privateImage});
        QCOMPARE(call("GET", QStringLiteral("/api/v1/syncs/images/download?file_name=") + privateImage, {}, memberToken).status,
                 404);

        const auto zipped = call("POST", QStringLiteral("/api/v1/syncs/images/batch-download"),
                                 {{QStringLiteral("file_names"), QJsonArray{teamImage, privateImage}}}, memberToken);
        QCOMPARE(zipped.status, 200);
        const QMap<QString, QByteArray> entries = unzip(zipped.body);
        QCOMPARE(entries.value(teamImage), pngBytes(20));
        QVERIFY(!entries.contains(privateImage));
        // Deleting goes to the caller's own folder only.
        QCOMPARE(call("POST", QStringLiteral("/api/corvantis/sync_image/delete"), {{QStringLiteral("file_name"), teamImage}},
                      memberToken)
                     .json().value(QStringLiteral("code")).toInt(),
                 404);
        QVERIFY(QFile::exists(m_cloud.cloudFilePath(teamImage, ownerId)));
    }

    void deleteRemovesOnlyTheCallersCopy()
    {
        const QByteArray bytes = pngBytes(7);
        const QString name = m_cloud.putCloudImage(bytes);
        QVERIFY(m_cloud.putCloudFile(name, bytes, m_otherId));

        const auto bad = call("POST", QStringLiteral("/api/corvantis/sync_image/delete"),
                              {{QStringLiteral("file_name"), QStringLiteral("../") + name}});
        QCOMPARE(bad.json().value(QStringLiteral("code")).toInt(), 400);

        const auto done =
            call("POST", QStringLiteral("/api/corvantis/sync_image/delete"), {{QStringLiteral("file_name"), name}});
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value(QStringLiteral("code")).toInt(), 200);
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(name)));
        QVERIFY(QFile::exists(m_cloud.cloudFilePath(name, m_otherId)));

        const auto again =
            call("POST", QStringLiteral("/api/corvantis/sync_image/delete"), {{QStringLiteral("file_name"), name}});
        QCOMPARE(again.json().value(QStringLiteral("code")).toInt(), 404);
    }

    void batchDownloadZipsVisibleFilesWithReport()
    {
        const QByteArray first = pngBytes(8);
        const QByteArray second = jpegBytes(9);
        const QString a = m_cloud.putCloudImage(first);
        const QString b = m_cloud.putCloudImage(second, QStringLiteral("jpg"));
        const QString missing = digestName(pngBytes(10));
        const QString foreign = digestName(pngBytes(11));
        QVERIFY(m_cloud.putCloudFile(foreign, pngBytes(11), m_otherId));

        const auto reply = call("POST", QStringLiteral("/api/v1/syncs/images/batch-download"),
                                {{QStringLiteral("file_names"), QJsonArray{a, b, missing, foreign, QStringLiteral("x.exe")}},
                                 {QStringLiteral("device_id"), QStringLiteral("dev-images")}});
        QCOMPARE(reply.status, 200);
        const QMap<QString, QByteArray> entries = unzip(reply.body);
        QCOMPARE(entries.value(a), first);
        QCOMPARE(entries.value(b), second);
        QCOMPARE(entries.size(), 4);
        const QJsonObject report = QJsonDocument::fromJson(entries.value(QStringLiteral("download_report.json"))).object();
        QCOMPARE(report.value(QStringLiteral("missing_files")).toArray(), (QJsonArray{missing, foreign}));
        QCOMPARE(report.value(QStringLiteral("invalid_files")).toArray(), QJsonArray{QStringLiteral("x.exe")});
        QCOMPARE(report.value(QStringLiteral("success_count")).toInt(), 2);
        QVERIFY(entries.contains(QStringLiteral("download_stats.json")));
    }

    void batchDownloadRefusals()
    {
        // Nothing downloadable: HTTP 400 with the counts the client logs.
        const QString missing = digestName(pngBytes(12));
        const auto none = call("POST", QStringLiteral("/api/v1/syncs/images/batch-download"),
                               {{QStringLiteral("file_names"), QJsonArray{missing, QStringLiteral("bad")}}});
        QCOMPARE(none.status, 400);
        const QJsonObject data = none.json().value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("missing_files")).toInt(), 1);
        QCOMPARE(data.value(QStringLiteral("invalid_files")).toInt(), 1);
        QCOMPARE(data.value(QStringLiteral("missing_file_examples")).toArray(), QJsonArray{missing});

        QJsonArray tooMany;
        for (int i = 0; i < 31; ++i)
            tooMany.append(digestName(pngBytes(2000 + i)));
        QCOMPARE(call("POST", QStringLiteral("/api/v1/syncs/images/batch-download"),
                      {{QStringLiteral("file_names"), tooMany}})
                     .status,
                 400);
        QCOMPARE(m_cloud.server.request("POST", QStringLiteral("/api/v1/syncs/images/batch-download"), "{}").status, 401);
    }
};

TIVRA_TEST_MAIN_CORE(TestImageSyncServer)
#include "tst_imagesyncserver.moc"
