#include "ImageTestSupport.h"
#include "cloud/sync/ImageUploadService.h"
#include "storage/PictureBound.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QTimer>

using namespace tivra::test::images;

// Uploads and cloud deletes of script pictures against the stand-in.
class TestImageUpload : public QObject {
    Q_OBJECT

private:
    ImageCloud m_cloud;

    // A picture stored locally under its digest name.
    QString localImage(int seed, const QString &suffix = QStringLiteral("png"))
    {
        const QByteArray bytes = suffix == QLatin1String("png") ? pngBytes(seed) : jpegBytes(seed);
        const QString name = digestName(bytes, suffix);
        ImageCloud::writeLocal(name, bytes);
        return name;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        m_cloud.connectClient();
    }

    void init()
    {
        m_cloud.server.clearFaults();
        m_cloud.server.clearRequestLog();
    }

    void batchUploadsInOrderWithProgress()
    {
        ImageUploadService service;
        QSignalSpy progress(&service, &ImageUploadService::imageUploadProgress);
        QSignalSpy completed(&service, &ImageUploadService::imageUploadCompleted);
        const QStringList names{localImage(1), localImage(2, QStringLiteral("jpg")), localImage(3)};
        Script script;
        script.imageFiles = names.join(QLatin1Char('|')) + QLatin1Char('|');

        QVERIFY(service.uploadScriptImages(script));
        QCOMPARE(completed.count(), 1);
        // 0 before the first picture, then one more after each.
        QCOMPARE(progress.count(), 4);
        QCOMPARE(progress.at(0).at(0).toInt(), 0);
        QCOMPARE(progress.at(0).at(1).toInt(), 3);
        QCOMPARE(progress.at(0).at(2).toString(), names.at(0));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(progress.at(i + 1).at(0).toInt(), i + 1);
            QCOMPARE(progress.at(i + 1).at(1).toInt(), 3);
            QCOMPARE(progress.at(i + 1).at(2).toString(), names.at(i));
            QCOMPARE(QFile(m_cloud.cloudFilePath(names.at(i))).size(), ImageCloud::localBytes(names.at(i)).size());
        }
        const QJsonArray uploads = m_cloud.requests(QStringLiteral("/api/v1/syncs/images/upload"));
        QCOMPARE(uploads.size(), 3);
        const QJsonObject part = uploads.at(1).toObject().value(QStringLiteral("parts")).toArray().at(0).toObject();
        QCOMPARE(part.value(QStringLiteral("name")).toString(), QStringLiteral("image"));
        QCOMPARE(part.value(QStringLiteral("filename")).toString(), names.at(1));
        QCOMPARE(part.value(QStringLiteral("content_type")).toString(), QStringLiteral("image/jpeg"));

