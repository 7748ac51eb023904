// The registration pages of AuthPanel: field checks, codes with their
// countdown, verification on the sixth digit, captchas, and registration
// against the devserver up to the signed-in account. The panel's timers run
// on a virtual clock that the tests move.

#include "account/AuthPanelTestSupport.h"
#include "account/VirtualClock.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/SessionTestSupport.h"
#include "support/SignalWait.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QSignalSpy>

using tivra::test::DevServerProcess;
using namespace tivra::test::session;
using namespace tivra::test::authpanel;

namespace {

const QString kPassword = QStringLiteral("reg pw 12");

// The widgets of one registration page.
struct Form {
    QWidget *root = nullptr;
    QLineEdit *address = nullptr;
    QWidget *captchaRow = nullptr;
    QLineEdit *captcha = nullptr;
    QLabel *captchaImage = nullptr;
    QLineEdit *code = nullptr;
    QPushButton *send = nullptr;
    QLineEdit *password = nullptr;
    QLineEdit *confirm = nullptr;
    QCheckBox *agree = nullptr;
    QLabel *message = nullptr;
    QPushButton *submit = nullptr;

    QLabel *line(const char *name) const { return child<QLabel>(root, name); }
};

Form formOf(AuthPanel *panel, AuthPanel::Page which)
{
    Form f;
    f.root = page(panel, which);
    f.address = child<QLineEdit>(f.root, which == AuthPanel::EmailRegisterPage ? "emailEdit" : "mobileEdit");
    f.captchaRow = child<QWidget>(f.root, "captchaRow");
    f.captcha = child<QLineEdit>(f.root, "captchaEdit");
    f.captchaImage = child<QLabel>(f.root, "captchaImage");
    f.code = child<QLineEdit>(f.root, "codeEdit");
    f.send = child<QPushButton>(f.root, "sendCodeButton");
    f.password = child<QLineEdit>(f.root, "registerPasswordEdit");
    f.confirm = child<QLineEdit>(f.root, "confirmPasswordEdit");
    f.agree = child<QCheckBox>(f.root, "agreementBox");
    f.message = child<QLabel>(f.root, "registerMessage");
    f.submit = child<QPushButton>(f.root, "submitButton");
    return f;
}

} // namespace

