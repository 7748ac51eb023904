#include "support/TestEnvironment.h"

#include "core/JwtUtils.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {
QStringList g_messages;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

QString part(const QByteArray &json)
{
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray &payloadJson)
{
    return part(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') + part(payloadJson) + QStringLiteral(".c2ln");
}

struct Captured
{
    Captured()
    {
        g_messages.clear();
        previous = qInstallMessageHandler(capture);
    }
    ~Captured() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};
} // namespace

class TestJwt : public QObject
{
    Q_OBJECT

private slots:
    void decodeFailures_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << QString() << "[JwtUtils] ctx token 为空，跳过解析";
        QTest::newRow("two parts") << "a.b" << "[JwtUtils] ctx token 段数异常 size= 2";
        QTest::newRow("four parts") << "a.b.c.d" << "[JwtUtils] ctx token 段数异常 size= 4";
        QTest::newRow("empty payload") << "a..c" << "[JwtUtils] ctx payload base64url 解码失败 length= 0";
        QTest::newRow("payload of foreign characters") << "a.!!!!.c" << "[JwtUtils] ctx payload base64url 解码失败 length= 4";
        QTest::newRow("array") << token("[1,2]") << "[JwtUtils] ctx payload JSON 解析失败 error= \"no error occurred\" length= 5";
        QTest::newRow("plus and slash lose characters")
            << QStringLiteral("a.") + part(R"({"exp":1,"n":"??>"})").replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/')) + QStringLiteral(".c")
            << "*JSON 解析失败*";
    }
    void decodeFailures()
    {
        QFETCH(QString, token);
        QFETCH(QString, warning);
        Captured log;
        QVERIFY(JwtUtils::decodePayload(token, "ctx").isEmpty());
        QCOMPARE(g_messages.size(), 1);
        if (warning.startsWith(QLatin1Char('*')))
            QVERIFY2(g_messages.first().contains(warning.mid(1).chopped(1)), qPrintable(g_messages.first()));
        else
            QCOMPARE(g_messages.first(), warning);
        QCOMPARE(JwtUtils::parseExpMs(token), 0);
    }

    void payloadNeverLogged()
    {
        Captured log;
        const QString bad = QStringLiteral("h.") + part(R"({"user_id":"u-31337","username":"alice")") + QStringLiteral(".s");
        JwtUtils::decodePayload(bad, "ctx");
        JwtUtils::logTokenDiagnostics(token(R"({"user_id":31337,"username":"alice","exp":4102444800})"), "登录成功");
        QCOMPARE(g_messages.size(), 2);
        for (const QString &line : std::as_const(g_messages)) {
            QVERIFY2(!line.contains(QLatin1String("alice")) && !line.contains(QLatin1String("31337")), qPrintable(line));
            QVERIFY(!line.contains(part(R"({"user_id":"u-31337","username":"alice")")));
        }
    }

    void expiry_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<qint64>("expMs");
        QTest::newRow("integer") << QByteArray(R"({"exp":1700000000})") << qint64(1700000000000);
        QTest::newRow("fraction cut") << QByteArray(R"({"exp":1700000000.9})") << qint64(1700000000000);
        QTest::newRow("string") << QByteArray(R"({"exp":"1700000000"})") << qint64(0);
        QTest::newRow("zero") << QByteArray(R"({"exp":0})") << qint64(0);
        QTest::newRow("negative") << QByteArray(R"({"exp":-5})") << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({"iat":5})") << qint64(0);
        QTest::newRow("empty object") << QByteArray("{}") << qint64(0);
        QTest::newRow("padding present") << QByteArray(R"({"exp":12})") << qint64(12000);
    }
    void expiry()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qint64, expMs);
        QString t = token(payload);
        if (QTest::currentDataTag() == QByteArray("padding present")) {
            const QStringList parts = t.split(QLatin1Char('.'));
            t = parts.at(0) + QLatin1Char('.') + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding))
                + QLatin1Char('.') + parts.at(2);
            QVERIFY(t.contains(QLatin1Char('=')));
        }
        QCOMPARE(JwtUtils::parseExpMs(t), expMs);
    }

    void diagnostics_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("expected");  // with NOW for the current time's fields
        const qint64 iat = 1700000000;
        const QString iatText = QDateTime::fromSecsSinceEpoch(iat).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        const QString expText = QDateTime::fromSecsSinceEpoch(iat + 86400).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QTest::newRow("expired, with iat")
            << QByteArray(R"({"iat":1700000000,"exp":1700086400,"user_id":7,"username":"bob"})")
            << QStringLiteral("[TokenDiag] ctx | iat=1700000000(\"%1\") | exp=1700086400(\"%2\") | now=NOW | 剩余=REMs(\"-1.00\"天)"
                              " | 总有效期=86400s(\"1.00\"天) | user_id=\"(present)\" | username=\"(present)\"")
                   .arg(iatText, expText);
        QTest::newRow("no iat")
            << QByteArray(R"({"exp":1700086400})")
            << QStringLiteral("[TokenDiag] ctx | iat=0(\"(missing)\") | exp=1700086400(\"%1\") | now=NOW | 剩余=REMs(\"-1.00\"天)"
                              " | 总有效期=-1s(\"-1.00\"天) | user_id=\"\" | username=\"\"")
                   .arg(expText);
        QTest::newRow("no exp")
            << QByteArray(R"({"iat":1700000000})")
            << QStringLiteral("[TokenDiag] ctx | iat=1700000000(\"%1\") | exp=0(\"(missing)\") | now=NOW | 剩余=-1s(\"-1.00\"天)"
                              " | 总有效期=-1s(\"-1.00\"天) | user_id=\"\" | username=\"\"")
                   .arg(iatText);
    }
    void diagnostics()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, expected);
        Captured log;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        JwtUtils::logTokenDiagnostics(token(payload), "ctx");
        QCOMPARE(g_messages.size(), 1);
        QString line = g_messages.first();
        // Replace the current-time fields (now and remaining) read within a second of ours.
        for (qint64 t : {now, now + 1}) {
            QString candidate = expected;
            candidate.replace(QStringLiteral("NOW"), QString::number(t));
            candidate.replace(QStringLiteral("REM"), QString::number(1700086400 - t));
            if (candidate == line) {
                expected = candidate;
                break;
            }
        }
        QCOMPARE(line, expected);
    }

    void diagnosticsOfAValidToken()
    {
        Captured log;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QByteArray payload = QStringLiteral(R"({"iat":%1,"exp":%2})").arg(now - 86400).arg(now + 2 * 86400).toUtf8();
        JwtUtils::logTokenDiagnostics(token(payload), "session 续订");
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(g_messages.first().contains(QStringLiteral("总有效期=259200s(\"3.00\"天)")), qPrintable(g_messages.first()));
        QVERIFY(g_messages.first().contains(QStringLiteral("天)")));
        QVERIFY(g_messages.first().contains(QRegularExpression(QStringLiteral("剩余=17\\d{4}s\\(\"(2.00|1.99)\"天\\)"))));
    }

    void diagnosticsAfterAFailureWritesNoLine()
    {
        Captured log;
        JwtUtils::logTokenDiagnostics(QStringLiteral("a.b"), "Token 恢复");
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(g_messages.first().contains(QStringLiteral("段数异常")));
    }
};

TIVRA_TEST_MAIN_CORE(TestJwt)
#include "tst_jwt.moc"
