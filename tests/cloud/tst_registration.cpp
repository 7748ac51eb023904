// CloudService registration: code requests and their duplicates, captcha
// demands, code checks, registration with and without a session token.

#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kPassword = QStringLiteral(" secret pw ");

QJsonObject bodyOf(const QJsonObject &logEntry)
{
    return QJsonDocument::fromJson(logEntry.value(QStringLiteral("body")).toString().toUtf8()).object();
}

QJsonObject statusFault(int status, const QJsonObject &body)
{
    return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), body}};
}

} // namespace

class TestRegistration : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    CloudService *m_service = nullptr;
    int m_nextAddress = 0;

    QString freshEmail() { return QStringLiteral("user%1@example.com").arg(++m_nextAddress); }
    QString freshMobile() { return QStringLiteral("1390000%1").arg(1000 + ++m_nextAddress); }

    // Asks for an e-mail code and returns it from the server's notes.
    QString emailCodeFor(const QString &email)
    {
        QSignalSpy sent(m_service, &CloudService::registerCodeSent);
        m_service->sendEmailRegisterCode(email);
        if (!sent.wait(10000))
            return QString();
        return lastCode(m_server, email);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        useServer(m_server);
    }

    void init()
    {
        clearCloudSettings();
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_captcha_after"), 1000},
                                               {QStringLiteral("code_interval_sec"), 0},
                                               {QStringLiteral("register_returns_token"), true}}));
        m_service = freshService(m_server);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void emailCodeAndItsDuplicate()
    {
        const QString email = freshEmail();
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/email-codes"), QStringLiteral("delay"),
                                     QJsonObject{{QStringLiteral("delay_ms"), 300}}));
        QSignalSpy sent(m_service, &CloudService::registerCodeSent);
        QSignalSpy failed(m_service, &CloudService::registerCodeFailed);
        m_service->sendEmailRegisterCode(QStringLiteral("  ") + email + QStringLiteral(" "));
        m_service->sendEmailRegisterCode(email);  // dropped while the first is out
        QVERIFY(sent.wait(10000));
        QTest::qWait(300);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(sent.first().first().toString(), QStringLiteral("验证码已发送"));
        const QJsonArray requests = requestsTo(m_server, "POST", QStringLiteral("/api/v1/email-codes"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(bodyOf(requests.first().toObject()).value(QStringLiteral("email")).toString(), email);
        QCOMPARE(requests.first()
                     .toObject()
                     .value(QStringLiteral("headers"))
                     .toObject()
                     .value(QStringLiteral("x-app-ident"))
                     .toString(),
                 QStringLiteral("velmorit"));

        // After the reply a new request goes out again.
        m_service->sendEmailRegisterCode(email);
        QVERIFY(sent.wait(10000));
    }

    void emailCodeReplyTexts_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text");
        QTest::newRow("text data when no msg")
            << statusFault(200, {{QStringLiteral("code"), 200}, {QStringLiteral("data"), QStringLiteral("已发往邮箱")}})
            << true << QStringLiteral("已发往邮箱");
        QTest::newRow("neither") << statusFault(200, {{QStringLiteral("code"), 1}}) << true
                                 << QStringLiteral("验证码已发送");
        QTest::newRow("failing code, empty msg")
            << statusFault(200, {{QStringLiteral("code"), 409}, {QStringLiteral("msg"), QString()}}) << false
            << QString();
        QTest::newRow("failing code, no msg") << statusFault(200, {{QStringLiteral("code"), 409}}) << false
                                              << QStringLiteral("发送验证码失败");
        QTest::newRow("http error with msg")
            << statusFault(429, {{QStringLiteral("code"), 429}, {QStringLiteral("msg"), QStringLiteral("太频繁")}})
            << false << QStringLiteral("太频繁");
        QTest::newRow("registered address") << QJsonObject() << false << QStringLiteral("该邮箱已注册");
    }

    void emailCodeReplyTexts()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, success);
        QFETCH(QString, text);
        QString email = freshEmail();
        if (fault.isEmpty())
            QVERIFY(createAccount(m_server, email, kPassword, email));
        else
            QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/email-codes"), QStringLiteral("status"), fault));
        QSignalSpy sent(m_service, &CloudService::registerCodeSent);
        QSignalSpy failed(m_service, &CloudService::registerCodeFailed);
        m_service->sendEmailRegisterCode(email);
        QTRY_COMPARE(sent.size() + failed.size(), 1);
        QSignalSpy &spy = success ? sent : failed;
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), text);
    }

    void smsCodeAsksForCaptcha()
    {
        const QString mobile = freshMobile();
        QStringList order;
        connect(m_service, &CloudService::smsRegisterCaptchaRequired, this,
                [&order](const QString &id) { order << QStringLiteral("captcha:") + id; });
        connect(m_service, &CloudService::registerCodeSent, this, [&order](const QString &) { order << "sent"; });
        connect(m_service, &CloudService::registerCodeFailed, this, [&order](const QString &m) { order << m; });

        // The first code is sent; the server wants a captcha for the next one.
        m_service->sendSmsRegisterCode(mobile, QStringLiteral("   "), QStringLiteral("sms_register"));
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{QStringLiteral("captcha:sms_register"), QStringLiteral("sent")}));
        const QJsonObject first = bodyOf(requestsTo(m_server, "POST", QStringLiteral("/api/sms/send")).first().toObject());
        QVERIFY(!first.contains(QStringLiteral("captcha")));
        QCOMPARE(first.value(QStringLiteral("event")).toString(), QStringLiteral("register"));

        // Without one the next is refused, again with the captcha demand first.
        order.clear();
        m_service->sendSmsRegisterCode(mobile, QString(), QStringLiteral("sms_register"));
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{QStringLiteral("captcha:sms_register"), QStringLiteral("请输入图形验证码")}));

        // With the captcha drawn for this caller it goes through.
        m_server.request("GET", QStringLiteral("/api/common/captcha?id=sms_register"));
        const QString answer = lastCaptchaAnswer(m_server, QStringLiteral("sms_register@127.0.0.1"));
        order.clear();
        m_service->sendSmsRegisterCode(mobile, QStringLiteral(" ") + answer, QStringLiteral(" sms_register "));
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order.last(), QStringLiteral("sent"));
        QCOMPARE(order.first(), QStringLiteral("captcha: sms_register "));
    }

    void registerByEmailSignsIn()
    {
        const QString email = freshEmail();
        const QString code = emailCodeFor(email);
        QCOMPARE(code.size(), 6);
        QStringList order;
        connect(m_service, &CloudService::registerSucceeded, this,
                [&order](const QString &account, const QString &password, bool authenticated) {
                    order << QStringLiteral("registered %1 %2 %3").arg(account, password).arg(authenticated);
                });
        connect(m_service, &CloudService::loginSuccess, this, [&order] { order << QStringLiteral("loginSuccess"); });
        QSignalSpy context(m_service, &CloudService::accountContextUpdated);
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        m_service->registerByEmail(QStringLiteral(" ") + email, QStringLiteral(" ") + code + QStringLiteral(" "),
                                   kPassword, kPassword, QString(), QString());
        QVERIFY(context.wait(10000));
        QCOMPARE(order, (QStringList{QStringLiteral("registered %1 %2 1").arg(email, kPassword),
                                     QStringLiteral("loginSuccess")}));
        QVERIFY(m_service->isLoggedIn());
        QCOMPARE(m_service->currentUser().email, email);
        // No login attempt was open: the context does not report a session.
        QCOMPARE(ready.size(), 0);
        QCOMPARE(m_service->settings()->value(QStringLiteral("cloud/login_name")).toString(), email);
        QVERIFY(!m_service->settings()->contains(QStringLiteral("cloud/password")));
        QVERIFY(m_service->settings()->contains(QStringLiteral("cloud/token")));

        // The password went as typed; the confirmation too.
        const QJsonObject sent =
            requestsTo(m_server, "POST", QStringLiteral("/api/v1/users")).first().toObject();
        QVERIFY(!sent.value(QStringLiteral("body")).toString().contains(kPassword));  // redacted in the log
        const QJsonObject body = bodyOf(sent);
        QCOMPARE(body.value(QStringLiteral("username")).toString(), email);
        QVERIFY(!body.contains(QStringLiteral("captcha")));
        QVERIFY(!issueToken(m_server, email, kPassword, QStringLiteral("d")).isEmpty());
    }

    void registerByMobileWithoutToken()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_returns_token"), false}}));
        const QString mobile = freshMobile();
        // Earlier tests sent codes from this address: the server wants a captcha.
        m_server.request("GET", QStringLiteral("/api/common/captcha?id=sms_register"));
        const QString answer = lastCaptchaAnswer(m_server, QStringLiteral("sms_register@127.0.0.1"));
        QSignalSpy sent(m_service, &CloudService::registerCodeSent);
        m_service->sendSmsRegisterCode(mobile, answer, QStringLiteral("sms_register"));
        QVERIFY(sent.wait(10000));
        QSignalSpy registered(m_service, &CloudService::registerSucceeded);
        QSignalSpy success(m_service, &CloudService::loginSuccess);
        m_service->registerByMobile(mobile, lastCode(m_server, mobile), kPassword, kPassword, QString(),
                                    QStringLiteral("register"));
        QVERIFY(registered.wait(10000));
        QCOMPARE(registered.first().at(0).toString(), mobile);
        QCOMPARE(registered.first().at(2).toBool(), false);
        QTest::qWait(200);
        QCOMPARE(success.size(), 0);
        QVERIFY(!m_service->isLoggedIn());
    }

    void oneRegistrationAtATime()
    {
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/users"), QStringLiteral("delay"),
                                     QJsonObject{{QStringLiteral("delay_ms"), 300}}));
        QSignalSpy failed(m_service, &CloudService::registerFailed);
        m_service->registerByEmail(freshEmail(), QStringLiteral("123456"), kPassword, kPassword, QString(), QString());
        m_service->registerByMobile(freshMobile(), QStringLiteral("123456"), kPassword, kPassword, QString(), QString());
        QVERIFY(failed.wait(10000));
        QTest::qWait(300);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("验证码已过期，请重新获取"));
        QCOMPARE(requestsTo(m_server, "POST", QStringLiteral("/api/v1/users")).size(), 1);
    }

    void registrationCaptchaDemand_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("captchaId");
        QTest::addColumn<QString>("text");
        const QJsonObject demand{{QStringLiteral("need_captcha"), true}};
        QTest::newRow("http 400 without server id")
            << statusFault(400, {{QStringLiteral("code"), 400}, {QStringLiteral("data"), demand}})
            << QStringLiteral("reg-key") << QStringLiteral("协议错误，请联系技术支持");
        QTest::newRow("server names the captcha")
            << statusFault(200, {{QStringLiteral("code"), 400},
                                 {QStringLiteral("msg"), QStringLiteral("请输入图形验证码")},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("need_captcha"), true},
                                                                      {QStringLiteral("captcha_id"), QStringLiteral("x7")}}}})
            << QStringLiteral("x7") << QStringLiteral("请输入图形验证码");
        QTest::newRow("failing code without msg") << statusFault(200, {{QStringLiteral("code"), 0}}) << QString()
                                                  << QStringLiteral("注册失败");
    }

    void registrationCaptchaDemand()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, captchaId);
        QFETCH(QString, text);
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/users"), QStringLiteral("status"), fault));
        QStringList order;
        connect(m_service, &CloudService::registerCaptchaRequired, this,
                [&order](const QString &id) { order << QStringLiteral("captcha:") + id; });
        connect(m_service, &CloudService::registerFailed, this, [&order](const QString &m) { order << m; });
        m_service->registerByEmail(freshEmail(), QStringLiteral("123456"), kPassword, kPassword,
                                   QStringLiteral(" 12 "), QStringLiteral("reg-key"));
        QTRY_COMPARE(order.size(), captchaId.isEmpty() ? 1 : 2);
        if (!captchaId.isEmpty())
            QCOMPARE(order.first(), QStringLiteral("captcha:") + captchaId);
        QCOMPARE(order.last(), text);
        const QJsonObject body = bodyOf(requestsTo(m_server, "POST", QStringLiteral("/api/v1/users")).first().toObject());
        QCOMPARE(body.value(QStringLiteral("captcha_id")).toString(), QStringLiteral("reg-key"));
    }

    void codeChecks()
    {
        const QString email = freshEmail();
        const QString code = emailCodeFor(email);
        QSignalSpy verified(m_service, &CloudService::emailRegisterCodeVerifyFinished);
        m_service->verifyEmailCode(email, QStringLiteral(" ") + code, 7);
        QVERIFY(verified.wait(10000));
        QCOMPARE(verified.takeFirst(), (QVariantList{7, true, QString()}));
        m_service->verifyEmailCode(email, QStringLiteral("000000") == code ? "111111" : "000000", 8);
        QVERIFY(verified.wait(10000));
        QCOMPARE(verified.takeFirst(), (QVariantList{8, false, QStringLiteral("邮箱验证码不正确")}));

        // The form goes without a token, fields trimmed.
        const QJsonObject check = requestsTo(m_server, "POST", QStringLiteral("/api/ems/check")).first().toObject();
        QVERIFY(!check.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
        QVERIFY(check.value(QStringLiteral("body")).toString().contains(QStringLiteral("event=register")));

        // A blank message, or no reply body at all, gives the default text.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/sms/check"), QStringLiteral("status"),
                                     statusFault(200, {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("  ")}})));
        QVERIFY(m_server.injectFault(QStringLiteral("/api/sms/check"), QStringLiteral("empty")));
        QSignalSpy smsVerified(m_service, &CloudService::smsRegisterCodeVerifyFinished);
        m_service->verifySmsCode(freshMobile(), QStringLiteral("123456"), 1);
        QVERIFY(smsVerified.wait(10000));
        m_service->verifySmsCode(freshMobile(), QStringLiteral("123456"), 2);
        QVERIFY(smsVerified.wait(10000));
        QCOMPARE(smsVerified.at(0), (QVariantList{1, false, QStringLiteral("短信验证码不正确")}));
        QCOMPARE(smsVerified.at(1), (QVariantList{2, false, QStringLiteral("短信验证码不正确")}));
    }
};

TIVRA_TEST_MAIN_CORE(TestRegistration)
#include "tst_registration.moc"