class TestRegistrationPanel : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    tivra::test::VirtualClockPlatform *m_platform = nullptr;
    std::unique_ptr<tivra::platform::ScopedPlatform> m_scope;
    QWidget *m_host = nullptr;
    AuthPanel *m_panel = nullptr;
    int m_nextAddress = 0;

    CloudService *cloud() { return CloudService::instance(); }
    void advance(qint64 ms) { m_platform->virtualClock().advance(ms); }
    QString freshEmail() { return QStringLiteral("new%1@example.com").arg(++m_nextAddress); }
    QString freshMobile() { return QStringLiteral("1380000%1").arg(1000 + ++m_nextAddress); }

    Form emailForm()
    {
        m_panel->onRegisterButtonClicked();
        return formOf(m_panel, AuthPanel::EmailRegisterPage);
    }

    Form mobileForm()
    {
        m_panel->onRegisterButtonClicked();
        QTest::mouseClick(child<QPushButton>(page(m_panel, AuthPanel::EmailRegisterPage), "switchLink"), Qt::LeftButton);
        return formOf(m_panel, AuthPanel::MobileRegisterPage);
    }

    // Presses the send button and waits for the cloud's answer.
    bool sendCode(const Form &form)
    {
        QSignalSpy sent(cloud(), &CloudService::registerCodeSent);
        QTest::mouseClick(form.send, Qt::LeftButton);
        return sent.wait(10000);
    }

    // Presses the mobile page's send button; when the devserver wants a
    // captcha first (it does after an earlier SMS from this machine), answers
    // it and presses again.
    bool sendSmsCode(const Form &form)
    {
        QSignalSpy sent(cloud(), &CloudService::registerCodeSent);
        QSignalSpy failed(cloud(), &CloudService::registerCodeFailed);
        QTest::mouseClick(form.send, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return sent.size() + failed.size() > 0; }, 10000))
            return false;
        if (sent.size() == 1)
            return true;
        if (!form.captchaRow->isVisible()
            || shownText(form.line("codeStatus")) != QStringLiteral("请输入图形验证码"))
            return false;
        if (!QTest::qWaitFor([&] { return !form.captchaImage->pixmap().isNull(); }, 10000))
            return false;
        form.captcha->setText(lastCaptchaAnswer(m_server, QStringLiteral("sms_register@127.0.0.1")));
        QTest::mouseClick(form.send, Qt::LeftButton);
        return sent.wait(10000);
    }

    int registrations() { return requestsTo(m_server, "POST", QStringLiteral("/api/v1/users")).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer(m_server));
        useServer(m_server);
        m_platform = new tivra::test::VirtualClockPlatform();
        m_scope = std::make_unique<tivra::platform::ScopedPlatform>(*m_platform);
    }

    void cleanupTestCase()
    {
        m_scope.reset();
        delete m_platform;
    }

    void init()
    {
        cloud()->clearLocalSession();
        clearCloudSettings();
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_captcha_after"), 1000},
                                               {QStringLiteral("register_captcha_always"), false},
                                               {QStringLiteral("code_interval_sec"), 0},
                                               {QStringLiteral("register_returns_token"), true}}));
        ApiManager::instance()->setAuthToken(QString());
        m_server.clearFaults();
        m_server.clearRequestLog();
        m_host = new QWidget();
        m_host->resize(600, 700);
        m_host->show();
        m_panel = new AuthPanel(m_host);
        m_panel->setEmbeddedMode(true);
        m_panel->show();
    }

    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
        m_panel = nullptr;
    }

    void fieldChecks_data()
    {
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("captchaShown");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("lineName");
        QTest::addColumn<QString>("text");

        const QString pw = QStringLiteral("secret1");
        const QString mail = QStringLiteral(" a.b+c@Example.COM ");
        const QString mobile = QStringLiteral("13912345678");
        QTest::newRow("e-mail invalid") << true << QStringLiteral("a@b") << false << QStringLiteral("123456") << pw
                                        << pw << true << "addressHint" << QStringLiteral("请输入正确的邮箱地址");
        QTest::newRow("e-mail: empty code before missing captcha")
            << true << mail << true << QString() << pw << pw << true << "codeStatus" << QStringLiteral("请输入邮箱验证码");
        QTest::newRow("e-mail: missing captcha") << true << mail << true << QStringLiteral("1234") << pw << pw << true
                                                 << "captchaHint" << QStringLiteral("请输入图形验证码");
        QTest::newRow("password too short") << true << mail << false << QStringLiteral("1234") << QStringLiteral("12345")
                                            << QStringLiteral("12345") << true << "passwordHint"
                                            << QStringLiteral("密码长度不能少于6位");
        QTest::newRow("confirmation differs by a trailing blank")
            << true << mail << false << QStringLiteral("1234") << pw << pw + QLatin1Char(' ') << true << "confirmHint"
            << QStringLiteral("两次输入的密码不一致");
        QTest::newRow("agreement not ticked") << true << mail << false << QStringLiteral("1234") << pw << pw << false
                                              << "agreementHint" << QStringLiteral("请勾选并同意协议以继续");
        QTest::newRow("mobile invalid second digit")
            << false << QStringLiteral("12912345678") << false << QStringLiteral("1234") << pw << pw << true
            << "addressHint" << QStringLiteral("请输入正确的手机号");
        QTest::newRow("mobile: missing captcha before empty code")
            << false << mobile << true << QString() << pw << pw << true << "captchaHint"
            << QStringLiteral("请输入图形验证码");
        QTest::newRow("mobile: empty code") << false << mobile << false << QString() << pw << pw << true
                                            << "codeStatus" << QStringLiteral("请输入短信验证码");
        QTest::newRow("mobile: 64-character password passes to the agreement")
            << false << mobile << false << QStringLiteral("1234") << QString(64, QLatin1Char('p'))
            << QString(64, QLatin1Char('p')) << false << "agreementHint" << QStringLiteral("请勾选并同意协议以继续");
    }

    void fieldChecks()
    {
        QFETCH(bool, email);
        QFETCH(QString, address);
        QFETCH(bool, captchaShown);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, agree);
        QFETCH(QString, lineName);
        QFETCH(QString, text);
        // No captcha image arrives in this test.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/common/captcha"), QStringLiteral("status"),
                                     QJsonObject{{QStringLiteral("status"), 404}}));
        const Form form = email ? emailForm() : mobileForm();
        form.address->setText(address);
        if (captchaShown)
            m_panel->onRegisterCaptchaRequired(QStringLiteral("register"));
        form.code->setText(code);
        form.password->setText(password);
        form.confirm->setText(confirm);
        form.agree->setChecked(agree);

        QTest::mouseClick(form.submit, Qt::LeftButton);
        const char *lines[] = {"addressHint", "codeStatus", "captchaHint", "passwordHint", "confirmHint",
                               "agreementHint"};
        for (const char *name : lines) {
            const QString expected = lineName == QLatin1String(name) ? text : QString();
            QVERIFY2(shownText(form.line(name)) == expected, name);
        }
        // Nothing went out; consent stays the user's to give.
        QCOMPARE(form.agree->isChecked(), agree);
        QVERIFY(form.submit->isEnabled());
        QCOMPARE(form.submit->text(), QStringLiteral("立即注册"));
        QCOMPARE(registrations(), 0);
    }

    void countdownRunsOnItsOwn()
    {
        const Form form = emailForm();
        form.address->setText(QStringLiteral("bad"));
        QTest::mouseClick(form.send, Qt::LeftButton);
        QCOMPARE(shownText(form.line("addressHint")), QStringLiteral("请输入正确的邮箱地址"));
        QVERIFY(form.send->isEnabled());

        form.address->setText(freshEmail());
        QCOMPARE(shownText(form.line("addressHint")), QString());
        QVERIFY(sendCode(form));
        QCOMPARE(shownText(form.line("codeStatus")), QStringLiteral("验证码已发送，10分钟内有效"));
        QVERIFY(!form.send->isEnabled());
        QCOMPARE(form.send->text(), QStringLiteral("60秒后重试"));
        advance(59000);
        QCOMPARE(form.send->text(), QStringLiteral("1秒后重试"));
        QVERIFY(!form.send->isEnabled());
        advance(1000);
        QVERIFY(form.send->isEnabled());
        QCOMPARE(form.send->text(), QStringLiteral("发送验证码"));

        // Resetting the pages leaves a running countdown alone.
        QVERIFY(sendCode(form));
        advance(10000);
        m_panel->showSessionExpired(false);
        QCOMPARE(form.address->text(), QString());
        QVERIFY(!form.send->isEnabled());
        QVERIFY(form.send->text().endsWith(QStringLiteral("秒后重试")));
        advance(50000);
        QVERIFY(form.send->isEnabled());
        QCOMPARE(form.send->text(), QStringLiteral("发送验证码"));
    }

    void codeIsVerifiedAtTheSixthDigit()
    {
        const Form form = emailForm();
        const QString email = freshEmail();
        form.address->setText(email);
        QVERIFY(sendCode(form));
        const QString code = lastCode(m_server, email);
        QCOMPARE(code.size(), 6);

        QSignalSpy verified(cloud(), &CloudService::emailRegisterCodeVerifyFinished);
        // Four or five digits are never checked on input.
        QTest::keyClicks(form.code, code.left(5));
        advance(1000);
        QCOMPARE(shownText(form.line("codeStatus")), QString());
        // The sixth starts the check 250 ms later; a change before starts over.
        QTest::keyClicks(form.code, code.mid(5));
        advance(200);
        QTest::keyClick(form.code, Qt::Key_Backspace);
        QTest::keyClicks(form.code, code.mid(5));
        advance(200);
        QCOMPARE(shownText(form.line("codeStatus")), QString());
        advance(50);
        QCOMPARE(shownText(form.line("codeStatus")), QStringLiteral("正在验证验证码..."));
        QVERIFY(tivra::test::waitForSignals(verified));
        QCOMPARE(verified.size(), 1);
        QVERIFY(verified.first().at(1).toBool());
        QVERIFY(form.code->isReadOnly());
        QVERIFY(!form.send->isEnabled());
        QCOMPARE(form.send->text(), QStringLiteral("已验证"));
        QCOMPARE(shownText(form.line("codeStatus")), QString());

        // A new address makes the code editable again; the countdown goes on.
        form.address->setText(email + QStringLiteral("x"));
        QVERIFY(!form.code->isReadOnly());
        QVERIFY(form.send->text().endsWith(QStringLiteral("秒后重试")));
        advance(60000);
        QCOMPARE(form.send->text(), QStringLiteral("发送验证码"));
        QCOMPARE(requestsTo(m_server, "POST", QStringLiteral("/api/ems/check")).size(), 1);
    }

    void lateVerificationIsDropped()
    {
        const Form form = mobileForm();
        const QString mobile = freshMobile();
        form.address->setText(mobile);
        QVERIFY(sendSmsCode(form));
        QVERIFY(m_server.injectFault(QStringLiteral("/api/sms/check"), QStringLiteral("delay"),
                                     QJsonObject{{QStringLiteral("delay_ms"), 300}}));
        QSignalSpy verified(cloud(), &CloudService::smsRegisterCodeVerifyFinished);
        form.code->setText(lastCode(m_server, mobile));
        advance(250);
        QCOMPARE(shownText(form.line("codeStatus")), QStringLiteral("正在验证验证码..."));
        form.address->setText(mobile.left(10) + QStringLiteral("9"));
        QVERIFY(tivra::test::waitForSignals(verified));
        QVERIFY(verified.first().at(1).toBool());
        QVERIFY(!form.code->isReadOnly());
        QCOMPARE(shownText(form.line("codeStatus")), QString());
        QVERIFY(form.send->text().endsWith(QStringLiteral("秒后重试")));
    }

    void emailRegistrationSignsIn_data()
    {
        QTest::addColumn<bool>("replyCarriesSession");
        QTest::newRow("reply opens the session") << true;
        QTest::newRow("panel logs in") << false;
    }

    void emailRegistrationSignsIn()
    {
        QFETCH(bool, replyCarriesSession);
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_returns_token"), replyCarriesSession}}));
        const Form form = emailForm();
        const QString email = freshEmail();
        QTest::keyClicks(form.address, email);
        QVERIFY(sendCode(form));
        form.code->setText(lastCode(m_server, email));
        form.password->setText(kPassword);
        form.confirm->setText(kPassword);
        QTest::mouseClick(form.agree, Qt::LeftButton, {}, QPoint(4, form.agree->height() / 2));
        QVERIFY(form.agree->isChecked());

        QSignalSpy registered(cloud(), &CloudService::registerSucceeded);
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        QSignalSpy logins(cloud(), &CloudService::loginSuccess);
        QTest::keyClick(form.confirm, Qt::Key_Return);
        QCOMPARE(form.submit->text(), QStringLiteral("注册中..."));
        QVERIFY(!form.submit->isEnabled());
        QVERIFY(registered.wait(10000));
        QCOMPARE(registered.first().at(2).toBool(), replyCarriesSession);
        QCOMPARE(cloud()->settings()->value(QStringLiteral("cloud/email")).toString(), email);
        if (!replyCarriesSession) {
            QCOMPARE(form.message->text(), QStringLiteral("注册成功"));
            advance(199);
            QCOMPARE(logins.size(), 0);
            advance(1);
            QCOMPARE(form.submit->text(), QStringLiteral("正在登录..."));
        }
        QVERIFY(tivra::test::waitForSignals(prepared));
        QCoreApplication::processEvents();
        QCOMPARE(prepared.size(), 1);
        QCOMPARE(logins.size(), 1);
        QVERIFY(cloud()->isLoggedIn());
        QCOMPARE(cloud()->currentUser().email, email);
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::EmailRegisterPage));
        QCOMPARE(requestsTo(m_server, "POST", QStringLiteral("/api/v1/sessions")).size(), replyCarriesSession ? 0 : 1);
    }

    void loginFailureAfterRegistration()
    {
        const Form form = emailForm();
        m_panel->onRegisterSucceeded(QStringLiteral("nobody@example.com"), QStringLiteral("wrong pw"), false);
        QSignalSpy failed(cloud(), &CloudService::loginFailed);
        advance(200);
        QVERIFY(tivra::test::waitForSignals(failed));
        QVERIFY(form.submit->isEnabled());
        QCOMPARE(form.submit->text(), QStringLiteral("立即注册"));
        QVERIFY(form.message->text().startsWith(QStringLiteral("注册成功，但自动登录失败：")));
        QCOMPARE(m_panel->currentPage(), int(AuthPanel::EmailRegisterPage));
    }

    void registrationCaptchaRoundTrip()
    {
        QVERIFY(setRules(m_server, QJsonObject{{QStringLiteral("register_captcha_always"), true}}));
        const Form form = emailForm();
        const QString email = freshEmail();
        form.address->setText(email);
        QVERIFY(sendCode(form));
        form.code->setText(lastCode(m_server, email));
        form.password->setText(kPassword);
        form.confirm->setText(kPassword);
        form.agree->setChecked(true);

        QSignalSpy failed(cloud(), &CloudService::registerFailed);
        QTest::mouseClick(form.submit, Qt::LeftButton);
        QVERIFY(failed.wait(10000));
        QCOMPARE(form.message->text(), failed.first().first().toString());
        QVERIFY(form.submit->isEnabled());
        QCOMPARE(form.submit->text(), QStringLiteral("立即注册"));
        QVERIFY(form.captchaRow->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.captchaImage->pixmap().isNull(), 10000);

        // The submit now waits for the captcha, then carries it.
        QTest::mouseClick(form.submit, Qt::LeftButton);
        QCOMPARE(shownText(form.line("captchaHint")), QStringLiteral("请输入图形验证码"));
        const QString answer = lastCaptchaAnswer(m_server, QStringLiteral("register@127.0.0.1"));
        QVERIFY(!answer.isEmpty());
        form.captcha->setText(answer);
        QSignalSpy prepared(m_panel, &AuthPanel::loginPrepared);
        QTest::mouseClick(form.submit, Qt::LeftButton);
        QVERIFY(prepared.wait(10000));
    }

    void smsCaptchaAndTheKeyOfTheSubmit()
    {
        const Form form = mobileForm();
        const QString mobile = freshMobile();
        form.address->setText(mobile);
        // The devserver wants a captcha for every SMS after the first.
        QVERIFY(sendSmsCode(form));
        QVERIFY(form.captchaRow->isVisible());
        QCOMPARE(shownText(form.line("codeStatus")), QStringLiteral("验证码已发送，5分钟内有效"));
        QTRY_VERIFY_WITH_TIMEOUT(!form.captchaImage->pixmap().isNull(), 10000);
        const QJsonArray fetches = requestsTo(m_server, "GET", QStringLiteral("/api/common/captcha"));
        QVERIFY(!fetches.isEmpty());
        QVERIFY(fetches.last().toObject().value(QStringLiteral("query")).toString().contains(QStringLiteral("sms_register")));

        // A click on the image asks for a new one.
        QTest::mouseClick(form.captchaImage, Qt::LeftButton);
        QCOMPARE(form.captchaImage->text(), QStringLiteral("加载中..."));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(m_server, "GET", QStringLiteral("/api/common/captcha")).size(),
                                  fetches.size() + 1, 10000);

        // The registration carries the registration key, not the SMS one.
        form.captcha->setText(QStringLiteral("abcd"));
        form.code->setText(QStringLiteral("000000"));
        form.password->setText(kPassword);
        form.confirm->setText(kPassword);
        form.agree->setChecked(true);
        QSignalSpy failed(cloud(), &CloudService::registerFailed);
        QTest::mouseClick(form.submit, Qt::LeftButton);
        QVERIFY(failed.wait(10000));
        const QJsonObject body = QJsonDocument::fromJson(requestsTo(m_server, "POST", QStringLiteral("/api/v1/users"))
                                                             .first()
                                                             .toObject()
                                                             .value(QStringLiteral("body"))
                                                             .toString()
                                                             .toUtf8())
                                     .object();
        QCOMPARE(body.value(QStringLiteral("captcha_id")).toString(), QStringLiteral("register"));
        QCOMPARE(body.value(QStringLiteral("mobile")).toString(), mobile);
    }

    void codeFailureShowsOnTheCodeLine()
    {
        const Form form = emailForm();
        const QString email = freshEmail();
        QVERIFY(createAccount(m_server, email, kPassword, email));
        form.address->setText(email);
        form.submit->setEnabled(false);
        QSignalSpy failed(cloud(), &CloudService::registerCodeFailed);
        QTest::mouseClick(form.send, Qt::LeftButton);
        QVERIFY(failed.wait(10000));
        QCOMPARE(shownText(form.line("codeStatus")), failed.first().first().toString());
        QVERIFY(form.submit->isEnabled());
        QVERIFY(form.send->isEnabled());

        // On the login page a sent code changes nothing.
        QTest::mouseClick(child<QPushButton>(form.root, "backLink"), Qt::LeftButton);
        m_panel->onRegisterCodeSent(QStringLiteral("验证码已发送"));
        QCOMPARE(child<QLabel>(m_panel, "loginMessage")->text(), QString());
    }

    void screenshot()
    {
        const Form form = emailForm();
        form.address->setText(QStringLiteral("agent@example.com"));
        m_panel->onRegisterCodeSent(QString());
        form.code->setText(QStringLiteral("123"));
        form.password->setText(QStringLiteral("secret1"));
        form.confirm->setText(QStringLiteral("secret2"));
        QTest::mouseClick(form.submit, Qt::LeftButton);
        QVERIFY(m_panel->grab().toImage().save(screenshotPath(QStringLiteral("register_email_page.png"))));
    }
};

TIVRA_TEST_MAIN(TestRegistrationPanel)
#include "tst_registrationpanel.moc"
