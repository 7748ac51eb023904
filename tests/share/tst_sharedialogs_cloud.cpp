// The share dialogs of the main window against the devserver (offscreen):
// the category strip's slots by name, a share code created and shown, a
// received share imported into the local store behind the import overlay,
// codes of the wrong form refused before any request, and the server's own
// text for unknown, expired and spent codes. Timers of the import overlay run
// on the fake platform's clock.

#include "app/MainWindow.h"
#include "app/MainWindowOverlayController.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/ShareService.h"
#include "core/DeviceIdManager.h"
#include "images/ImageTestSupport.h"
#include "platform/fake/FakePlatform.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/SignalWait.h"
#include "support/TestEnvironment.h"
#include "teams/TeamsTestSupport.h"
#include "ui/share/ShareManager.h"
#include "ui/share/ShareReceiveDialog.h"
#include "ui/share/ShareSendDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTest>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using tivra::test::session::requestsTo;

class TestShareDialogsCloud : public QObject
{
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    tivra::platform::testing::FakePlatform m_fake;
    std::unique_ptr<tivra::platform::ScopedPlatform> m_scope;
    std::unique_ptr<MainWindow> m_window;
    int m_personalGroup = 0;

    static void as(const Account &a) { ApiManager::instance()->setAuthToken(a.token); }

    // Cloud categories of the account, `scripts` scripts each.
    QList<qint64> seed(const Account &a, int categories, int scripts)
    {
        const auto r = m_server.request("POST", QStringLiteral("/__test/library/seed"),
                                        toJson({{"username", a.name},
                                                {"groups", 1},
                                                {"categories_per_group", categories},
                                                {"scripts_per_category", scripts},
                                                {"team_id", 0}}));
        QList<qint64> ids;
        for (const QJsonValue &v : r.json().value("data").toObject().value("category_ids").toArray())
            ids << v.toInteger();
        return ids;
    }

    // A share code of the sharer's cloud categories, made over HTTP.
    QString codeOf(const Account &sharer, const QList<qint64> &cloudIds)
    {
        QJsonArray ids;
        for (qint64 id : cloudIds)
            ids.append(id);
        const auto r = m_fx->call(sharer, "POST", QStringLiteral("/api/v1/shares"), {{"category_ids", ids}});
        return r.json().value("data").toObject().value("share_code").toString();
    }

