#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QRegularExpression>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using tivra::test::DevServerProcess;

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonObject decodePart(const QString &token, int index)
{
    const QByteArray part = token.toLatin1().split('.').value(index);
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding)).object();
}

} // namespace

// Accounts, password storage and the session tokens of the stand-in.
class TestAccounts : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;

    int createAccount(DevServerProcess &server, const QString &name, const QString &password,
                      const QString &email = QString()) const
    {
        return server
            .request("POST", QStringLiteral("/__test/accounts"),
                     json({{"username", name}, {"password", password}, {"email", email}}))
            .status;
    }

    QString mint(DevServerProcess &server, const QString &name, const QString &password,
                 const QString &device = QStringLiteral("dev-1"), qint64 ttl = 0, int *status = nullptr) const
    {
        const auto r = server.request(
            "POST", QStringLiteral("/__test/tokens"),
            json({{"username", name}, {"password", password}, {"device_id", device}, {"ttl_sec", ttl}}));
        if (status)
            *status = r.status;
        return r.json().value("data").toObject().value("token").toString();
    }

    // A request to an endpoint that needs a session.
    DevServerProcess::Response withToken(DevServerProcess &server, const QString &token) const
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isNull())
            headers.append({"Authorization", "Bearer " + token.toLatin1()});
        return server.request("POST", QStringLiteral("/api/v1/syncs/images/upload"), QByteArray(), headers);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        QCOMPARE(createAccount(m_server, "owner", "Secret pw", "owner@example.test"), 200);
    }

    // Every route that serves an account refuses a request without a token
    // and one with a forged token, whatever the method and path.
    void everySignedInRouteRefusesMissingAndForgedTokens()
    {
        // Routes a visitor may call before signing in.
        const QSet<QString> publicRoutes{
            QStringLiteral("GET /ping"),
            // The update check carries no session.
            QStringLiteral("GET /api/common/init"),
            QStringLiteral("GET /api/common/captcha"),
            QStringLiteral("POST /api/v1/sessions"),
            QStringLiteral("POST /api/v1/email-codes"),
            QStringLiteral("POST /api/sms/send"),
            QStringLiteral("POST /api/ems/check"),
            QStringLiteral("POST /api/sms/check"),
            QStringLiteral("POST /api/v1/users"),
            // Pictures are public by their digest name, as the cloud serves them.
            QStringLiteral("GET /uploads/images/{folder}/{name}"),
        };
        const auto listed = m_server.request("GET", QStringLiteral("/__test/routes"));
        QCOMPARE(listed.status, 200);
        const QJsonArray routes = listed.json().value("data").toArray();
        QVERIFY(routes.size() > 30);

        // Signed with a key the server does not hold.
        const QByteArray header = b64url(json({{"alg", "HS256"}, {"typ", "JWT"}}));
        const QByteArray claims = b64url(json({{"user_id", 1}, {"username", "owner"}, {"sid", "x"}, {"jti", "y"},
                                               {"exp", QDateTime::currentSecsSinceEpoch() + 3600}}));
        const QByteArray forged = header + '.' + claims + '.' + b64url(QByteArray(32, 'k'));

        int checked = 0;
        for (const QJsonValue &value : routes) {
            const QString method = value.toObject().value("method").toString();
            QString path = value.toObject().value("path").toString();
            if (publicRoutes.contains(method + QLatin1Char(' ') + path))
                continue;
            path.replace(QRegularExpression(QStringLiteral("\\{[^}]+\\}")), QStringLiteral("1"));
            for (const QByteArray &token : {QByteArray(), forged}) {
                QList<QPair<QByteArray, QByteArray>> headers;
                if (!token.isEmpty())
                    headers.append({"Authorization", "Bearer " + token});
                const auto reply = m_server.request(method.toLatin1(), path, QByteArray("{}"), headers);
                QVERIFY2(reply.status == 401, qPrintable(QStringLiteral("%1 %2 %3 answered %4")
                                                             .arg(method, path, token.isEmpty() ? "without token" : "with a forged token")
                                                             .arg(reply.status)));
                ++checked;
            }
        }
        QVERIFY(checked > 50);
    }

    void accountsAreUnique_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status");
        QTest::newRow("same name, other case") << "OWNER" << "" << 409;
        QTest::newRow("name taken as an e-mail") << "x" << "Owner@Example.test" << 409;
        QTest::newRow("empty name") << "  " << "" << 409;
        QTest::newRow("new account") << "second" << "second@example.test" << 200;
    }

    void accountsAreUnique()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(int, status);
        QCOMPARE(createAccount(m_server, name, "pw", email), status);
    }

    void tokensAreSignedJwts()
    {
        int status = 0;
        // The password is checked exactly as typed.
        QVERIFY(mint(m_server, "owner", "Secret pw ", "dev-1", 0, &status).isEmpty());
        QCOMPARE(status, 403);
        const QString token = mint(m_server, "owner@example.test", "Secret pw", "dev-1", 0, &status);
        QCOMPARE(status, 200);
        QCOMPARE(token.count('.'), 2);
        QCOMPARE(decodePart(token, 0), (QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}}));
        const QJsonObject claims = decodePart(token, 1);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(claims.value("exp").toInteger() > now + 6 * 24 * 3600);
        QVERIFY(qAbs(claims.value("iat").toInteger() - now) < 60);
        QCOMPARE(claims.value("username").toString(), QStringLiteral("owner"));
        QVERIFY(claims.value("user_id").toInteger() > 0);
        QVERIFY(!claims.value("sid").toString().isEmpty());
        QVERIFY(!claims.value("jti").toString().isEmpty());
        // Accepted: the request gets past the session check to the body check.
        QCOMPARE(withToken(m_server, token).status, 400);
    }

    void sessionChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("msg");
        QTest::newRow("no token") << "missing" << "缺少访问令牌";
        QTest::newRow("not a token") << "garbage" << "Token无效";
        QTest::newRow("payload changed") << "tampered" << "Token无效";
        QTest::newRow("unsigned") << "alg-none" << "Token无效";
        QTest::newRow("another server's token") << "foreign" << "Token无效";
        QTest::newRow("expired") << "expired" << "Token过期";
        QTest::newRow("replaced by a newer login of the device") << "replaced" << "Token无效";
        QTest::newRow("revoked") << "revoked" << "Token无效";
        QTest::newRow("taken over by another device") << "kicked" << "您的账号已在其他电脑登录，本机已退出登录";
    }

    void sessionChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, msg);
        const QString device = QStringLiteral("dev-") + kind;
        QString token = mint(m_server, "owner", "Secret pw", device);
        if (kind == QLatin1String("missing")) {
            token = QString();
        } else if (kind == QLatin1String("garbage")) {
            token = QStringLiteral("abc");
        } else if (kind == QLatin1String("tampered")) {
            QJsonObject claims = decodePart(token, 1);
            claims.insert("user_id", 999);
            const QStringList parts = token.split('.');
            token = parts.at(0) + '.' + QString::fromLatin1(b64url(json(claims))) + '.' + parts.at(2);
        } else if (kind == QLatin1String("alg-none")) {
            const QStringList parts = token.split('.');
            token = QString::fromLatin1(b64url(json({{"alg", "none"}, {"typ", "JWT"}}))) + '.' + parts.at(1) + '.';
        } else if (kind == QLatin1String("foreign")) {
            DevServerProcess other;
            QVERIFY(other.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
            QCOMPARE(createAccount(other, "owner", "Secret pw"), 200);
            token = mint(other, "owner", "Secret pw", device);
            QCOMPARE(withToken(other, token).status, 400);  // valid where it was made
        } else if (kind == QLatin1String("expired")) {
            token = mint(m_server, "owner", "Secret pw", device, -5);
        } else if (kind == QLatin1String("replaced")) {
            mint(m_server, "owner", "Secret pw", device);
        } else {
            const QString action = kind == QLatin1String("kicked") ? "kick" : "revoke";
            QCOMPARE(m_server.request("POST", QStringLiteral("/__test/sessions/") + action,
                                      json({{"username", "owner"}, {"device_id", device}}))
                         .status,
                     200);
        }
        const auto reply = withToken(m_server, token);
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.json().value("code").toInt(), 401);
        QCOMPARE(reply.json().value("msg").toString(), msg);
        QCOMPARE(reply.json().value("data").toObject().value("device_kicked").toBool(), kind == QLatin1String("kicked"));
    }

    void secretAndPasswordsStayPrivate()
    {
        QTemporaryDir data;
        const QStringList args{QStringLiteral("--data"), data.path()};
        DevServerProcess first;
        QVERIFY(first.start(args));
        QCOMPARE(createAccount(first, "alice", "same password"), 200);
        QCOMPARE(createAccount(first, "bob", "same password"), 200);
        const QString token = mint(first, "alice", "same password");
        first.stop();

        // A restart on the same data folder keeps sessions valid.
        DevServerProcess second;
        QVERIFY(second.start(args));
        QCOMPARE(withToken(second, token).status, 400);
        second.stop();

        QFile secret(QDir(data.path()).filePath("secret.key"));
        QCOMPARE(secret.size(), 32);
        QCOMPARE(secret.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                         | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // Salted PBKDF2 with the default work factor; the password itself is nowhere.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
            db.setDatabaseName(QDir(data.path()).filePath("devserver.db"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("SELECT password_hash, salt, iterations FROM users ORDER BY id"));
            QList<QByteArray> hashes;
            while (query.next()) {
                QCOMPARE(query.value(0).toByteArray().size(), 32);
                QCOMPARE(query.value(1).toByteArray().size(), 16);
                QCOMPARE(query.value(2).toInt(), 200000);
                hashes << query.value(0).toByteArray();
            }
            QCOMPARE(hashes.size(), 2);
            QVERIFY(hashes.at(0) != hashes.at(1));
        }
        QSqlDatabase::removeDatabase("inspect");
        QFile file(QDir(data.path()).filePath("devserver.db"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("same password"));
    }
};

TIVRA_TEST_MAIN_CORE(TestAccounts)
#include "tst_accounts.moc"
