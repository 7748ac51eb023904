// The login page of AuthPanel: input checks, busy state, login results from
// the devserver, captcha, remembered password, status-only and re-login
// modes, size rules, links and the start-up flow's view of the panel.

#include "account/AuthPanelTestSupport.h"
#include "account/VirtualClock.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "cloud/StartupFlowInterfaces.h"
#include "core/LocalSecret.h"
#include "core/ServerConfig.h"
#include "support/SignalWait.h"
#include "core/Translations.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTranslator>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;
using namespace tivra::test::authpanel;

namespace {

const QString kUser = QStringLiteral("panel@example.com");
const QString kPassword = QStringLiteral("right pw 1");

QByteArray pngBytes(const QColor &colour)
{
    QImage image(40, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestLoginPanel : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    QWidget *m_host = nullptr;  // stands for the main window's overlay
    AuthPanel *m_panel = nullptr;
    UrlCatcher m_urls;

    CloudService *cloud() { return CloudService::instance(); }
    QSettings *settings() { return cloud()->settings(); }
    QLineEdit *account() { return child<QLineEdit>(m_panel, "accountEdit"); }
    QLineEdit *password() { return child<QLineEdit>(m_panel, "passwordEdit"); }
    QPushButton *loginButton() { return child<QPushButton>(m_panel, "loginButton"); }
    QCheckBox *rememberBox() { return child<QCheckBox>(m_panel, "rememberBox"); }
    // Hint lines of the login page (the registration pages have their own).
    QLabel *accountHint() { return child<QLabel>(page(m_panel, AuthPanel::LoginPage), "accountHint"); }
    QLabel *passwordHint() { return child<QLabel>(page(m_panel, AuthPanel::LoginPage), "passwordHint"); }
    QLabel *message() { return child<QLabel>(m_panel, "loginMessage"); }

    AuthPanel *newPanel()
    {
        auto *panel = new AuthPanel(m_host);
        panel->setEmbeddedMode(true);
        panel->show();
        return panel;
    }

    void fillAndPress(const QString &user, const QString &pw)
    {
        account()->setText(user);
        password()->setText(pw);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
    }

    int sessionRequests() { return requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions")).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        QVERIFY(createAccount(m_server, kUser, kPassword, kUser));
        useServer(m_server);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        cloud()->clearLocalSession();
        clearCloudSettings();
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("login_captcha_after"), 1000},
                                               {QStringLiteral("login_lock_after"), 1000}}));
        ApiManager::instance()->setAuthToken(QString());
        m_server.clearFaults();
        m_server.clearRequestLog();
        m_urls.urls.clear();
        m_host = new QWidget();
        m_host->resize(600, 700);
        m_host->show();
        m_panel = newPanel();
    }

    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
        m_panel = nullptr;
    }

    void inputChecks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pw");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("accountText");
        QTest::addColumn<QString>("passwordText");
        const QString needAccount = QStringLiteral("请输入手机号/邮箱/账号");
        const QString needPassword = QStringLiteral("请输入密码");
        QTest::newRow("both empty") << QString() << QString() << QString() << needAccount << needPassword;
        QTest::newRow("account empty") << QString() << QStringLiteral("pw") << QString() << needAccount << QString();
        QTest::newRow("blank account is trimmed away")
            << QStringLiteral("   ") << QStringLiteral("pw") << QString() << needAccount << QString();
        QTest::newRow("password empty") << QStringLiteral(" agent ") << QString() << QStringLiteral("agent")
                                        << QString() << needPassword;
        QTest::newRow("C1 control character")
            << QStringLiteral("ag\u0085ent") << QStringLiteral("pw") << QStringLiteral("ag\u0085ent")
            << QStringLiteral("账号输入包含无效字符") << QString();
    }

    void inputChecks()
    {
        QFETCH(QString, user);
        QFETCH(QString, pw);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, accountText);
        QFETCH(QString, passwordText);
        QSignalSpy loading(m_panel, &AuthPanel::loginLoadingChanged);
        fillAndPress(user, pw);
        QCOMPARE(account()->text(), fieldAfter);
        QCOMPARE(shownText(accountHint()), accountText);
        QCOMPARE(shownText(passwordHint()), passwordText);
        // Nothing was sent: the form never went busy and stays usable.
        QCOMPARE(loading.size(), 0);
        QVERIFY(loginButton()->isEnabled());
        QCOMPARE(shownText(message()), QString());
        // Typing clears the hint of the field.
        password()->setText(QStringLiteral("x"));
        QCOMPARE(shownText(passwordHint()), QString());
    }

    void accountFieldDropsControlCharacters()
    {
        account()->setText(QStringLiteral("a\u0001b\tc\u007F d "));
        QCOMPARE(account()->text(), QStringLiteral("abc d "));
        QSignalSpy failed(cloud(), &CloudService::loginFailed);
        fillAndPress(QStringLiteral("  ") + kUser + QStringLiteral("\u0002 "), QStringLiteral("wrong"));
        QCOMPARE(account()->text(), kUser);
        QVERIFY(failed.wait(10000));
        const QJsonObject body =
            QJsonDocument::fromJson(
                requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions")).first().toObject().value("body").toString().toUtf8())
                .object();
        QCOMPARE(body.value(QStringLiteral("username")).toString(), kUser);
    }

    void wrongPasswordShowsUnderPasswordField()
    {
        QSignalSpy loading(m_panel, &AuthPanel::loginLoadingChanged);
        QSignalSpy failed(cloud(), &CloudService::loginFailed);
        fillAndPress(kUser, QStringLiteral("wrong pw"));

        // Busy: nothing can be changed or pressed twice.
        QCOMPARE(loginButton()->text(), QStringLiteral("登录中..."));
        QVERIFY(!loginButton()->isEnabled());
        QVERIFY(!account()->isEnabled());
        QVERIFY(!password()->isEnabled());
        QVERIFY(!rememberBox()->isEnabled());
        QCOMPARE(message()->text(), QStringLiteral("正在验证登录信息"));
        m_panel->onLoginButtonClicked();
        QTest::keyClick(password(), Qt::Key_Return);

        QVERIFY(failed.wait(10000));
        QCOMPARE(sessionRequests(), 1);
        QCOMPARE(shownText(passwordHint()), QStringLiteral("用户名或密码错误"));
        QCOMPARE(message()->text(), QString());
        QVERIFY(loginButton()->isEnabled());
        QCOMPARE(loginButton()->text(), QStringLiteral("登录"));
        QVERIFY(account()->isEnabled());
        QCOMPARE(loading.size(), 2);
        QCOMPARE(loading.at(0).first().toBool(), true);
        QCOMPARE(loading.at(1).first().toBool(), false);
    }

    void loginFailureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("underPassword");
        QTest::newRow("密码错误") << QStringLiteral("密码错误，还可尝试2次") << true;
        QTest::newRow("账号或密码错误") << QStringLiteral("账号或密码错误") << true;
        QTest::newRow("invalid credentials, any case") << QStringLiteral("Invalid Credentials") << true;
        QTest::newRow("other") << QStringLiteral("无法连接到服务器，请检查网络连接") << false;
    }

    void loginFailureTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, underPassword);
        m_panel->setLoginLoading(true);
        m_panel->onLoginFailed(text);
        QVERIFY(!m_panel->isLoginLoading());
        QCOMPARE(shownText(passwordHint()), underPassword ? text : QString());
        QCOMPARE(message()->text(), underPassword ? QString() : text);
    }

    // The account context refuses the new session: the panel says so in the
    // interface's language, never in the server's words, which stay in the
    // tooltip.
    void refusedSessionInTheInterfacesLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Japanese, expired") << "ja_JP" << "Token过期"
                                           << "ログイン期限切れです。再ログインしてください";
        QTest::newRow("English, invalid") << "en_US" << "Token无效" << "Your session has expired. Please sign in again.";
        QTest::newRow("Chinese, no token") << "zh_CN" << "缺少访问令牌" << "登录状态已过期，请重新登录";
    }

    void refusedSessionInTheInterfacesLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, serverText);
        QFETCH(QString, shown);
        QTranslator *translator = loadAppTranslator(qApp, language);
        QVERIFY(translator);
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("status"),
                                     {{"status", 401}, {"body", QJsonObject{{"code", 401}, {"msg", serverText}, {"data", QJsonObject()}}}}));
        QSignalSpy failed(cloud(), &CloudService::sessionFailed);
        fillAndPress(kUser, kPassword);
        const bool seen = failed.wait(10000);
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QVERIFY(seen);
        QCOMPARE(failed.first().first().toString(), serverText);
        QCOMPARE(message()->text(), shown);
        QCOMPARE(message()->toolTip(), serverText);
        QVERIFY(!m_panel->isLoginLoading());
    }

    void loginSuccessPreparesOnce()
    {
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        QSignalSpy ready(cloud(), &CloudService::sessionReady);
        QSignalSpy adapterPrepared(m_panel->startupLoginPanel(), &StartupLoginPanel::loginPrepared);
        fillAndPress(kUser, kPassword);
        QVERIFY(prepared.wait(10000));
        QCOMPARE(ready.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(prepared.size(), 1);
        QCOMPARE(adapterPrepared.size(), 1);
        QVERIFY(cloud()->isLoggedIn());
        // The panel stays busy until the start-up flow takes over.
        QVERIFY(m_panel->isLoginLoading());
        QCOMPARE(settings()->value(QStringLiteral("cloud/email")).toString(), kUser);
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password")));
    }

    // A password that was not remembered leaves the form once it has been
    // used and whenever the form comes back (sign-out, kick, expiry).
    void passwordNotRememberedIsCleared()
    {
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        fillAndPress(kUser, kPassword);
        QVERIFY(prepared.wait(10000));
        QCOMPARE(password()->text(), QString());

        for (bool expired : {true, false}) {
            password()->setText(kPassword);
            m_panel->showSessionExpired(expired);
            QCOMPARE(password()->text(), QString());
        }
    }

    void rememberedPasswordRoundTrip()
    {
        QTest::mouseClick(rememberBox(), Qt::LeftButton, {}, QPoint(8, rememberBox()->height() / 2));
        QVERIFY(rememberBox()->isChecked());
        QCOMPARE(settings()->value(QStringLiteral("cloud/remember")).toBool(), true);
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        fillAndPress(kUser, kPassword);
        QVERIFY(prepared.wait(10000));

        // The settings file holds the password only in its protected form.
        settings()->sync();
        QFile ini(settings()->fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray raw = ini.readAll();
        QVERIFY(raw.contains("password"));
        QVERIFY(!raw.contains(kPassword.toUtf8()));
        QCOMPARE(settings()->value(QStringLiteral("cloud/password_format")).toString(), localSecretFormat());

        // A new panel fills the remembered password and logs in by itself.
        tivra::test::VirtualClockPlatform platform;
        tivra::platform::ScopedPlatform scope(platform);
        delete m_panel;
        m_panel = newPanel();
        QCOMPARE(account()->text(), kUser);
        QCOMPARE(password()->text(), kPassword);
        QVERIFY(rememberBox()->isChecked());
        QSignalSpy again(m_panel, &AuthPanel::loginPrepared);
        m_panel->tryAutoLogin();
        platform.virtualClock().advance(199);
        QVERIFY(!m_panel->isLoginLoading());
        platform.virtualClock().advance(1);
        QVERIFY(m_panel->isLoginLoading());
        QVERIFY(tivra::test::waitForSignals(again));
        delete m_panel;
        m_panel = nullptr;
    }

    void autoLoginNeedsBothFieldsAndAReadablePassword_data()
    {
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typedPassword");
        QTest::newRow("nothing remembered") << QString() << QString() << QString();
        QTest::newRow("altered stored value") << QStringLiteral("$v4$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                                              << localSecretFormat() << QString();
        QTest::newRow("older stored form") << encryptLegacyLocalSecret(kPassword) << QString() << QString();
    }

    void autoLoginNeedsBothFieldsAndAReadablePassword()
    {
        QFETCH(QString, storedPassword);
        QFETCH(QString, format);
        settings()->setValue(QStringLiteral("cloud/remember"), true);
        settings()->setValue(QStringLiteral("cloud/email"), kUser);
        if (!storedPassword.isEmpty()) {
            settings()->setValue(QStringLiteral("cloud/password"), storedPassword);
            settings()->setValue(QStringLiteral("cloud/password_format"), format);
        }
        tivra::test::VirtualClockPlatform platform;
        tivra::platform::ScopedPlatform scope(platform);
        m_panel->showSessionExpired(false);
        QCOMPARE(account()->text(), kUser);
        m_panel->tryAutoLogin();
        platform.virtualClock().advance(1000);
        QVERIFY(!m_panel->isLoginLoading());
        QCOMPARE(sessionRequests(), 0);
    }

    void captchaRowAndItsImage()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("login_captcha_after"), 0}}));
        settings()->setValue(QStringLiteral("cloud/password"), QStringLiteral("old"));
        settings()->setValue(QStringLiteral("cloud/password_format"), QStringLiteral("v4"));
        QSignalSpy captcha(cloud(), &CloudService::captchaRequired);
        QSignalSpy failed(cloud(), &CloudService::loginFailed);
        fillAndPress(kUser, kPassword);
        QVERIFY(failed.wait(10000));
        QCOMPARE(captcha.size(), 1);

        QWidget *row = child<QWidget>(m_panel, "loginCaptchaRow");
        QLabel *image = child<QLabel>(m_panel, "loginCaptchaImage");
        QLineEdit *field = child<QLineEdit>(m_panel, "loginCaptchaEdit");
        QVERIFY(row && image && field);
        QVERIFY(row->isVisible());
        QVERIFY(row->height() > 0);
        QCOMPARE(shownText(child<QLabel>(m_panel, "loginCaptchaHint")), QStringLiteral("为了账户安全，请输入验证码"));
        QTRY_VERIFY_WITH_TIMEOUT(!image->pixmap().isNull(), 10000);
        const QJsonArray fetches = requestsTo(m_server, "GET", QStringLiteral("/api/common/captcha"));
        QCOMPARE(fetches.size(), 1);
        const QJsonObject fetch = fetches.first().toObject();
        QVERIFY(fetch.value(QStringLiteral("query")).toString().contains(QStringLiteral("id=login")));
        QCOMPARE(fetch.value(QStringLiteral("headers")).toObject().value(QStringLiteral("sid")).toString(),
                 cloud()->captchaId());

        // An empty captcha stops the attempt, after the stored password went.
        QSignalSpy loading(m_panel, &AuthPanel::loginLoadingChanged);
        rememberBox()->setChecked(true);
        QTest::mouseClick(loginButton(), Qt::LeftButton);
        QCOMPARE(shownText(child<QLabel>(m_panel, "loginCaptchaHint")), QStringLiteral("请输入验证码"));
        QVERIFY(!m_panel->isLoginLoading());
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password")));
        QVERIFY(!settings()->contains(QStringLiteral("cloud/password_format")));
        QCOMPARE(settings()->value(QStringLiteral("cloud/email")).toString(), kUser);

        // The answer drawn for this run's captcha session lets the login through.
        const QString answer = lastCaptchaAnswer(m_server, QStringLiteral("login:") + cloud()->captchaId());
        QVERIFY(!answer.isEmpty());
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        field->setText(answer);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(prepared.wait(10000));
        QVERIFY(row->isHidden());
        QCOMPARE(row->height(), 0);
        QCOMPARE(image->text(), QStringLiteral("验证码"));
    }

    void captchaImagesGoByPurpose()
    {
        // No image comes from the server here: the labels keep "加载中...".
        QVERIFY(m_server.injectFault(QStringLiteral("/api/common/captcha"), QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 404}}));
        m_panel->onCaptchaRequired();
        m_panel->onSmsRegisterCaptchaRequired(QStringLiteral("sms-k"));
        m_panel->onRegisterButtonClicked();
        m_panel->onRegisterCaptchaRequired(QStringLiteral("reg-k"));
        QLabel *login = child<QLabel>(m_panel, "loginCaptchaImage");
        QLabel *email = child<QLabel>(page(m_panel, AuthPanel::EmailRegisterPage), "captchaImage");
        QLabel *mobile = child<QLabel>(page(m_panel, AuthPanel::MobileRegisterPage), "captchaImage");
        QCOMPARE(login->text(), QStringLiteral("加载中..."));
        QCOMPARE(email->text(), QStringLiteral("加载中..."));
        QCOMPARE(mobile->text(), QStringLiteral("加载中..."));

        ApiManager *api = ApiManager::instance();
        emit api->captchaReceived(QStringLiteral("other"), pngBytes(Qt::red));
        emit api->captchaReceived(QStringLiteral("reg-k"), QByteArray());
        emit api->captchaReceived(QStringLiteral("reg-k"), QByteArray("not an image"));
        for (QLabel *label : {login, email, mobile})
            QVERIFY(label->pixmap().isNull());

        emit api->captchaReceived(QStringLiteral("reg-k"), pngBytes(Qt::green));
        QVERIFY(!email->pixmap().isNull());
        QVERIFY(mobile->pixmap().isNull());
        emit api->captchaReceived(QStringLiteral("sms-k"), pngBytes(Qt::blue));
        QVERIFY(!mobile->pixmap().isNull());
        QVERIFY(login->pixmap().isNull());
        emit api->captchaReceived(QStringLiteral("login"), pngBytes(Qt::gray));
        QVERIFY(!login->pixmap().isNull());
        QCOMPARE(email->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));
    }

    void sizesFollowPageAndMode()
    {
        QCOMPARE(m_panel->size(), QSize(360, 480));
        QCOMPARE(m_panel->minimumSize(), QSize(360, 480));

        m_panel->setStatusOnlyMode(true);
        QCOMPARE(m_panel->size(), QSize(360, 280));
        QVERIFY(child<QLabel>(m_panel, "logoLabel")->isVisible());
        QVERIFY(!account()->isVisible());
        QVERIFY(!loginButton()->isVisible());
        QVERIFY(!child<QPushButton>(m_panel, "guideLink")->isVisible());
        QVERIFY(message()->isVisible());
        QVERIFY(child<QLabel>(m_panel, "versionLabel")->isVisible());

        // Embedded mode applies the form's height, not the status-only one.
        m_panel->setEmbeddedMode(true);
        QCOMPARE(m_panel->size(), QSize(360, 480));
        m_panel->setStatusOnlyMode(true);

        m_panel->showLoginError(QStringLiteral("无法加载数据"));
        QVERIFY(!m_panel->isStatusOnlyMode());
        QCOMPARE(m_panel->size(), QSize(360, 480));
        QVERIFY(account()->isVisible());
        QVERIFY(!child<QLabel>(m_panel, "logoLabel")->isVisible());
        QCOMPARE(message()->text(), QStringLiteral("无法加载数据"));

        QTest::mouseClick(child<QPushButton>(m_panel, "registerLink"), Qt::LeftButton);
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::EmailRegisterPage));
        QCOMPARE(m_panel->size(), QSize(360, 560));
        QTest::mouseClick(child<QPushButton>(page(m_panel, AuthPanel::EmailRegisterPage), "backLink"), Qt::LeftButton);
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::LoginPage));
        QCOMPARE(m_panel->size(), QSize(360, 480));

        // Outside embedded mode the panel only resizes.
        m_panel->setEmbeddedMode(false);
        QCOMPARE(m_panel->minimumSize(), QSize(0, 0));
        m_panel->setStatusOnlyMode(true);
        QCOMPARE(m_panel->size(), QSize(360, 280));
        QCOMPARE(m_panel->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    void reLoginLocksTheAccount()
    {
        settings()->setValue(QStringLiteral("cloud/email"), QStringLiteral(" last@example.com "));
        m_panel->showSessionExpired(true);
        QCOMPARE(account()->text(), QStringLiteral("last@example.com"));
        QVERIFY(!account()->isEnabled());
        QCOMPARE(message()->text(), QStringLiteral("登录状态已过期，请重新登录"));
        QCOMPARE(m_panel->windowTitle(), QStringLiteral("重新登录"));
        for (const char *link : {"registerLink", "forgotPasswordLink", "guideLink"})
            QVERIFY2(child<QPushButton>(m_panel, link)->isHidden(), link);

        // The registration pages stay out of reach; the busy state ends with
        // the account still locked.
        m_panel->onRegisterButtonClicked();
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::LoginPage));
        m_panel->setLoginLoading(true);
        m_panel->setLoginLoading(false);
        QVERIFY(!account()->isEnabled());
        QVERIFY(password()->isEnabled());

        // The last signed-in name comes first.
        settings()->setValue(QStringLiteral("cloud/login_name"), QStringLiteral("name1"));
        m_panel->showSessionExpired(true);
        QCOMPARE(account()->text(), QStringLiteral("name1"));

        m_panel->showSessionExpired(false);
        QVERIFY(account()->isEnabled());
        QCOMPARE(message()->text(), QString());
        QVERIFY(!child<QPushButton>(m_panel, "registerLink")->isHidden());
        m_panel->onRegisterButtonClicked();
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::EmailRegisterPage));
    }

    void loadingSignalOnlyOnChange()
    {
        QSignalSpy loading(m_panel, &AuthPanel::loginLoadingChanged);
        m_panel->setLoginLoading(false);
        m_panel->setLoginLoading(true);
        m_panel->setLoginLoading(true);
        m_panel->showLoadingMessage(QStringLiteral("x"));
        m_panel->resetLoadingState();
        m_panel->setLoginLoading(false);
        QCOMPARE(loading.size(), 2);
        QCOMPARE(message()->text(), QString());
    }

    void startupFlowDrivesThePanel()
    {
        StartupLoginPanel *flowView = m_panel->startupLoginPanel();
        QVERIFY(flowView);
        QCOMPARE(flowView->parent(), m_panel);
        m_panel->setStatusOnlyMode(true);
        flowView->onLoadingMessage(QStringLiteral("正在同步最新数据"));
        QVERIFY(m_panel->isLoginLoading());
        QCOMPARE(message()->text(), QStringLiteral("正在同步最新数据"));
        flowView->showLoginError(QStringLiteral("无法加载数据，请检查网络后重新点击登录"));
        QVERIFY(!m_panel->isLoginLoading());
        QVERIFY(!m_panel->isStatusOnlyMode());
        QVERIFY(loginButton()->isEnabled());
        flowView->onLoadingMessage(QStringLiteral("y"));
        flowView->resetLoadingState();
        QVERIFY(!m_panel->isLoginLoading());
        QCOMPARE(message()->text(), QString());
    }

    void linksOpenThroughTheDesktop()
    {
        QTest::mouseClick(child<QPushButton>(m_panel, "guideLink"), Qt::LeftButton);
        QCOMPARE(m_urls.urls.size(), 1);
        const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
        QCOMPARE(m_urls.urls.first(), base.resolved(QUrl(QStringLiteral("help"))));

        QTest::mouseClick(child<QPushButton>(m_panel, "forgotPasswordLink"), Qt::LeftButton);
        QCOMPARE(m_urls.urls.size(), 2);

        const QString agreement = child<QLabel>(page(m_panel, AuthPanel::EmailRegisterPage), "agreementLabel")->text();
        QVERIFY(agreement.contains(base.resolved(QUrl(QStringLiteral("terms"))).toString()));
        QVERIFY(agreement.contains(base.resolved(QUrl(QStringLiteral("privacy"))).toString()));
    }

    void passwordVisibilityToggles()
    {
        QAction *action = password()->findChild<QAction *>(QStringLiteral("passwordVisibilityAction"));
        QVERIFY(action);
        QCOMPARE(action->toolTip(), QStringLiteral("显示密码"));
        action->trigger();
        QCOMPARE(password()->echoMode(), QLineEdit::Normal);
        QCOMPARE(action->toolTip(), QStringLiteral("隐藏密码"));
        action->trigger();
        QCOMPARE(password()->echoMode(), QLineEdit::Password);

        QAction *clear = account()->findChild<QAction *>(QStringLiteral("clearAccountAction"));
        QVERIFY(!clear->isVisible());
        account()->setText(QStringLiteral("x"));
        QVERIFY(clear->isVisible());
        clear->trigger();
        QCOMPARE(account()->text(), QString());
        QVERIFY(!clear->isVisible());
    }

    void screenshot()
    {
        account()->setText(kUser);
        password()->setText(QStringLiteral("secret"));
        m_panel->onCaptchaRequired();
        emit ApiManager::instance()->captchaReceived(QStringLiteral("login"), pngBytes(QColor(0xdd, 0xe6, 0xf5)));
        m_panel->onLoginFailed(QStringLiteral("用户名或密码错误"));
        const QImage shot = m_panel->grab().toImage();
        QVERIFY(shot.save(screenshotPath(QStringLiteral("login_page.png"))));
        m_panel->setStatusOnlyMode(true);
        m_panel->onLoadingMessage(QStringLiteral("正在恢复登录状态"));
        QVERIFY(m_panel->grab().toImage().save(screenshotPath(QStringLiteral("login_status_only.png"))));
    }
};

TIVRA_TEST_MAIN(TestLoginPanel)
#include "tst_loginpanel.moc"
