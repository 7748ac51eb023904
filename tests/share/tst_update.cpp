// The update check and the new-version dialog (offscreen): version patterns,
// the reading of an offer, size texts, which download addresses may be
// opened, and the whole check against the devserver's configured offer
// (newer, same, enforced, skipped, deferred, malformed, unsafe address),
// reached from the about page's button as the user reaches it. Wall time runs
// on the fake platform's clock.

#include "cloud/ApiManager.h"
#include "cloud/SessionTestSupport.h"
#include "platform/fake/FakePlatform.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "ui/settings/AboutPage.h"
#include "ui/update/AppUpdateDialog.h"
#include "ui/update/UpdateManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTranslator>

using tivra::test::DevServerProcess;
using tivra::test::session::requestsTo;
using tivra::test::session::toJson;

namespace {

// Takes what would go to the system's URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

void clearUpdateSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    settings.remove(QStringLiteral("update"));
    settings.sync();
}

QString updateSetting(const QString &key)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    return settings.value(QStringLiteral("update/") + key).toString();
}

void setUpdateSetting(const QString &key, const QString &value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    settings.setValue(QStringLiteral("update/") + key, value);
    settings.sync();
}

QJsonObject offer(const QString &version, const QJsonValue &enforce = 0,
                  const QString &url = QStringLiteral("https://downloads.example.com/tivra-setup.exe"))
{
    return QJsonObject{{"enforce", enforce},   {"newversion", version},
                       {"downloadurl", url},   {"packagesize", 52428800},
                       {"upgradetext", "修复若干问题"}, {"oldversion", ""}};
}

QStringList buttonTexts(AppUpdateDialog *dialog)
{
    QStringList texts;
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    for (QPushButton *button : buttons) {
        if (!button->isHidden())
            texts << button->text();
    }
    return texts;
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = tivra::test::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(dir + QLatin1Char('/') + name));
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