    static int count(const QString &sql)
    {
        QSqlQuery q(DatabaseManager::instance()->database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    ShareReceiveDialog *openReceiveDialog()
    {
        // By name, as the category strip calls it.
        if (!QMetaObject::invokeMethod(m_window.get(), "showShareReceiveDialog"))
            return nullptr;
        return m_window->shareManager()->currentReceiveDialog();
    }

    static void paste(ShareReceiveDialog *dialog, const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(dialog->codeBoxes().first(), Qt::Key_V, Qt::ControlModifier);
    }

    // Virtual time runs on while the condition waits: the overlay's minimum
    // and result spans pass only on the fake clock.
    void advanceUntil(const std::function<bool()> &done)
    {
        QTRY_VERIFY_WITH_TIMEOUT((m_fake.advance(100), done()), 15000);
    }

    bool overlayShown() const
    {
        return m_window->isShareImportOverlayActive() && m_window->overlayController()->overlay()
            && m_window->overlayController()->overlay()->isVisible();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        DeviceIdManager::instance()->storeDeviceId(QStringLiteral("share-dialog-device"));
        m_fx = new Fixture(m_server);
        QVERIFY(DatabaseManager::instance()->initialize(1, QStringLiteral("share-dialogs")));
        m_scope = std::make_unique<tivra::platform::ScopedPlatform>(m_fake);
        qApp->setQuitOnLastWindowClosed(false);

        m_window = std::make_unique<MainWindow>(DatabaseManager::instance());
        m_window->resize(400, 720);
        m_window->show();
        m_window->buildStatusBarTools();
        // Before the session services exist the send slot says so and opens nothing.
        QTest::ignoreMessage(QtWarningMsg, "MainWindow: 分享管理器未初始化");
        m_window->showShareSendDialog({1}, QStringLiteral("x"));
        m_window->createSessionServices();
        QVERIFY(m_window->shareManager());
    }

    void cleanupTestCase()
    {
        ShareManager::setModalRunner(nullptr);
        m_window.reset();
        m_scope.reset();
        delete m_fx;
    }

    void init()
    {
        m_server.clearFaults();
        m_server.clearRequestLog();
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM scripts")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM categories")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM category_groups")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, team_id)"
                                      " VALUES ('团队', '团', '#4D6BFE', 1, 7)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order)"
                                      " VALUES ('我的', '我', '#4D6BFE', 2)")));
        m_personalGroup = q.lastInsertId().toInt();
        QVERIFY(q.exec(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES ('旧的', %1, 10)")
                           .arg(m_personalGroup)));
    }

    // A category's code is asked for and shown in the send dialog; a
    // request the server refuses is shown there and may be repeated.
    void sendShowsCode()
    {
        const Account sharer = m_fx->account(QStringLiteral("sender"));
        const QList<qint64> cloud = seed(sharer, 1, 2);
        as(sharer);
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO categories (name, group_id, sort_order, cloud_id)"
                                      " VALUES ('售后', %1, 1, %2)").arg(m_personalGroup).arg(cloud.first())));
        const int shared = q.lastInsertId().toInt();
        QVERIFY(q.exec(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES ('本地', %1, 2)")
                           .arg(m_personalGroup)));
        const int localOnly = q.lastInsertId().toInt();

        QString shownCode, info, boxes, refusal;
        bool retryOffered = false;
        ShareManager::setModalRunner([&](QDialog *d) {
            auto *dialog = qobject_cast<ShareSendDialog *>(d);
            QVERIFY(dialog);
            QCOMPARE(dialog->parentWidget(), m_window.get());
            dialog->show();
            dialog->createButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->shareCode().isEmpty() || dialog->errorLabel()->isVisible(), 5000);
            shownCode = dialog->shareCode();
            info = dialog->infoLabel()->text();
            for (QLineEdit *box : dialog->codeBoxes())
                boxes += box->text();
            refusal = dialog->errorLabel()->isVisible() ? dialog->errorLabel()->text() : QString();
            retryOffered = dialog->createButton()->isVisible() && dialog->createButton()->isEnabled();
            dialog->accept();
        });

        QVERIFY(QMetaObject::invokeMethod(m_window.get(), "showShareSendDialog", Q_ARG(QList<int>, {shared}),
                                          Q_ARG(QString, QStringLiteral("售后"))));
        QVERIFY2(ShareService::isValidShareCode(shownCode), qPrintable(shownCode));
        QCOMPARE(boxes, shownCode);
        QCOMPARE(info, QStringLiteral("分享分类：<b>售后</b>"));
        QCOMPARE(requestsTo(m_server, "POST", "/api/v1/shares").size(), 1);

        // Nothing of this category is in the cloud: the server refuses.
        shownCode.clear();
        boxes.clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("没有对应的云端ID")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 请求失败")));
        m_window->showShareSendDialog({localOnly});
        QVERIFY(shownCode.isEmpty());
        QVERIFY(!refusal.isEmpty());
        QVERIFY(retryOffered);
    }

    // Codes of the wrong form never reach the server.
    void wrongFormRefusedLocally()
    {
        as(m_fx->account(QStringLiteral("receiver")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        QVERIFY(dialog);
        for (const QString &text : {QStringLiteral("12345"), QStringLiteral("１２３４５６"), QStringLiteral("12 456"),
                                    QStringLiteral("+12345")})
            paste(dialog, text);
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("分享码必须为6位数字"));
        for (int k = 0; k < 5; ++k)
            QTest::keyClick(dialog->codeBoxes().at(k), char('1' + k));
        dialog->confirmButton()->click();
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("请输入完整的6位数字分享码"));
        QCoreApplication::processEvents();
        QCOMPARE(m_server.requestLog().size(), 0);
        dialog->reject();
    }

    // The server's words for codes it cannot serve.
    void serverTextShown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << "unknown" << "分享码不存在";
        QTest::newRow("expired") << "expired" << "分享码已过期";
    }

    void serverTextShown()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const Account sharer = m_fx->account(QStringLiteral("owner"));
        QString code = codeOf(sharer, seed(sharer, 1, 1));
        QVERIFY(ShareService::isValidShareCode(code));
        if (kind == QLatin1String("expired")) {
            QCOMPARE(m_server.request("POST", "/__test/shares/expire", toJson({{"code", code}})).status, 200);
        } else {
            // Another code than the one made.
            code = code == QLatin1String("000001") ? QStringLiteral("000002") : QStringLiteral("000001");
        }
        as(m_fx->account(QStringLiteral("receiver")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 请求失败")));
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->errorLabel()->isVisible(), 5000);
        QCOMPARE(dialog->errorLabel()->text(), text);
        QVERIFY(dialog->importButton()->isHidden());
        QVERIFY(!m_window->isShareImportOverlayActive());
        dialog->reject();
    }

    // A valid code: look-up, preview, import behind the overlay; the shared
    // category and its scripts are in the local store in a personal group,
    // the dialog closes and the overlay shows the result before it goes.
    void receiveImports()
    {
        const Account sharer = m_fx->account(QStringLiteral("giver"));
        const QString code = codeOf(sharer, seed(sharer, 1, 3));
        as(m_fx->account(QStringLiteral("taker")));
        QPointer<ShareReceiveDialog> dialog = openReceiveDialog();
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->importButton()->isVisible(), 5000);
        QVERIFY(dialog->previewLabel()->text().startsWith(QStringLiteral("来自用户: ") + sharer.name));

        dialog->importButton()->click();
        QVERIFY(overlayShown());
        QVERIFY(dialog->isImportInProgress());
        QVERIFY(m_window->previewSuppressedUntilMs() > 0);

        advanceUntil([&] { return !dialog || dialog->isHidden(); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(overlayShown());
        QCOMPARE(m_window->overlayController()->overlay()->message(),
                 QStringLiteral("导入完成！\n\n成功导入 1 个分类，3 个话术。"));
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_window->overlayController()->overlay()->isVisible());

        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id, group_id, team_id, cloud_id, sort_order, color, created_at"
                                      " FROM categories WHERE cloud_id IS NOT NULL")));
        QVERIFY(q.next());
        const int local = q.value(0).toInt();
        QCOMPARE(q.value(1).toInt(), m_personalGroup);
        QVERIFY(q.value(2).isNull());
        QVERIFY(q.value(3).toInt() > 0);
        QCOMPARE(q.value(4).toInt(), 11);
        QCOMPARE(q.value(5).toString(), QStringLiteral("#4D6BFE"));
        QVERIFY(q.value(6).toString().contains(QLatin1Char('T')));
        QVERIFY(!q.next());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = %1").arg(local)), 3);
    }

    // An import the server refuses (the code expired after the look-up):
    // the overlay goes, the dialog stays open with the server's words and
    // offers the import again; nothing is written.
    void importRefused()
    {
        const Account sharer = m_fx->account(QStringLiteral("late"));
        const QString code = codeOf(sharer, seed(sharer, 1, 1));
        as(m_fx->account(QStringLiteral("slow")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->importButton()->isVisible(), 5000);
        QCOMPARE(m_server.request("POST", "/__test/shares/expire", toJson({{"code", code}})).status, 200);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 请求失败")));
        dialog->importButton()->click();
        QVERIFY(overlayShown());
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_window->overlayController()->overlay()->isVisible());
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isImportInProgress());
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("分享码已过期"));
        QCOMPARE(dialog->importButton()->text(), QStringLiteral("导入"));
        QVERIFY(dialog->importButton()->isEnabled());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE cloud_id IS NOT NULL")), 0);
        dialog->reject();
    }

    // What the local import makes of the cloud's answer: ids as text are
    // taken, ids that cannot be a category's are left out (never a row with
    // cloud id 0), and rows go into a personal group after the local ones.
    void importedIdsRead()
    {
        as(m_fx->account(QStringLiteral("reader")));
        QPointer<ShareReceiveDialog> dialog = openReceiveDialog();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("跳过云端ID无效的分类")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("跳过云端ID无效的分类")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("跳过云端ID无效的分类")));
        m_window->shareManager()->onShareImportCompleted(QJsonObject{
            {"imported_categories",
             QJsonArray{QJsonObject{{"id", "12x"}, {"name", "坏"}}, QJsonObject{{"id", 4294967296.0}, {"name", "大"}},
                        QJsonObject{{"id", 0}, {"name", "零"}}, QJsonObject{{"id", "123"}, {"name", "文本"}}}}});
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT name, cloud_id, group_id, sort_order FROM categories"
                                      " WHERE cloud_id IS NOT NULL")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("文本"));
        QCOMPARE(q.value(1).toInt(), 123);
        QCOMPARE(q.value(2).toInt(), m_personalGroup);
        QCOMPARE(q.value(3).toInt(), 11);
        QVERIFY(!q.next());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE cloud_id = 0")), 0);
        QVERIFY(!dialog || dialog->isHidden());
    }

    // A local write that fails after the cloud took the share: the user
    // learns that the share is in the account and a sync brings it; nothing
    // half-written stays.
    void localFailureAfterCloudImport()
    {
        as(m_fx->account(QStringLiteral("nogroup")));
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM categories")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM category_groups WHERE team_id IS NULL")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        dialog->showShareCategories(QStringLiteral("123456"), {}, QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("无法确定目标一级分组")));
        m_window->shareManager()->onShareImportCompleted(
            QJsonObject{{"imported_categories", QJsonArray{QJsonObject{{"id", 5}, {"name", "甲"}}}}});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->errorLabel()->text(),
                 QStringLiteral("导入失败：无法确定目标一级分组\n分享已导入到您的云端账号，正在同步到本机。"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories")), 0);
        dialog->reject();
    }

    // Where an import goes without a category strip: the first personal
    // group, never the AI temporary group and never a team group (the cloud
    // puts the share into the personal library); a team id of 0 is stored as
    // none.
    void importTargetGroup_data()
    {
        QTest::addColumn<QStringList>("groups");  // name|team id ("-": NULL)
        QTest::addColumn<int>("chosen");
        QTest::newRow("team group first") << QStringList{"团队|7", "我的|-", "其他|-"} << 1;
        QTest::newRow("AI group first") << QStringList{" AI分组（临时）|-", "我的|-"} << 1;
        QTest::newRow("team id 0 is personal") << QStringList{"团队|7", "零|0"} << 1;
    }

    void importTargetGroup()
    {
        QFETCH(QStringList, groups);
        QFETCH(int, chosen);
        QVERIFY(!m_window->categoryManager());
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM categories")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM category_groups")));
        QList<int> ids;
        for (int i = 0; i < groups.size(); ++i) {
            const QString name = groups.at(i).section(QLatin1Char('|'), 0, 0);
            const QString team = groups.at(i).section(QLatin1Char('|'), 1);
            q.prepare(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, team_id)"
                                     " VALUES (?, 'x', '#4D6BFE', ?, ?)"));
            q.addBindValue(name);
            q.addBindValue(i + 1);
            q.addBindValue(team == QLatin1String("-") ? QVariant(QMetaType::fromType<int>()) : QVariant(team.toInt()));
            QVERIFY(q.exec());
            ids << q.lastInsertId().toInt();
        }
        const ShareManager::ImportTargetGroup target =
            ShareManager::resolveImportTargetGroup(m_window.get(), DatabaseManager::instance());
        QCOMPARE(target.groupId, ids.at(chosen));
        QVERIFY(target.teamId.isNull());
    }

    // Several categories of one import keep the reply's order after the
    // group's last one. A category whose scripts cannot be fetched keeps its
    // row with no scripts.
    void severalCategoriesImported()
    {
        as(m_fx->account(QStringLiteral("orderly")));
        m_window->shareManager()->onShareImportCompleted(QJsonObject{
            {"imported_categories",
             QJsonArray{QJsonObject{{"id", 901}, {"name", "一"}}, QJsonObject{{"id", 902}, {"name", "二"}},
                        QJsonObject{{"id", "903"}, {"name", "三"}}}}});
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id, name, sort_order, group_id FROM categories WHERE cloud_id IS NOT NULL"
                                      " ORDER BY sort_order")));
        QStringList rows;
        while (q.next()) {
            rows << QStringLiteral("%1:%2").arg(q.value(1).toString()).arg(q.value(2).toInt());
            QCOMPARE(q.value(3).toInt(), m_personalGroup);
        }
        QCOMPARE(rows, (QStringList{"一:11", "二:12", "三:13"}));
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
    }

    // The overlay stays at least two seconds: an end reached 300 ms after it
    // appeared waits 1700 ms more, one reached after 2500 ms ends at once.
    void overlayMinimumTime_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("remaining");
        QTest::newRow("early end") << 300 << 1700;
        QTest::newRow("late end") << 2500 << 0;
    }

    void overlayMinimumTime()
    {
        QFETCH(int, before);
        QFETCH(int, remaining);
        as(m_fx->account(QStringLiteral("patient")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        dialog->showShareCategories(QStringLiteral("000001"), {}, QString());
        QSignalSpy failed(m_window->shareManager()->shareService(), &ShareService::shareOperationFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ShareService: 请求失败")));
        m_window->shareManager()->handleImportConfirmed(QStringLiteral("000001"));
        QVERIFY(overlayShown());
        m_fake.advance(before);
        QVERIFY(tivra::test::waitForSignals(failed, 1, 20000));
        QCoreApplication::processEvents();
        if (remaining > 0) {
            m_fake.advance(remaining - 1);
            QVERIFY(m_window->isShareImportOverlayActive());
            QVERIFY(dialog->isImportInProgress());
            m_fake.advance(1);
        }
        QVERIFY(!m_window->isShareImportOverlayActive());
        QVERIFY(!dialog->isImportInProgress());
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("分享码不存在"));
        dialog->reject();
    }

    // The store changes hands while the import awaits the cloud (a sign-out
    // and another sign-in): the import writes into neither account's
    // library and says so.
    void accountChangedDuringImport()
    {
        const Account sharer = m_fx->account(QStringLiteral("lender"));
        const QString code = codeOf(sharer, seed(sharer, 1, 2));
        as(m_fx->account(QStringLiteral("switcher")));
        ShareReceiveDialog *dialog = openReceiveDialog();
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->importButton()->isVisible(), 5000);
        bool switched = false;
        const auto connection = connect(ApiManager::instance(), &ApiManager::requestCompleted, this,
                                        [&](const ApiManager::Outcome &outcome) {
                                            if (outcome.endpoint == ApiManager::Scripts && !switched)
                                                switched = DatabaseManager::instance()->initialize(
                                                    2, QStringLiteral("share-other"));
                                        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("导入期间账号已切换")));
        dialog->importButton()->click();
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
        disconnect(connection);
        const int otherRows = count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE cloud_id IS NOT NULL"));
        QVERIFY(DatabaseManager::instance()->initialize(1, QStringLiteral("share-dialogs")));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(switched);
        QCOMPARE(otherRows, 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE cloud_id IS NOT NULL")), 0);
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("导入失败：导入期间账号已切换"));
        dialog->reject();
    }

    // Two accounts: A shares a category whose scripts include a picture; B
    // imports it by code and has the category, its scripts and the picture.
    void importBringsScriptsAndImages()
    {
        namespace img = tivra::test::images;
        const Account sharer = m_fx->account(QStringLiteral("picturer"));
        const Account taker = m_fx->account(QStringLiteral("collector"));
        const QList<qint64> cloud = seed(sharer, 1, 2);
        const QByteArray picture = img::pngBytes(7);
        const QString pictureName = img::digestName(picture);
        QCOMPARE(m_server
                     .request("POST", QStringLiteral("/__test/images/files"),
                              toJson({{"user_id", sharer.id},
                                      {"file_name", pictureName},
                                      {"bytes_b64", QString::fromLatin1(picture.toBase64())}}))
                     .status,
                 200);
        const auto created = m_server.request(
            "POST", QStringLiteral("/__test/library/records"),
            toJson({{"username", sharer.name},
                    {"ops", QJsonArray{QJsonObject{{"op", "create"},
                                                   {"type", "script"},
                                                   {"fields", QJsonObject{{"category_id", cloud.first()},
                                                                          {"title", "带图"},
                                                                          {"plain_content", "见图"},
                                                                          {"image_files", pictureName},
                                                                          {"sort_order", 3}}}}}}}));
        QVERIFY2(created.status == 200, created.body.constData());
        const QString code = codeOf(sharer, cloud);

        as(taker);
        ImageFileManager::instance()->setCurrentUser(int(taker.id), taker.name);
        const QString localPicture = QDir(ImageFileManager::instance()->getImageDirectory()).filePath(pictureName);
        QFile::remove(localPicture);
        QPointer<ShareReceiveDialog> dialog = openReceiveDialog();
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->importButton()->isVisible(), 5000);
        QVERIFY(dialog->previewLabel()->text().contains(QStringLiteral("3 条话术")));
        dialog->importButton()->click();
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
        if (QTest::currentTestFailed())
            return;

        const int local = count(QStringLiteral("SELECT id FROM categories WHERE cloud_id IS NOT NULL"));
        QVERIFY(local > 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = %1").arg(local)), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = %1 AND image_files = '%2'")
                           .arg(local)
                           .arg(pictureName)),
                 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(localPicture), 10000);
        QFile file(localPicture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), picture);
    }

    // An import that fails while writing leaves the receiver's library as it
    // was: no category and no script of it stays. A write another part of
    // the program made while the import awaited the cloud is not undone with
    // it.
    void failedImportLeavesLibrary()
    {
        const Account sharer = m_fx->account(QStringLiteral("twofold"));
        const QString code = codeOf(sharer, seed(sharer, 2, 2));
        as(m_fx->account(QStringLiteral("careful")));
        const auto snapshot = [] {
            QStringList rows;
            QSqlQuery q(DatabaseManager::instance()->database());
            q.exec(QStringLiteral("SELECT 'c', id, name, group_id, sort_order, cloud_id FROM categories UNION ALL"
                                  " SELECT 's', id, title, category_id, sort_order, cloud_id FROM scripts ORDER BY 1, 2"));
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < 6; ++i)
                    row << q.value(i).toString();
                rows << row.join(QLatin1Char('|'));
            }
            return rows;
        };
        const QStringList before = snapshot();

        // The second shared category cannot be written.
        QSqlQuery q(DatabaseManager::instance()->database());
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON categories"
                                      " WHEN NEW.cloud_id IS NOT NULL AND (SELECT COUNT(*) FROM categories WHERE cloud_id IS NOT NULL) >= 1"
                                      " BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
        // Another writer, while the first category's scripts are on their way.
        bool foreignWritten = false;
        const auto connection = connect(ApiManager::instance(), &ApiManager::requestCompleted, this,
                                        [&](const ApiManager::Outcome &outcome) {
                                            if (outcome.endpoint != ApiManager::Scripts || foreignWritten)
                                                return;
                                            QSqlQuery w(DatabaseManager::instance()->database());
                                            foreignWritten = w.exec(QStringLiteral(
                                                "INSERT INTO categories (name, group_id, sort_order)"
                                                " VALUES ('别处写的', %1, 20)").arg(m_personalGroup));
                                        });

        ShareReceiveDialog *dialog = openReceiveDialog();
        paste(dialog, code);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->importButton()->isVisible(), 5000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to create local category")));
        dialog->importButton()->click();
        advanceUntil([&] { return !m_window->isShareImportOverlayActive(); });
        disconnect(connection);
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_second")));
        if (QTest::currentTestFailed())
            return;

        QVERIFY(foreignWritten);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->errorLabel()->text().startsWith(QStringLiteral("导入失败：创建本地分类失败")));
        QStringList after = snapshot();
        QCOMPARE(after.filter(QStringLiteral("别处写的")).size(), 1);
        after.removeIf([](const QString &row) { return row.contains(QStringLiteral("别处写的")); });
        QCOMPARE(after, before);
        dialog->reject();
    }
};

TIVRA_TEST_MAIN(TestShareDialogsCloud)
#include "tst_sharedialogs_cloud.moc"