        // Nothing to upload: true without a signal.
        completed.clear();
        Script onlySeparators;
        onlySeparators.imageFiles = QStringLiteral("||");
        QVERIFY(service.uploadScriptImages(onlySeparators));
        QCOMPARE(completed.count(), 0);
    }

    void batchStopsAtFirstFailure_data()
    {
        QTest::addColumn<QString>("secondKind");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("file missing locally") << QStringLiteral("missing") << QStringLiteral("图片文件不存在");
        QTest::newRow("server refuses the bytes") << QStringLiteral("notimage") << QStringLiteral("文件内容不是有效图片");
        QTest::newRow("name is a path") << QStringLiteral("path") << QStringLiteral("图片文件名格式不正确");
    }

    void batchStopsAtFirstFailure()
    {
        QFETCH(QString, secondKind);
        QFETCH(QString, errorPart);
        ImageUploadService service;
        QSignalSpy progress(&service, &ImageUploadService::imageUploadProgress);
        QSignalSpy failed(&service, &ImageUploadService::imageUploadFailed);
        const QString first = localImage(10);
        QString second;
        if (secondKind == QLatin1String("missing")) {
            second = digestName(pngBytes(11));
        } else if (secondKind == QLatin1String("notimage")) {
            const QByteArray text = "plain text, not a picture";
            second = digestName(text);
            ImageCloud::writeLocal(second, text);
        } else {
            // An existing picture named by its absolute path.
            second = QDir(ImageCloud::imagesFolder()).filePath(localImage(12));
        }
        const QString third = localImage(13);

        QVERIFY(!service.uploadScriptImages(Script(), {first, second, third}));
        QCOMPARE(progress.count(), 2);   // the start, then the first picture done
        QCOMPARE(progress.at(1).at(0).toInt(), 1);
        QCOMPARE(progress.at(1).at(2).toString(), first);
        QCOMPARE(failed.count(), 1);
        QVERIFY2(service.lastError().contains(errorPart), qPrintable(service.lastError()));
        QCOMPARE(failed.at(0).at(0).toString(), service.lastError());
        QCOMPARE(service.uploadedImages(), QStringList{first});
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(third)));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/upload")).size(),
                 secondKind == QLatin1String("notimage") ? 2 : 1);
    }

    void replyMustSayTheUploadWorked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("201 without a body") << 201 << QJsonValue(QStringLiteral("")) << true;
        QTest::newRow("200 with code 1") << 200 << QJsonValue(QJsonObject{{"code", 1}, {"msg", "ok"}}) << true;
        QTest::newRow("201 with a failure code")
            << 201 << QJsonValue(QJsonObject{{"code", 500}, {"msg", "存储失败"}}) << false;
        QTest::newRow("200 with code 0") << 200 << QJsonValue(QJsonObject{{"code", 0}, {"msg", "拒绝"}}) << false;
        QTest::newRow("413 too large")
            << 413 << QJsonValue(QJsonObject{{"code", 413}, {"msg", "图片文件过大，最大支持10MB"}}) << false;
    }

    void replyMustSayTheUploadWorked()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(bool, uploaded);
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), status}, {QStringLiteral("body"), body}});
        ImageUploadService service;
        QCOMPARE(service.uploadSingleImage(localImage(20 + status)), uploaded);
        if (!uploaded)
            QVERIFY(service.lastError().startsWith(QStringLiteral("图片上传失败")));
    }

    // A picture over the cloud's bound (one that reached the folder some
    // other way) is neither read whole nor sent: the cloud would refuse it.
    // The reason is the one the user is then shown as "too large".
    void pictureOverTheBoundIsNotSent()
    {
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        bytes += QByteArray(picturebound::kMaxPictureBytes + 1 - bytes.size(), 'p');
        const QString name = digestName(bytes, QStringLiteral("png"));
        ImageCloud::writeLocal(name, bytes);
        ImageUploadService service;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("图片文件过大")));
        QVERIFY(!service.uploadSingleImage(name));
        QVERIFY2(service.lastError().contains(QStringLiteral("图片文件过大，最大支持10MB")), qPrintable(service.lastError()));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/v1/syncs/images/upload")).size(), 0);
    }

    void timedOutUploadDoesNotAnswerTheNextOne()
    {
        // The first upload is given up after its wait, while the server is
        // still at it; the second must be judged by its own reply.
        ImageUploadService service;
        service.setTimeScale(0.05);   // 1.5 s per upload
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 2000}});
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 500}, {QStringLiteral("delay_ms"), 1200}});
        QVERIFY(!service.uploadSingleImage(localImage(30)));
        QCOMPARE(service.lastError(), QStringLiteral("图片上传超时"));
        QVERIFY(!service.uploadSingleImage(localImage(31)));
        QVERIFY2(service.lastError().startsWith(QStringLiteral("图片上传失败")), qPrintable(service.lastError()));
    }

    void secondBatchDuringAWaitIsRefused()
    {
        ImageUploadService service;
        m_cloud.server.injectFault(QStringLiteral("/api/v1/syncs/images/upload"), QStringLiteral("delay"),
                                   {{QStringLiteral("delay_ms"), 400}});
        const QString inner = localImage(41);
        bool innerResult = true;
        QString innerError;
        QTimer::singleShot(100, &service, [&] {
            innerResult = service.uploadScriptImages(Script(), {inner});
            innerError = service.lastError();
        });
        QVERIFY(service.uploadScriptImages(Script(), {localImage(40)}));
        QVERIFY(!innerResult);
        QVERIFY(!innerError.isEmpty());
        QCOMPARE(service.uploadedImages().size(), 1);
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(inner)));
    }

    void deletesAskOnlyForImageNames()
    {
        ImageUploadService service;
        const QString stored = localImage(50);
        QVERIFY(service.uploadSingleImage(stored));
        m_cloud.server.clearRequestLog();

        QVERIFY(service.deleteSingleImage(stored.toUpper()));
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(stored)));

        const QString shortName = stored.mid(1);
        const QString gif = stored.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".gif");
        QVERIFY(!service.deleteSingleImage(shortName));
        QVERIFY(!service.deleteSingleImage(gif));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/corvantis/sync_image/delete")).size(), 1);

        // One bad name among three: the other two are still asked for.
        m_cloud.server.clearRequestLog();
        const QString a = localImage(51);
        const QString b = localImage(52);
        QVERIFY(service.uploadSingleImage(a));
        QVERIFY(service.uploadSingleImage(b));
        QVERIFY(!service.deleteImages({a, QStringLiteral("../etc/passwd"), b}));
        QCOMPARE(m_cloud.requests(QStringLiteral("/api/corvantis/sync_image/delete")).size(), 2);
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(a)));
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(b)));

        // HTTP 200 with a failure code is a failure.
        m_cloud.server.injectFault(QStringLiteral("/api/corvantis/sync_image/delete"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 200},
                                    {QStringLiteral("body"), QJsonObject{{"code", 0}, {"msg", "no"}}}});
        QVERIFY(!service.deleteSingleImage(a));
    }

    void imageChangesDeleteBeforeUploading()
    {
        ImageUploadService service;
        const QString old = localImage(60);
        QVERIFY(service.uploadSingleImage(old));
        const QString fresh = localImage(61);

        // The cloud refuses the delete: nothing is uploaded.
        m_cloud.server.injectFault(QStringLiteral("/api/corvantis/sync_image/delete"), QStringLiteral("status"),
                                   {{QStringLiteral("status"), 500}});
        QVERIFY(!service.processScriptImageChanges({fresh}, {old}));
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(fresh)));
        QVERIFY(QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(old)));

        // Delete, then upload; the local file of the deleted picture goes.
        QVERIFY(service.processScriptImageChanges({fresh}, {old}));
        QVERIFY(QFile::exists(m_cloud.cloudFilePath(fresh)));
        QVERIFY(!QFile::exists(m_cloud.cloudFilePath(old)));
        QVERIFY(!QFile::exists(QDir(ImageCloud::imagesFolder()).filePath(old)));
    }
};

TIVRA_TEST_MAIN_CORE(TestImageUpload)
#include "tst_imageupload.moc"