private:
    DevServerProcess m_server;
    tivra::platform::testing::FakePlatform m_fake;
    std::unique_ptr<tivra::platform::ScopedPlatform> m_scope;
    UrlCatcher m_catcher;
    std::unique_ptr<UpdateManager> m_manager;

    void serve(const QJsonValue &versiondata)
    {
        QCOMPARE(m_server.request("POST", QStringLiteral("/__test/update"), toJson({{"versiondata", versiondata}})).status,
                 200);
    }

    // One check to its end: "offer", "none" or "failed".
    QString check(bool automatic)
    {
        QSignalSpy offered(m_manager.get(), &UpdateManager::updateOffered);
        QSignalSpy none(m_manager.get(), &UpdateManager::noUpdate);
        QSignalSpy failed(m_manager.get(), &UpdateManager::checkFailed);
        m_manager->checkForUpdates(automatic);
        if (!QTest::qWaitFor([&] { return offered.size() + none.size() + failed.size() > 0; }, 10000))
            return QStringLiteral("no answer");
        QCoreApplication::processEvents();
        if (offered.size() + none.size() + failed.size() != 1)
            return QStringLiteral("several answers");
        return offered.size() ? QStringLiteral("offer") : none.size() ? QStringLiteral("none") : QStringLiteral("failed");
    }

    int updateRequests() const { return requestsTo(m_server, "GET", QStringLiteral("/api/common/init")).size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        m_scope = std::make_unique<tivra::platform::ScopedPlatform>(m_fake);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
        qApp->setQuitOnLastWindowClosed(false);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_manager.reset();
        m_scope.reset();
    }

    void init()
    {
        clearUpdateSettings();
        m_server.clearFaults();
        m_server.clearRequestLog();
        m_catcher.opened.clear();
        m_manager = std::make_unique<UpdateManager>(ApiManager::instance());
        m_manager->setCurrentVersion(QStringLiteral("4.4.162"));
    }

    void cleanup()
    {
        if (AppUpdateDialog *dialog = m_manager->currentDialog())
            delete dialog;
        m_manager.reset();
    }

    // ------------------------------------------------------------ pieces --

    void versionPattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same minor") << "4.4.*" << "4.4.162" << true;
        QTest::newRow("other minor") << "4.3.*" << "4.4.162" << false;
        QTest::newRow("minor range") << "4.0-3" << "4.3.9" << true;
        QTest::newRow("minor range, out") << "4.0-3" << "4.4.0" << false;
        QTest::newRow("micro range") << "4.4.100-161" << "4.4.161" << true;
        QTest::newRow("micro range, out") << "4.4.100-161" << "4.4.162" << false;
        QTest::newRow("range written backwards") << "4.5-3" << "4.4.1" << true;
        QTest::newRow("letters") << "4.x" << "4.4.162" << false;
        QTest::newRow("negative bound") << "-1" << "4.4.162" << false;
        QTest::newRow("two hyphens") << "4.1-2-3" << "4.2" << false;
        QTest::newRow("empty piece") << "4..162" << "4.7.162" << true;
        QTest::newRow("missing segment is 0") << "4.4.0" << "4.4" << true;
        QTest::newRow("spaces") << " 4 . * " << "4.9" << true;
        QTest::newRow("four pieces") << "4.4.162.1" << "4.4.162" << false;
        QTest::newRow("prefix only") << "4" << "4.4.162" << true;
    }

    void versionPattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, version);
        QFETCH(bool, matches);
        QCOMPARE(UpdateManager::matchesVersionPattern(pattern, QVersionNumber::fromString(version)), matches);
    }

    // What an offer gives; "-" marks an unusable one.
    void offerRead_data()
    {
        QTest::addColumn<QJsonValue>("versiondata");
        QTest::addColumn<QString>("read");  // enforce|version|size
        QTest::newRow("plain") << QJsonValue(offer("4.5.0")) << "0|4.5.0|52428800";
        QTest::newRow("enforce 1") << QJsonValue(offer("4.5.0", 1)) << "1|4.5.0|52428800";
        QTest::newRow("enforce text 1") << QJsonValue(offer("4.5.0", "1")) << "0|4.5.0|52428800";
        QTest::newRow("enforce true") << QJsonValue(offer("4.5.0", true)) << "0|4.5.0|52428800";
        QJsonObject textSize = offer("4.05");
        textSize["packagesize"] = "1536";
        QTest::newRow("size as text, version normalised") << QJsonValue(textSize) << "0|4.5|1536";
        QJsonObject badSize = offer("4.5.0");
        badSize["packagesize"] = "many";
        QTest::newRow("size not a number") << QJsonValue(badSize) << "0|4.5.0|0";
        QTest::newRow("version not a version") << QJsonValue(offer("new")) << "-";
        QJsonObject numberVersion = offer("4.5.0");
        numberVersion["newversion"] = 5;
        QTest::newRow("version not a text") << QJsonValue(numberVersion) << "-";
        QTest::newRow("no address") << QJsonValue(offer("4.5.0", 0, QString())) << "-";
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("4.5.0")) << "-";
    }

    void offerRead()
    {
        QFETCH(QJsonValue, versiondata);
        QFETCH(QString, read);
        const auto info = UpdateManager::parseUpdateInfo(QJsonObject{{"data", QJsonObject{{"versiondata", versiondata}}}});
        if (read == QLatin1String("-")) {
            QVERIFY(!info);
            return;
        }
        QVERIFY(info);
        QCOMPARE(QStringLiteral("%1|%2|%3").arg(int(info->enforce)).arg(info->newVersion.toString()).arg(info->packageSize),
                 read);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("bytes") << qint64(500) << "500B";
        QTest::newRow("last byte count") << qint64(1023) << "1023B";
        QTest::newRow("one KB") << qint64(1024) << "1.0KB";
        QTest::newRow("KB") << qint64(1536) << "1.5KB";
        QTest::newRow("MB") << qint64(1048576) << "1.0MB";
        QTest::newRow("GB") << qint64(1073741824LL * 3 / 2) << "1.5GB";
        QTest::newRow("beyond TB") << qint64(1024LL * 1024 * 1024 * 1024 * 2048) << "2048.0TB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AppUpdateDialog::formatSize(bytes), text);
    }

    void downloadAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://downloads.example.com/a.exe" << "https://api.example.com" << true;
        QTest::newRow("http") << "http://downloads.example.com/a.exe" << "https://api.example.com" << false;
        QTest::newRow("file") << "file:///tmp/a.exe" << "https://api.example.com" << false;
        QTest::newRow("share path") << "smb://host/share/a.exe" << "https://api.example.com" << false;
        QTest::newRow("custom handler") << "tivra-update://run" << "https://api.example.com" << false;
        QTest::newRow("no host") << "https:///a.exe" << "https://api.example.com" << false;
        QTest::newRow("loopback test server") << "http://127.0.0.1:8123/a.exe" << "http://127.0.0.1:8123" << true;
        QTest::newRow("loopback, real service") << "http://127.0.0.1:8123/a.exe" << "https://api.example.com" << false;
    }

    void downloadAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, api);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateManager::isDownloadUrlAllowed(QUrl(url, QUrl::TolerantMode), QUrl(api)), allowed);
    }

    // ------------------------------------------------------------ dialog --

    void dialogChoices()
    {
        AppUpdateDialog dialog(false, QStringLiteral("4.5.0"), 52428800, QStringLiteral("<b>新</b>\n第二行"));
        QSignalSpy accepted(&dialog, &AppUpdateDialog::acceptedUpdate);
        QSignalSpy skipped(&dialog, &AppUpdateDialog::skipThisVersion);
        QSignalSpy later(&dialog, &AppUpdateDialog::remindLater);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(560, 420));
        QCOMPARE(buttonTexts(&dialog), (QStringList{"立即更新", "稍后提醒", "跳过此版本"}));
        QCOMPARE(dialog.headingLabel()->text(), QStringLiteral("新版本 4.5.0 可用"));
        // The notes show as written, mark-up and line breaks included.
        const QString shown = dialog.notesView()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("检测到新版本（大小：50.0MB），请尽快更新。")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("<b>新</b>\n第二行")), qPrintable(shown));
        saveScreenshot(&dialog, QStringLiteral("update-dialog.png"));

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QCOMPARE(accepted.size() + skipped.size() + later.size(), 0);

        dialog.show();
        dialog.remindButton()->click();
        QCOMPARE(later.size(), 1);
        QVERIFY(dialog.isHidden());
    }

    // The English and Japanese texts fit the dialog.
    void translatedDialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en_US";
        QTest::newRow("Japanese") << "ja_JP";
    }

    void translatedDialogs()
    {
        QFETCH(QString, language);
        QTranslator *translator = loadAppTranslator(qApp, language);
        QVERIFY(translator);
        {
            AppUpdateDialog dialog(false, QStringLiteral("4.5.0"), 1536, QStringLiteral("Fixes"));
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(dialog.updateButton()->text() != QStringLiteral("立即更新"));
            for (QPushButton *button : dialog.findChildren<QPushButton *>())
                QVERIFY(button->width() >= button->sizeHint().width());
            QVERIFY(dialog.headingLabel()->width() >= dialog.headingLabel()->sizeHint().width());
            saveScreenshot(&dialog, QStringLiteral("update-dialog-%1.png").arg(language));
        }
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }

    void enforcedDialogHolds()
    {
        AppUpdateDialog dialog(true, QStringLiteral("<i>5.0</i>"), 0, QString());
        QSignalSpy accepted(&dialog, &AppUpdateDialog::acceptedUpdate);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(buttonTexts(&dialog), QStringList{"立即更新"});
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        // A hostile version text stays text; no size is shown for 0 bytes.
        QCOMPARE(dialog.headingLabel()->textFormat(), Qt::PlainText);
        QVERIFY(dialog.notesView()->toPlainText().contains(QStringLiteral("检测到新版本，请尽快更新。")));
        saveScreenshot(&dialog, QStringLiteral("update-dialog-enforced.png"));

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.close());
        dialog.reject();
        QVERIFY(dialog.isVisible());
        dialog.updateButton()->click();
        QCOMPARE(accepted.size(), 1);
        QVERIFY(dialog.isHidden());
    }

    // ------------------------------------------------- against the server --

    // What one check of the server's offer ends in, and what the dialog offers.
    void checkOutcome_data()
    {
        QTest::addColumn<QJsonValue>("versiondata");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("buttons");
        QTest::newRow("newer") << QJsonValue(offer("4.5.0")) << "offer" << 3;
        QTest::newRow("same") << QJsonValue(offer("4.4.162")) << "none" << 0;
        QTest::newRow("older") << QJsonValue(offer("4.4.9")) << "none" << 0;
        QTest::newRow("longer is newer") << QJsonValue(offer("4.4.162.1")) << "offer" << 3;
        QTest::newRow("enforced") << QJsonValue(offer("4.5.0", 1)) << "offer" << 1;
        QTest::newRow("enforce as text") << QJsonValue(offer("4.5.0", "1")) << "offer" << 3;
        QJsonObject otherLine = offer("4.5.0");
        otherLine["oldversion"] = "4.3.*";
        QTest::newRow("for other versions") << QJsonValue(otherLine) << "none" << 0;
        QJsonObject thisLine = offer("4.5.0");
        thisLine["oldversion"] = "4.4.100-162";
        QTest::newRow("for this version") << QJsonValue(thisLine) << "offer" << 3;
        QTest::newRow("nothing offered") << QJsonValue() << "none" << 0;
        QTest::newRow("malformed offer") << QJsonValue(QStringLiteral("4.5.0")) << "failed" << 0;
        QTest::newRow("no version") << QJsonValue(QJsonObject{{"downloadurl", "https://a.example/x"}}) << "failed" << 0;
        QTest::newRow("plain http address") << QJsonValue(offer("4.5.0", 1, "http://downloads.example.com/x.exe"))
                                            << "failed" << 0;
        QTest::newRow("file address") << QJsonValue(offer("4.5.0", 1, "file:///tmp/x.exe")) << "failed" << 0;
    }

    void checkOutcome()
    {
        QFETCH(QJsonValue, versiondata);
        QFETCH(QString, outcome);
        QFETCH(int, buttons);
        serve(versiondata);
        if (outcome == QLatin1String("failed"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UpdateManager: ")));
        QCOMPARE(check(false), outcome);
        AppUpdateDialog *dialog = m_manager->currentDialog();
        QCOMPARE(dialog != nullptr, buttons > 0);
        if (dialog) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(buttonTexts(dialog).size(), buttons);
            dialog->updateButton()->click();
        }
        // Only an offered https address ever reaches the system.
        QCOMPARE(m_catcher.opened.size(), buttons > 0 ? 1 : 0);
        if (buttons > 0)
            QCOMPARE(m_catcher.opened.first().scheme(), QStringLiteral("https"));

        // The request: GET with the running version, no session headers.
        const QJsonArray requests = requestsTo(m_server, "GET", QStringLiteral("/api/common/init"));
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value("query").toString(), QStringLiteral("version=4.4.162"));
        QVERIFY(!request.value("headers").toObject().contains(QStringLiteral("Authorization")));
    }

    // Replies with HTTP 200 that do not read as the service's answer: only
    // a readable success envelope without an offer means "up to date".
    void replyReading_data()
    {
        QTest::addColumn<QString>("action");     // devserver fault; empty: the configured reply
        QTest::addColumn<QJsonValue>("body");    // the body of a "status" fault
        QTest::addColumn<QString>("outcome");
        QTest::newRow("readable, nothing offered") << QString() << QJsonValue() << "none";
        QTest::newRow("empty body") << "empty" << QJsonValue() << "failed";
        QTest::newRow("not JSON") << "nonjson" << QJsonValue() << "failed";
        QTest::newRow("error envelope")
            << "status" << QJsonValue(QJsonObject{{"code", 0}, {"msg", "参数错误"}, {"data", QJsonObject()}}) << "failed";
        QTest::newRow("refusal without data") << "status" << QJsonValue(QJsonObject{{"code", 500}, {"msg", "busy"}})
                                              << "failed";
        QTest::newRow("success without data") << "status" << QJsonValue(QJsonObject{{"code", 200}, {"msg", "ok"}})
                                              << "failed";
        QTest::newRow("array") << "status" << QJsonValue(QJsonArray{1, 2}) << "failed";
        QTest::newRow("success, null offer")
            << "status" << QJsonValue(QJsonObject{{"code", 1}, {"msg", "ok"}, {"data", QJsonObject{{"versiondata", QJsonValue()}}}})
            << "none";
    }

    void replyReading()
    {
        QFETCH(QString, action);
        QFETCH(QJsonValue, body);
        QFETCH(QString, outcome);
        serve(QJsonValue());
        if (!action.isEmpty()) {
            QJsonObject options;
            if (action == QLatin1String("status"))
                options = QJsonObject{{"status", 200}, {"body", body}};
            QVERIFY(m_server.injectFault(QStringLiteral("/api/common/init"), action, options));
        }
        if (outcome == QLatin1String("failed"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UpdateManager: ")));
        QCOMPARE(check(false), outcome);
        QCOMPARE(updateRequests(), 1);   // the fault answered this check

        // The about page tells the user the same.
        TrayController::setUpdateCheck(m_manager.get());
        AboutPage page;
        page.resize(500, 400);
        page.show();
        if (!action.isEmpty()) {
            QJsonObject options;
            if (action == QLatin1String("status"))
                options = QJsonObject{{"status", 200}, {"body", body}};
            QVERIFY(m_server.injectFault(QStringLiteral("/api/common/init"), action, options));
        }
        if (outcome == QLatin1String("failed"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UpdateManager: ")));
        page.checkButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(page.checkButton()->isEnabled(), 10000);
        TrayController::setUpdateCheck(nullptr);
        QCOMPARE(page.tipLabel()->text(), outcome == QLatin1String("none") ? QStringLiteral("当前已是最新版本")
                                                                           : QStringLiteral("检查更新失败，请稍后重试"));
    }

    // "Update now" when the system cannot open the address: the dialog
    // closes, and a box says so and holds the address to copy.
    void unopenedAddressIsShown()
    {
        const QString address = QStringLiteral("https://downloads.example.com/releases/4.5.0/tivra-setup.exe");
        serve(offer("4.5.0", 0, address));
        QCOMPARE(check(false), QStringLiteral("offer"));
        QPointer<AppUpdateDialog> dialog = m_manager->currentDialog();
        // A handler the system cannot call: openUrl reports failure.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "noSuchHandler");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("invokeMethod")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UpdateManager: ")));
        dialog->updateButton()->click();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
        QTRY_VERIFY(!dialog);
        QPointer<QWidget> box = m_manager->unopenedAddressBox();
        QVERIFY(box && box->isVisible());
        auto *message = qobject_cast<CustomMessageBox *>(box.data());
        QVERIFY(message);
        QVERIFY2(message->text().contains(QStringLiteral("系统无法打开下载地址")), qPrintable(message->text()));
        QCOMPARE(message->inputText(), address);
        saveScreenshot(box, QStringLiteral("update-address-box.png"));
        QVERIFY(m_catcher.opened.isEmpty());
        message->close();
        QTRY_VERIFY(!box);
    }

    // The loopback devserver's own address opens in tests.
    void loopbackAddressOpens()
    {
        serve(offer("4.5.0", 0, m_server.baseUrl() + QStringLiteral("/downloads/setup.exe")));
        QCOMPARE(check(false), QStringLiteral("offer"));
        m_manager->currentDialog()->updateButton()->click();
        QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(m_server.baseUrl() + QStringLiteral("/downloads/setup.exe"))});
    }

    // Skipping silences that version until it is enforced; the enforced
    // dialog cannot be dismissed, only taken.
    void skipThenEnforced()
    {
        serve(offer("4.05.0"));
        QCOMPARE(check(false), QStringLiteral("offer"));
        m_manager->currentDialog()->skipButton()->click();
        QCOMPARE(updateSetting("ignored_version"), QStringLiteral("4.5.0"));
        QTRY_VERIFY(!m_manager->currentDialog());
        QCOMPARE(check(false), QStringLiteral("none"));
        QVERIFY(!m_manager->currentDialog());

        serve(offer("4.5.0", 1));
        QCOMPARE(check(false), QStringLiteral("offer"));
        QPointer<AppUpdateDialog> dialog = m_manager->currentDialog();
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!dialog->skipButton());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->close());
        QVERIFY(dialog->isVisible());
        QVERIFY(m_catcher.opened.isEmpty());
        dialog->updateButton()->click();
        QVERIFY(dialog->isHidden());
        QCOMPARE(m_catcher.opened.size(), 1);
    }

    // A second check while a dialog is open replaces it.
    void secondDialogReplacesFirst()
    {
        serve(offer("4.5.0", 1));
        QCOMPARE(check(false), QStringLiteral("offer"));
        QPointer<AppUpdateDialog> first = m_manager->currentDialog();
        QCOMPARE(check(false), QStringLiteral("offer"));
        QTRY_VERIFY(!first);
        QVERIFY(m_manager->currentDialog() && m_manager->currentDialog()->isVisible());
    }

    // Each reply belongs to the check that asked: an automatic check and a
    // user's check in flight together, answered in any order, still record
    // the day's check once.
    void repliesMatchTheirCheck()
    {
        serve(offer("4.4.162"));
        QSignalSpy none(m_manager.get(), &UpdateManager::noUpdate);
        m_manager->checkForUpdates(true);
        m_manager->checkForUpdates(false);
        QTRY_COMPARE_WITH_TIMEOUT(none.size(), 2, 10000);
        QVERIFY(!updateSetting("last_check_at").isEmpty());
        QCOMPARE(updateRequests(), 2);
    }

    // The automatic check asks once a day and not while deferred; a check the
    // user asks for always asks. A failed request is no day's check.
    void dailyAndDeferred()
    {
        serve(offer("4.5.0"));
        m_server.injectFault(QStringLiteral("/api/common/init"), QStringLiteral("status"),
                             QJsonObject{{"status", 503}, {"count", -1}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^UpdateManager: ")));
        QSignalSpy failed(m_manager.get(), &UpdateManager::checkFailed);
        ApiManager::instance()->setTimeScale(0.001);
        m_manager->checkForUpdatesIfDue();
        QVERIFY(failed.wait(20000));
        ApiManager::instance()->setTimeScale(1.0);
        QVERIFY(updateSetting("last_check_at").isEmpty());
        QVERIFY(m_manager->isCheckDue());
        m_server.clearFaults();
        m_server.clearRequestLog();

        QSignalSpy offered(m_manager.get(), &UpdateManager::updateOffered);
        m_manager->checkForUpdatesIfDue();
        QVERIFY(offered.wait(10000));
        QVERIFY(!updateSetting("last_check_at").isEmpty());
        m_manager->currentDialog()->remindButton()->click();
        QVERIFY(m_manager->isDeferred());

        // Eleven hours later: neither due nor allowed.
        m_fake.advance(11 * 3600 * 1000LL);
        QVERIFY(!m_manager->isCheckDue());
        m_manager->checkForUpdatesIfDue();
        // Past the day, still deferred (48 h).
        m_fake.advance(14 * 3600 * 1000LL);
        QVERIFY(m_manager->isCheckDue());
        QVERIFY(m_manager->isDeferred());
        m_manager->checkForUpdatesIfDue();
        QCoreApplication::processEvents();
        QCOMPARE(updateRequests(), 1);

        // The user's own check is not deferred.
        QCOMPARE(check(false), QStringLiteral("offer"));
        QCOMPARE(updateRequests(), 2);
        m_manager->currentDialog()->remindButton()->click();

        // Two days after the deferral the automatic check asks again.
        m_fake.advance(48 * 3600 * 1000LL);
        QVERIFY(!m_manager->isDeferred());
        m_manager->checkForUpdatesIfDue();
        QVERIFY(offered.wait(10000));
        QCOMPARE(updateRequests(), 3);

        // Unreadable stored times count as absent.
        setUpdateSetting(QStringLiteral("last_check_at"), QStringLiteral("yesterday"));
        setUpdateSetting(QStringLiteral("defer_until"), QStringLiteral("soon"));
        QVERIFY(m_manager->isCheckDue());
        QVERIFY(!m_manager->isDeferred());
    }

    // The about page's button reaches the installed check and shows its end.
    void aboutPageChecks()
    {
        TrayController::setUpdateCheck(m_manager.get());
        AboutPage page;
        page.resize(500, 400);
        page.show();
        serve(offer("4.4.162"));
        page.checkButton()->click();
        QVERIFY(!page.checkButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page.checkButton()->isEnabled(), 10000);
        QCOMPARE(page.tipLabel()->text(), QStringLiteral("当前已是最新版本"));

        serve(offer("4.5.0"));
        page.checkButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->currentDialog(), 10000);
        QTRY_VERIFY(page.checkButton()->isEnabled());
        TrayController::setUpdateCheck(nullptr);
    }
};

TIVRA_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
