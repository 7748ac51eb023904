// The devserver's registration endpoints: code sends, code checks with their
// attempt limits, registration refusals and success, captcha demands.

#include "cloud/SessionTestSupport.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kEmail = QStringLiteral("new@example.com");
const QString kMobile = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral(" pass word ");

QJsonObject emailRegistration(const QString &code)
{
    return QJsonObject{{QStringLiteral("register_type"), QStringLiteral("email")},
                       {QStringLiteral("username"), kEmail},
                       {QStringLiteral("email"), kEmail},
                       {QStringLiteral("email_code"), code},
                       {QStringLiteral("password"), kPassword},
                       {QStringLiteral("confirm_password"), kPassword},
                       {QStringLiteral("product"), QStringLiteral("tivra")}};
}

} // namespace

class TestRegistrationEndpoints : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;

    QJsonObject post(const QString &path, const QJsonObject &body)
    {
        const auto r = m_server.request("POST", path, toJson(body));
        if (r.status != 200)
            return QJsonObject{{QStringLiteral("http"), r.status}};
        return r.json();
    }

    QJsonObject sendEmailCode(const QString &email = kEmail)
    {
        return post(QStringLiteral("/api/v1/email-codes"),
                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("product"), QStringLiteral("tivra")}});
    }

    QJsonObject sendSmsCode(const QString &captcha = QString())
    {
        QJsonObject body{{QStringLiteral("mobile"), kMobile},
                         {QStringLiteral("event"), QStringLiteral("register")},
                         {QStringLiteral("product"), QStringLiteral("tivra")}};
        if (!captcha.isEmpty()) {
            body.insert(QStringLiteral("captcha"), captcha);
            body.insert(QStringLiteral("captcha_id"), QStringLiteral("sms_register"));
        }
        return post(QStringLiteral("/api/sms/send"), body);
    }

    QJsonObject checkCode(const QString &path, const QString &field, const QString &address, const QString &code)
    {
        const QByteArray form = "captcha=" + QUrl::toPercentEncoding(code) + "&" + field.toLatin1() + "="
                                + QUrl::toPercentEncoding(address) + "&event=register";
        const auto r = m_server.request("POST", path, form, {{"Content-Type", "application/x-www-form-urlencoded"}});
        return r.json();
    }

    QString drawCaptcha(const QString &purpose)
    {
        m_server.request("GET", QStringLiteral("/api/common/captcha?id=") + purpose, {}, {{"Accept", "image/*"}});
        return lastCaptchaAnswer(m_server, purpose + QStringLiteral("@127.0.0.1"));
    }

