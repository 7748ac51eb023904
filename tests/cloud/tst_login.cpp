// CloudService login: requests, failure texts, the authenticated session and
// its settings keys, the stored session, remembered credentials.

#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "core/JwtUtils.h"
#include "core/LocalSecret.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QDesktopServices>
#include <QSignalSpy>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;

namespace {

const QString kUser = QStringLiteral("agent@example.com");
const QString kPassword = QStringLiteral(" pw with blanks ");

// Receives the URLs the service asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    CloudService *m_service = nullptr;
    QSettings *settings() { return m_service->settings(); }

    // Logs in and waits until the session is ready.
    bool loginAndWait(const QString &user = kUser, const QString &password = kPassword, bool remember = false)
    {
        return tivra::test::session::loginAndWait(m_service, user, password, remember);
    }

    void setEnvironment(int environment)
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"));
        s.setValue(QStringLiteral("server/environment"), environment);
        s.sync();
        ServerConfig::instance()->load();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        QVERIFY(createAccount(m_server, kUser, kPassword, kUser));
        useServer(m_server);
    }

    void init()
    {
        clearCloudSettings();
        setEnvironment(ServerConfig::Production);
        m_service = freshService(m_server);
    }

    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
    }

    void loginRequestCarriesWhatTheServerNeeds()
    {
        QVERIFY(loginAndWait());
        const QJsonArray logins = requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions"));
        QCOMPARE(logins.size(), 1);
        const QJsonObject entry = logins.first().toObject();
        const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("sid")).toString(), m_service->captchaId());
        QCOMPARE(m_service->captchaId().size(), 36);
        QCOMPARE(headers.value(QStringLiteral("x-product")).toString(), QStringLiteral("tivra"));
        QVERIFY(!headers.contains(QStringLiteral("authorization")));
        const QJsonObject body = QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8()).object();
        QCOMPARE(body.value(QStringLiteral("allow_device_kick")).toBool(), true);
        QCOMPARE(body.value(QStringLiteral("platform")).toString(), QStringLiteral("Windows"));
        QVERIFY(!body.value(QStringLiteral("device_id")).toString().isEmpty());
        QVERIFY(!body.contains(QStringLiteral("captcha")));
        QVERIFY(!body.contains(QStringLiteral("captcha_id")));

        // A captcha login adds both fields (the server refuses the captcha here).
        m_server.clearRequestLog();
        QSignalSpy failed(m_service, &CloudService::loginFailed);
        m_service->loginWithCaptcha(kUser, QStringLiteral("wrong"), QStringLiteral("1234"), false);
        QVERIFY(failed.wait(10000));
        const QJsonObject second = QJsonDocument::fromJson(requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions"))
                                                               .first()
                                                               .toObject()
                                                               .value(QStringLiteral("body"))
                                                               .toString()
                                                               .toUtf8())
                                       .object();
        QCOMPARE(second.value(QStringLiteral("captcha_id")).toString(), QStringLiteral("login"));
        QVERIFY(second.contains(QStringLiteral("captcha")));
    }

    void successOrderAndStoredKeys()
    {
        QStringList order;
        connect(m_service, &CloudService::loginSuccess, this, [&order] { order << QStringLiteral("loginSuccess"); });
        connect(m_service, &CloudService::accountContextUpdated, this, [&order] { order << QStringLiteral("context"); });
        connect(m_service, &CloudService::sessionReady, this, [&order] { order << QStringLiteral("sessionReady"); });
        QVERIFY(loginAndWait(kUser, kPassword, true));
        QCOMPARE(order, (QStringList{QStringLiteral("loginSuccess"), QStringLiteral("context"),
                                     QStringLiteral("sessionReady")}));

        const CloudService::UserInfo user = m_service->currentUser();
        QVERIFY(m_service->isLoggedIn());
        QVERIFY(user.userId > 0);
        QCOMPARE(user.email, kUser);
        QCOMPARE(ApiManager::instance()->authToken(), user.token);

        // Token and password are stored protected only.
        const QString storedToken = settings()->value(QStringLiteral("cloud/token")).toString();
        QVERIFY(!storedToken.isEmpty());
        QVERIFY(!storedToken.contains(user.token.section(QLatin1Char('.'), 1, 1)));
        QCOMPARE(settings()->value(QStringLiteral("cloud/token_format")).toString(), localSecretFormat());
        QCOMPARE(decryptLocalSecret(storedToken, localSecretFormat()), user.token);
        QCOMPARE(settings()->value(QStringLiteral("cloud/token_expires_at")).toLongLong(),
                 JwtUtils::parseExpMs(user.token));
        QCOMPARE(settings()->value(QStringLiteral("cloud/user_id")).toInt(), user.userId);
        QCOMPARE(settings()->value(QStringLiteral("cloud/user_email")).toString(), kUser);
        QCOMPARE(settings()->value(QStringLiteral("cloud/login_name")).toString(), kUser);
        const QString storedPassword = settings()->value(QStringLiteral("cloud/password")).toString();
        QVERIFY(!storedPassword.contains(kPassword.trimmed()));
        QCOMPARE(decryptLocalSecret(storedPassword, settings()->value(QStringLiteral("cloud/password_format")).toString()),
                 kPassword);
        QCOMPARE(settings()->value(QStringLiteral("cloud/remember")).toBool(), true);

        // Without remember, the password keys go and the login name stays.
        QVERIFY(loginAndWait(kUser, kPassword, false));
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password")));
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password_format")));
        QCOMPARE(settings()->value(QStringLiteral("cloud/remember")).toBool(), false);
        QCOMPARE(settings()->value(QStringLiteral("cloud/login_name")).toString(), kUser);
    }

    void failureTexts_data()
    {
        QTest::addColumn<int>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("text");
        const int prod = ServerConfig::Production;
        const int test = ServerConfig::Test;
        auto env = [](int code, const QString &msg, const QJsonObject &data = QJsonObject()) {
            QJsonObject o{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
            if (!data.isEmpty())
                o.insert(QStringLiteral("data"), data);
            return o;
        };
        QTest::newRow("transport or http error") << prod << -1 << env(401, QStringLiteral("Account locked"))
                                                 << QStringLiteral("无法连接到服务器，请检查网络连接");
        QTest::newRow("401 locked in capitals") << prod << 401 << env(401, QStringLiteral("Account LOCKED"))
                                                << QStringLiteral("账号已被锁定，请联系客服。");
        QTest::newRow("403 other") << prod << 403 << env(403, QStringLiteral("forbidden"))
                                   << QStringLiteral("用户名或密码错误");
        QTest::newRow("400") << prod << 400 << env(400, QStringLiteral("bad")) << QStringLiteral("请求失败，请稍后重试");
        QTest::newRow("503") << prod << 503 << env(503, QString()) << QStringLiteral("服务器繁忙，请稍后重试");
        QTest::newRow("302") << prod << 302 << QJsonObject() << QStringLiteral("登录失败");
        QTest::newRow("0") << prod << 0 << QJsonObject() << QStringLiteral("登录失败");
        QTest::newRow("device limit without msg")
            << prod << 200 << env(403, QString(), {{QStringLiteral("device_limit_exceeded"), true}})
            << QStringLiteral("该账号已达到电脑绑定上限，无法在更多设备上登录。");
        QTest::newRow("device limit with msg")
            << prod << 200 << env(403, QStringLiteral("设备数量已满"), {{QStringLiteral("device_limit_exceeded"), true}})
            << QStringLiteral("设备数量已满");
        QTest::newRow("200 disabled") << test << 200 << env(403, QStringLiteral("账号已被禁用"))
                                      << QStringLiteral("账号已被锁定，请联系客服。");
        QTest::newRow("200 production hides msg") << prod << 200 << env(400, QStringLiteral("验证码错误"))
                                                  << QStringLiteral("用户名或密码错误");
        QTest::newRow("200 test shows msg") << test << 200 << env(400, QStringLiteral("验证码错误"))
                                            << QStringLiteral("验证码错误");
        QTest::newRow("200 test without msg") << test << 200 << env(400, QString()) << QStringLiteral("用户名或密码错误");
        // A test-environment message goes through the second mapping unchanged.
        QTest::newRow("200 test other msg") << test << 200 << env(400, QStringLiteral("服务维护中"))
                                            << QStringLiteral("服务维护中");
    }

    void failureTexts()
    {
        QFETCH(int, environment);
        QFETCH(int, status);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, text);
        setEnvironment(environment);
        QSignalSpy failed(m_service, &CloudService::loginFailed);
        QSignalSpy attemptFailed(m_service, &CloudService::sessionFailed);
        QSignalSpy success(m_service, &CloudService::loginSuccess);
        m_service->login(QStringLiteral("x"), QStringLiteral("y"), false);  // opens an attempt
        m_service->onLoginRequestFinished(status, reply, QStringLiteral("ignored error text"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), text);
        QCOMPARE(attemptFailed.size(), 1);
        QCOMPARE(attemptFailed.first().first().toString(), text);
        QCOMPARE(success.size(), 0);
    }

    void failureAgainstServer_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("captcha");
        QTest::newRow("wrong password") << QJsonObject() << QStringLiteral("用户名或密码错误") << false;
        QTest::newRow("http 500") << QJsonObject{{QStringLiteral("status"), 500}}
                                  << QStringLiteral("无法连接到服务器，请检查网络连接") << false;
        QTest::newRow("http 400 asking for captcha")
            << QJsonObject{{QStringLiteral("status"), 400},
                           {QStringLiteral("body"),
                            QJsonObject{{QStringLiteral("code"), 400},
                                        {QStringLiteral("msg"), QStringLiteral("请输入图形验证码")},
                                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("need_captcha"), true}}}}}}
            << QStringLiteral("无法连接到服务器，请检查网络连接") << true;
    }

    void failureAgainstServer()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, text);
        QFETCH(bool, captcha);
        if (!fault.isEmpty()) {
            fault.insert(QStringLiteral("method"), QStringLiteral("POST"));
            QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/sessions"), QStringLiteral("status"), fault));
        }
        QStringList order;
        connect(m_service, &CloudService::captchaRequired, this, [&order] { order << QStringLiteral("captcha"); });
        connect(m_service, &CloudService::loginFailed, this, [&order](const QString &t) { order << t; });
        QSignalSpy failed(m_service, &CloudService::loginFailed);
        m_service->login(kUser, QStringLiteral("wrong password"), true);
        QVERIFY(failed.wait(10000));
        QCOMPARE(order.last(), text);
        QCOMPARE(order.first() == QLatin1String("captcha"), captcha);
        QVERIFY(!m_service->isLoggedIn());
        // A failed login stores nothing.
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password")));
        QVERIFY(!settings()->contains(QStringLiteral("cloud/token")));
    }

    void successWithoutTokenOnlyFailsTheLogin()
    {
        QVERIFY(m_server.injectFault(
            QStringLiteral("/api/v1/sessions"), QStringLiteral("status"),
            QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), QJsonObject{{QStringLiteral("code"), 200},
                                                             {QStringLiteral("msg"), QStringLiteral("令牌缺失")},
                                                             {QStringLiteral("data"),
                                                              QJsonObject{{QStringLiteral("token"), QString()}}}}}}));
        QSignalSpy failed(m_service, &CloudService::loginFailed);
        QSignalSpy attemptFailed(m_service, &CloudService::sessionFailed);
        m_service->login(kUser, kPassword, false);
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("令牌缺失"));
        QCOMPARE(attemptFailed.size(), 0);
        QVERIFY(!m_service->isLoggedIn());
    }

    void deviceAndLockWordsInSecondMapping_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("device words pass") << QStringLiteral("用户名的设备超限") << QStringLiteral("用户名的设备超限");
        QTest::newRow("device limit english") << QStringLiteral("Device Limit reached")
                                              << QStringLiteral("Device Limit reached");
        QTest::newRow("locked") << QStringLiteral("account Disabled") << QStringLiteral("账号已被锁定，请联系客服。");
        QTest::newRow("credential words") << QStringLiteral("账号不存在") << QStringLiteral("用户名或密码错误");
        QTest::newRow("other") << QStringLiteral("服务维护中") << QStringLiteral("服务维护中");
    }

    void deviceAndLockWordsInSecondMapping()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        QSignalSpy failed(m_service, &CloudService::loginFailed);
        m_service->onApiLoginFailed(error);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), text);
    }

    void restoreRenewsAndCompletesTheSession()
    {
        QVERIFY(loginAndWait());
        const CloudService::UserInfo before = m_service->currentUser();
        delete m_service;
        m_service = new CloudService();
        ApiManager::instance()->setAuthToken(QString());
        m_server.clearRequestLog();

        QVERIFY(m_service->hasStoredToken());
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        QSignalSpy success(m_service, &CloudService::loginSuccess);
        QVERIFY(m_service->restoreSessionFromToken());
        QCOMPARE(success.size(), 1);
        QVERIFY(ready.wait(10000));
        const CloudService::UserInfo restored = m_service->currentUser();
        QCOMPARE(restored.userId, before.userId);
        QCOMPARE(restored.email, before.email);
        QVERIFY(restored.mobile.isEmpty());
        // Renewed at once: a PUT went out and its new token is stored.
        QTRY_COMPARE(requestsTo(m_server, "PUT", QStringLiteral("/api/v1/sessions")).size(), 1);
        QTRY_VERIFY(m_service->currentUser().token != before.token);
        QTRY_COMPARE(decryptLocalSecret(settings()->value(QStringLiteral("cloud/token")).toString(),
                                        settings()->value(QStringLiteral("cloud/token_format")).toString()),
                     m_service->currentUser().token);
    }

    void unusableStoredTokensAreDiscarded_data()
    {
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<QString>("format");
        const QString notJwt = encryptLocalSecret(QStringLiteral("garbage that is not a token"));
        QString altered = encryptLocalSecret(QStringLiteral("aaa.bbb.ccc"));
        altered[altered.size() - 6] = altered.at(altered.size() - 6) == QLatin1Char('A') ? QLatin1Char('B')
                                                                                          : QLatin1Char('A');
        QTest::newRow("not a jwt") << notJwt << localSecretFormat();
        QTest::newRow("failed integrity check") << altered << localSecretFormat();
        QTest::newRow("current tag, other form") << QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
                                                 << localSecretFormat();
        // An old unprotected-form value that reads as noise.
        QTest::newRow("legacy noise") << QStringLiteral("////////////") << QString();
    }

    void unusableStoredTokensAreDiscarded()
    {
        QFETCH(QString, storedToken);
        QFETCH(QString, format);
        settings()->setValue(QStringLiteral("cloud/token"), storedToken);
        settings()->setValue(QStringLiteral("cloud/token_format"), format);
        settings()->setValue(QStringLiteral("cloud/user_id"), 7);
        QSignalSpy success(m_service, &CloudService::loginSuccess);
        QVERIFY(m_service->hasStoredToken());
        QVERIFY(!m_service->restoreSessionFromToken());
        QCOMPARE(success.size(), 0);
        QVERIFY(!settings()->contains(QStringLiteral("cloud/token")));
        QVERIFY(!settings()->contains(QStringLiteral("cloud/user_id")));
        QVERIFY(requestsTo(m_server, "PUT", QStringLiteral("/api/v1/sessions")).isEmpty());
        QVERIFY(ApiManager::instance()->authToken().isEmpty());
    }

    void expiredStoredTokens()
    {
        // A stored expiry in the past: not even decrypted, nothing removed.
        settings()->setValue(QStringLiteral("cloud/token"), QStringLiteral("unreadable"));
        settings()->setValue(QStringLiteral("cloud/user_id"), 7);
        settings()->setValue(QStringLiteral("cloud/token_expires_at"), QDateTime::currentMSecsSinceEpoch() - 1000);
        QVERIFY(!m_service->hasStoredToken());
        QVERIFY(!m_service->restoreSessionFromToken());
        QVERIFY(settings()->contains(QStringLiteral("cloud/token")));

        // No stored expiry, but the token's own has passed: removed.
        const QString expired = issueToken(m_server, kUser, kPassword, QStringLiteral("dev-x"), -60);
        QVERIFY(!expired.isEmpty());
        settings()->remove(QStringLiteral("cloud/token_expires_at"));
        settings()->setValue(QStringLiteral("cloud/token"), encryptLocalSecret(expired));
        settings()->setValue(QStringLiteral("cloud/token_format"), localSecretFormat());
        QVERIFY(m_service->hasStoredToken());
        QVERIFY(!m_service->restoreSessionFromToken());
        QVERIFY(!settings()->contains(QStringLiteral("cloud/token")));
    }

    void rememberedCredentials()
    {
        settings()->setValue(QStringLiteral("cloud/email"), kUser);
        settings()->setValue(QStringLiteral("cloud/password"), encryptLocalSecret(kPassword));
        settings()->setValue(QStringLiteral("cloud/password_format"), localSecretFormat());
        // Not remembered: the stored password is ignored.
        QVERIFY(!m_service->hasSavedCredentials());
        QVERIFY(!m_service->tryAutoLoginOnce());

        // Remembered: "cloud/email" stands in for the missing login name.
        settings()->setValue(QStringLiteral("cloud/remember"), true);
        QVERIFY(m_service->hasSavedCredentials());
        QVERIFY(m_service->canAutoLogin());
        QSignalSpy ready(m_service, &CloudService::sessionReady);
        QVERIFY(m_service->tryAutoLoginOnce());
        QVERIFY(!m_service->canAutoLogin());
        QVERIFY(!m_service->tryAutoLoginOnce());
        QVERIFY(ready.wait(10000));
        // The authenticated session allows the next automatic login again, and
        // the password is stored anew in the current form.
        QVERIFY(m_service->canAutoLogin());
        QCOMPARE(settings()->value(QStringLiteral("cloud/login_name")).toString(), kUser);

        // A password that fails its check is never sent.
        QString stored = settings()->value(QStringLiteral("cloud/password")).toString();
        stored.chop(4);
        stored += QStringLiteral("AAA=");
        settings()->setValue(QStringLiteral("cloud/password"), stored);
        m_server.clearRequestLog();
        QVERIFY(!m_service->hasSavedCredentials());
        QVERIFY(!m_service->loginWithSavedCredentials());
        QVERIFY(requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions")).isEmpty());
        QVERIFY(settings()->contains(QStringLiteral("cloud/password")));
    }

    void olderAutoLoginKeyBecomesRemember()
    {
        delete m_service;
        {
            QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                        QStringLiteral("settings"));
            s.setValue(QStringLiteral("cloud/auto_login"), true);
            s.setValue(QStringLiteral("cloud/remember"), false);
        }
        m_service = new CloudService();
        QCOMPARE(settings()->value(QStringLiteral("cloud/remember")).toBool(), true);
        QVERIFY(!settings()->contains(QStringLiteral("cloud/auto_login")));
    }

    void loginClearsWhatDroppedHandlersGuarded()
    {
        // A registration whose reply is slow; a login in between drops its
        // handler, and the registration must not stay busy.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/users"), QStringLiteral("delay"),
                                     QJsonObject{{QStringLiteral("delay_ms"), 800}}));
        QSignalSpy registerFailed(m_service, &CloudService::registerFailed);
        int registerReplies = 0;
        QObject guard;
        connect(ApiManager::instance(), &ApiManager::requestCompleted, &guard,
                [&registerReplies](const ApiManager::Outcome &o) {
                    if (o.endpoint == ApiManager::Register)
                        ++registerReplies;
                });
        m_service->registerByEmail(QStringLiteral("later@example.com"), QStringLiteral("000000"),
                                   QStringLiteral("secret1"), QStringLiteral("secret1"), QString(), QString());
        QVERIFY(loginAndWait());
        m_service->registerByEmail(QStringLiteral("later@example.com"), QStringLiteral("000000"),
                                   QStringLiteral("secret1"), QStringLiteral("secret1"), QString(), QString());
        QVERIFY(registerFailed.wait(10000));
        // The slow first reply arrives too, and is not handled.
        QTRY_COMPARE_WITH_TIMEOUT(registerReplies, 2, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(registerFailed.size(), 1);
        QCOMPARE(requestsTo(m_server, "POST", QStringLiteral("/api/v1/users")).size(), 2);
    }

    void forgotPasswordPageFollowsTheServer()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        const QString local = QStringLiteral("http://localhost:%1").arg(m_server.port());
        ServerConfig::instance()->setCustomUrl(local);
        delete m_service;
        m_service = new CloudService();
        m_service->openForgotPasswordPage();
        m_service->openRegisterPage();
        ServerConfig::instance()->setCustomUrl(m_server.baseUrl());
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.at(0).toString(), local + QStringLiteral("/forgot-password"));
        QCOMPARE(catcher.urls.at(1).toString(), local + QStringLiteral("/register?product=tivra"));
    }
};

TIVRA_TEST_MAIN_GUI(TestLogin)
#include "tst_login.moc"
