#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

using tivra::test::DevServerProcess;

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray pngBytes(char fill, int size = 100)
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(size, fill);
}

QString digest(const QByteArray &bytes, const char *suffix)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QLatin1String(suffix);
}

struct Part {
    QByteArray name;
    QByteArray fileName;  // empty: a plain field
    QByteArray data;
};

QByteArray multipart(const QList<Part> &parts, const QByteArray &boundary)
{
    QByteArray body;
    for (const Part &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: image/jpeg";
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

} // namespace

// Captcha images and image uploads of the stand-in.
class TestMedia : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    QString m_token;
    qint64 m_userId = 0;

    DevServerProcess::Response upload(const QString &path, const QList<Part> &parts) const
    {
        const QByteArray boundary = "----WebKitFormBoundary1700000000000";
        return m_server.request("POST", path, multipart(parts, boundary),
                                {{"Authorization", "Bearer " + m_token.toLatin1()},
                                 {"Content-Type", "multipart/form-data; boundary=" + boundary}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000"),
                                QStringLiteral("--max-image-mb"), QStringLiteral("1")}));
        const auto created = m_server.request("POST", "/__test/accounts", json({{"username", "u"}, {"password", "p"}}));
        m_userId = created.json().value("data").toObject().value("user_id").toInteger();
        m_token = m_server.request("POST", "/__test/tokens", json({{"username", "u"}, {"password", "p"}, {"device_id", "d"}}))
                      .json()
                      .value("data")
                      .toObject()
                      .value("token")
                      .toString();
        QVERIFY(!m_token.isEmpty());
    }

    void captchaImages_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("sid");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("key");
        QTest::newRow("defaults") << "id=register&r=1" << QByteArray() << 120 << 40 << "register@127.0.0.1";
        QTest::newRow("login under its Sid") << "h=50&id=login&r=2&w=150" << QByteArray("sid-9") << 150 << 50
                                             << "login:sid-9";
        QTest::newRow("clamped") << "fs=90&h=5&id=login&r=3&w=1000" << QByteArray() << 400 << 20 << "login@127.0.0.1";
    }

    void captchaImages()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, sid);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, key);
        m_server.request("DELETE", "/__test/outbox");
        QList<QPair<QByteArray, QByteArray>> headers{{"Accept", "image/*"}};
        if (!sid.isEmpty())
            headers.append({"Sid", sid});
        const auto reply = m_server.request("GET", "/api/common/captcha?" + query, QByteArray(), headers);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.startsWith("\x89PNG\r\n\x1A\n"));
        QCOMPARE(reply.body.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(qFromBigEndian<quint32>(reply.body.constData() + 16), quint32(width));
        QCOMPARE(qFromBigEndian<quint32>(reply.body.constData() + 20), quint32(height));
        const QJsonArray outbox = m_server.request("GET", "/__test/outbox").json().value("data").toArray();
        QCOMPARE(outbox.size(), 1);
        const QJsonObject message = outbox.first().toObject();
        QCOMPARE(message.value("channel").toString(), QStringLiteral("captcha"));
        QCOMPARE(message.value("key").toString(), key);
        QVERIFY(QRegularExpression("^\\d{4}$").match(message.value("code").toString()).hasMatch());
        // The answer never reaches the request log.
        const QJsonArray log = m_server.requestLog();
        QVERIFY(!QJsonDocument(log).toJson().contains(message.value("code").toString().toLatin1() + "\""));
    }

    void captchaNeedsAPurpose()
    {
        const auto reply = m_server.request("GET", "/api/common/captcha?r=1");
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("code").toInt(), 400);
    }

    void singleUpload_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("msg");
        const QByteArray png = pngBytes('a');
        const QByteArray large = pngBytes('L', 1024 * 1024 + 1);
        QTest::newRow("stored") << QByteArray("image") << digest(png, ".png").toLatin1() << png << 200 << "上传成功";
        QTest::newRow("name in capitals, stored in lower case")
            << QByteArray("image") << digest(pngBytes('c'), ".PNG").toUpper().toLatin1() << pngBytes('c') << 200
            << "上传成功";
        QTest::newRow("no image part") << QByteArray("file") << digest(pngBytes('n'), ".png").toLatin1()
                                       << pngBytes('n') << 400
                                       << "缺少图片文件";
        QTest::newRow("path as name") << QByteArray("image") << QByteArray("../../etc/passwd.png") << png << 400
                                      << "图片文件名格式不正确";
        QTest::newRow("not an image") << QByteArray("image") << digest("hello", ".jpg").toLatin1()
                                      << QByteArray("hello world, not an image") << 400 << "文件内容不是有效图片";
        QTest::newRow("too large") << QByteArray("image") << digest(large, ".png").toLatin1() << large << 413
                                   << "图片文件过大，最大支持1MB";
    }

    void singleUpload()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, data);
        QFETCH(int, status);
        QFETCH(QString, msg);
        const auto reply = upload("/api/v1/syncs/images/upload", {{field, fileName, data}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.json().value("msg").toString(), msg);
        const QString stored = QDir(m_server.dataDir())
                                   .filePath(QStringLiteral("uploads/images/user_%1/%2").arg(m_userId).arg(
                                       QString::fromLatin1(fileName).toLower()));
        QCOMPARE(QFile::exists(stored), status == 200);
        if (status == 200) {
            const QJsonObject data_ = reply.json().value("data").toObject();
            QCOMPARE(data_.value("file_name").toString(), QString::fromLatin1(fileName).toLower());
            QCOMPARE(data_.value("url").toString(),
                     QStringLiteral("/uploads/images/user_%1/%2").arg(m_userId).arg(QString::fromLatin1(fileName).toLower()));
            QCOMPARE(data_.value("md5_matches").toBool(), true);
        }
    }

    // Bytes must match their digest name: otherwise one account could plant
    // a broken picture under a name that share imports copy to others.
    void bytesNotMatchingTheirNameAreRefused()
    {
        const QByteArray first = pngBytes('k');
        const QByteArray name = digest(first, ".png").toLatin1();
        const auto forged = upload("/api/v1/syncs/images/upload", {{"image", name, pngBytes('z')}});
        QCOMPARE(forged.status, 400);
        QCOMPARE(forged.json().value("msg").toString(), QStringLiteral("图片内容与文件名不符"));
        const QString path = QDir(m_server.dataDir()).filePath(QStringLiteral("uploads/images/user_%1/").arg(m_userId) + name);
        QVERIFY(!QFile::exists(path));

        // The true bytes are then taken, and an upload of the same picture again is harmless.
        QCOMPARE(upload("/api/v1/syncs/images/upload", {{"image", name, first}}).status, 200);
        QCOMPARE(upload("/api/v1/syncs/images/upload", {{"image", name, first}}).status, 200);
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), first);
    }

    void batchUpload()
    {
        const QByteArray good = pngBytes('g'), other = pngBytes('o');
        const QByteArray goodName = digest(good, ".png").toLatin1(), otherName = digest(other, ".webp").toLatin1();
        const auto reply = upload("/api/v1/syncs/images/batch-upload",
                                  {{"images[]", goodName, good},
                                   {"file_names[0]", {}, goodName},
                                   {"images[]", otherName, other},
                                   {"file_names[1]", {}, "0123456789abcdef0123456789abcdef.png"},
                                   {"images[]", "00000000000000000000000000000000.jpg", "not an image at all"},
                                   {"file_names[2]", {}, "00000000000000000000000000000000.jpg"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("code").toInt(), 200);
        const QJsonArray results = reply.json().value("data").toObject().value("results").toArray();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0).toObject().value("status").toString(), QStringLiteral("success"));
        QCOMPARE(results.at(1).toObject().value("error").toString(), QStringLiteral("文件名不一致"));
        QCOMPARE(results.at(2).toObject().value("error").toString(), QStringLiteral("文件内容不是有效图片"));
        QCOMPARE(reply.json().value("data").toObject().value("success_count").toInt(), 1);

        QList<Part> tooMany;
        for (int i = 0; i < 21; ++i) {
            const QByteArray bytes = pngBytes(char('a' + i));
            tooMany << Part{"images[]", digest(bytes, ".png").toLatin1(), bytes}
                    << Part{"file_names[" + QByteArray::number(i) + "]", {}, digest(bytes, ".png").toLatin1()};
        }
        const auto refused = upload("/api/v1/syncs/images/batch-upload", tooMany);
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.json().value("code").toInt(), 400);
        QCOMPARE(refused.json().value("msg").toString(), QStringLiteral("批量上传文件数量超过限制（最多20个）"));
        const auto uneven = upload("/api/v1/syncs/images/batch-upload", {{"images[]", goodName, good}});
        QCOMPARE(uneven.json().value("msg").toString(), QStringLiteral("文件名数量与文件数据数量不匹配"));
    }
};

TIVRA_TEST_MAIN_CORE(TestMedia)
#include "tst_media.moc"