private slots:
    void init()
    {
        QVERIFY(startServer(m_server));
        // Refusals in these tests would otherwise bring the captcha in.
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_captcha_after"), 1000}}));
    }

    void cleanup() { m_server.stop(); }

    void emailCodeSendRules()
    {
        QCOMPARE(sendEmailCode(QStringLiteral("not-an-address")).value(QStringLiteral("msg")).toString(),
                 QStringLiteral("请输入正确的邮箱地址"));
        QJsonObject r = sendEmailCode();
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(lastCode(m_server, kEmail).size(), 6);
        r = sendEmailCode();
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 429);

        QVERIFY(createAccount(m_server, QStringLiteral("taken@example.com"), kPassword,
                              QStringLiteral("taken@example.com")));
        r = sendEmailCode(QStringLiteral("taken@example.com"));
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 409);
        QCOMPARE(r.value(QStringLiteral("msg")).toString(), QStringLiteral("该邮箱已注册"));
    }

    void codeCheckLimits()
    {
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString code = lastCode(m_server, kEmail);
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        const QString path = QStringLiteral("/api/ems/check");

        // A check does not consume the code.
        QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, code).value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, code).value(QStringLiteral("code")).toInt(), 200);

        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, wrong).value(QStringLiteral("msg")).toString(),
                     QStringLiteral("邮箱验证码不正确"));
        }
        // The fifth wrong attempt voids it: the right code no longer helps.
        QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, wrong).value(QStringLiteral("msg")).toString(),
                 QStringLiteral("验证码错误次数过多，请重新获取"));
        QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, code).value(QStringLiteral("msg")).toString(),
                 QStringLiteral("验证码错误次数过多，请重新获取"));

        // A new code, then it expires.
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("advance_sec"), 61}}));
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString second = lastCode(m_server, kEmail);
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("advance_sec"), 11 * 60}}));
        QCOMPARE(checkCode(path, QStringLiteral("email"), kEmail, second).value(QStringLiteral("msg")).toString(),
                 QStringLiteral("验证码已过期，请重新获取"));
    }

    void wrongCodesAreLimitedPerAddress()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("code_interval_sec"), 0},
                                               {QStringLiteral("address_attempts"), 3}}));
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString code = lastCode(m_server, kEmail);
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        for (int i = 0; i < 3; ++i)
            checkCode(QStringLiteral("/api/ems/check"), QStringLiteral("email"), kEmail, wrong);
        // A fresh code does not reset the address's count.
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString fresh = lastCode(m_server, kEmail);
        QCOMPARE(checkCode(QStringLiteral("/api/ems/check"), QStringLiteral("email"), kEmail, fresh)
                     .value(QStringLiteral("msg"))
                     .toString(),
                 QStringLiteral("验证码错误次数过多，请1小时后再试"));
    }

    void registrationRefusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("msg");
        QTest::newRow("product") << "product" << QJsonValue(QStringLiteral("x")) << QStringLiteral("产品标识无效");
        QTest::newRow("type") << "register_type" << QJsonValue(QStringLiteral("fax")) << QStringLiteral("注册类型无效");
        QTest::newRow("username") << "username" << QJsonValue(QStringLiteral("other@example.com"))
                                  << QStringLiteral("用户名与注册账号不一致");
        QTest::newRow("short password") << "password" << QJsonValue(QStringLiteral("12345"))
                                        << QStringLiteral("密码长度需为6-64位");
        QTest::newRow("confirm trimmed") << "confirm_password" << QJsonValue(kPassword.trimmed())
                                         << QStringLiteral("两次输入的密码不一致");
        QTest::newRow("wrong code") << "email_code" << QJsonValue(QStringLiteral("wrong"))
                                    << QStringLiteral("邮箱验证码不正确");
    }

    void registrationRefusals()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, msg);
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        QJsonObject body = emailRegistration(lastCode(m_server, kEmail));
        body.insert(key, value);
        const QJsonObject r = post(QStringLiteral("/api/v1/users"), body);
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 400);
        QCOMPARE(r.value(QStringLiteral("msg")).toString(), msg);
    }

    void registrationByEmailSignsIn()
    {
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString code = lastCode(m_server, kEmail);
        QJsonObject r = post(QStringLiteral("/api/v1/users"), emailRegistration(code));
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
        const QJsonObject data = r.value(QStringLiteral("data")).toObject();
        const QString token = data.value(QStringLiteral("token")).toString();
        QCOMPARE(token.split(QLatin1Char('.')).size(), 3);
        QCOMPARE(data.value(QStringLiteral("email")).toString(), kEmail);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/v1/subscriptions/current"), {},
                                  {{"Authorization", "Bearer " + token.toLatin1()}})
                     .status,
                 200);
        // The password works as typed, blanks included.
        QVERIFY(!issueToken(m_server, kEmail, kPassword, QStringLiteral("d")).isEmpty());
        QVERIFY(issueToken(m_server, kEmail, kPassword.trimmed(), QStringLiteral("d")).isEmpty());

        // The code is used up and the address taken.
        r = post(QStringLiteral("/api/v1/users"), emailRegistration(code));
        QCOMPARE(r.value(QStringLiteral("msg")).toString(), QStringLiteral("验证码已过期，请重新获取"));
    }

    void registrationWithoutToken()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_returns_token"), false}}));
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QJsonObject r = post(QStringLiteral("/api/v1/users"), emailRegistration(lastCode(m_server, kEmail)));
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
        QVERIFY(!r.value(QStringLiteral("data")).toObject().contains(QStringLiteral("token")));
    }

    void smsCodeNeedsCaptchaAfterTheFirst()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("code_interval_sec"), 0}}));
        QJsonObject r = sendSmsCode();
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
        QVERIFY(r.value(QStringLiteral("data")).toObject().value(QStringLiteral("require_captcha_next")).toBool());

        r = sendSmsCode();
        QCOMPARE(r.value(QStringLiteral("msg")).toString(), QStringLiteral("请输入图形验证码"));
        QVERIFY(r.value(QStringLiteral("data")).toObject().value(QStringLiteral("require_captcha")).toBool());

        const QString answer = drawCaptcha(QStringLiteral("sms_register"));
        QCOMPARE(answer.size(), 4);
        r = sendSmsCode(answer);
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);

        // Register with the latest code; the SMS check names it wrong or right.
        const QString code = lastCode(m_server, kMobile);
        QCOMPARE(checkCode(QStringLiteral("/api/sms/check"), QStringLiteral("mobile"), kMobile, QStringLiteral("x"))
                     .value(QStringLiteral("msg"))
                     .toString(),
                 QStringLiteral("短信验证码不正确"));
        const QJsonObject body{{QStringLiteral("register_type"), QStringLiteral("mobile")},
                               {QStringLiteral("username"), kMobile},
                               {QStringLiteral("mobile"), kMobile},
                               {QStringLiteral("sms_code"), code},
                               {QStringLiteral("password"), kPassword},
                               {QStringLiteral("confirm_password"), kPassword},
                               {QStringLiteral("product"), QStringLiteral("tivra")}};
        r = post(QStringLiteral("/api/v1/users"), body);
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
        QCOMPARE(r.value(QStringLiteral("data")).toObject().value(QStringLiteral("mobile")).toString(), kMobile);
    }

    void registrationCaptchaAfterRepeatedFailures()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_captcha_after"), 2}}));
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString code = lastCode(m_server, kEmail);
        QJsonObject bad = emailRegistration(code);
        bad.insert(QStringLiteral("confirm_password"), QStringLiteral("different"));
        post(QStringLiteral("/api/v1/users"), bad);
        post(QStringLiteral("/api/v1/users"), bad);
        QJsonObject r = post(QStringLiteral("/api/v1/users"), emailRegistration(code));
        QCOMPARE(r.value(QStringLiteral("msg")).toString(), QStringLiteral("请输入图形验证码"));
        const QJsonObject data = r.value(QStringLiteral("data")).toObject();
        QVERIFY(data.value(QStringLiteral("need_captcha")).toBool());
        QCOMPARE(data.value(QStringLiteral("captcha_id")).toString(), QStringLiteral("register"));

        // The mobile page draws under the SMS key and submits under "register".
        QJsonObject withCaptcha = emailRegistration(code);
        withCaptcha.insert(QStringLiteral("captcha"), drawCaptcha(QStringLiteral("sms_register")));
        withCaptcha.insert(QStringLiteral("captcha_id"), QStringLiteral("register"));
        r = post(QStringLiteral("/api/v1/users"), withCaptcha);
        QCOMPARE(r.value(QStringLiteral("code")).toInt(), 200);
    }

    void codesAndPasswordsStayOutOfRequestRecords()
    {
        QCOMPARE(sendEmailCode().value(QStringLiteral("code")).toInt(), 200);
        const QString code = lastCode(m_server, kEmail);
        post(QStringLiteral("/api/v1/users"), emailRegistration(code));
        for (const QJsonValue &entry : m_server.requestLog()) {
            const QJsonObject o = entry.toObject();
            if (o.value(QStringLiteral("method")).toString() == QLatin1String("NOTE"))
                continue;
            const QString body = o.value(QStringLiteral("body")).toString();
            QVERIFY2(!body.contains(code) && !body.contains(kPassword), qPrintable(body));
        }
    }
};

TIVRA_TEST_MAIN_CORE(TestRegistrationEndpoints)
#include "tst_registrationendpoints.moc"
