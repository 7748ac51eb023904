// The account and team pages of the settings window and their dialogs: the
// team data formats, the create-team, content-policy and invite-code dialogs,
// and, against the devserver with an owner and a member, the owner and member
// tabs, the scope refresh with its rebuild or sync, the account page with its
// signed-in web pages, and the owner rights the server enforces.

#include "TeamsTestSupport.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "support/SignalWait.h"
#include "support/TestPaths.h"
#include "ui/settings/SettingsDialog.h"
#include "sending/ClipboardManager.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"
#include "ui/account/AccountSettingsPage.h"
#include "ui/team/TeamDialogs.h"
#include "ui/team/TeamFormat.h"
#include "ui/team/TeamInviteCodeDialog.h"
#include "ui/team/TeamMemberTab.h"
#include "ui/team/TeamOwnerTab.h"
#include "ui/team/TeamScopeRefresh.h"
#include "ui/team/TeamSettingsPage.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QStackedWidget>
#include <QTranslator>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using tivra::test::session::requestsTo;

namespace {

// Runs action on the first visible top-level widget of type T once it shows
// (a modal dialog opened by the code under test).
template <typename T>
void whenShown(std::function<void(T *)> action)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<T *>(widget); found && found->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(found);
                return;
            }
        }
    });
    poll->start();
}

// The next message box: its title and text are recorded, then it is closed
// with `button`.
struct BoxAnswer {
    QString title;
    QString text;
    bool seen = false;
};
std::shared_ptr<BoxAnswer> answerNextBox(int button = QMessageBox::Ok)
{
    auto answer = std::make_shared<BoxAnswer>();
    whenShown<CustomMessageBox>([answer, button](CustomMessageBox *box) {
        answer->title = box->windowTitle();
        answer->text = box->text();
        answer->seen = true;
        for (QPushButton *push : box->findChildren<QPushButton *>()) {
            if (push->property("buttonType").toInt() == button) {
                push->click();
                return;
            }
        }
        box->done(button);
    });
    return answer;
}

QPushButton *button(QWidget *root, const QString &name)
{
    return root->findChild<QPushButton *>(name);
}

QLabel *label(QWidget *root, const QString &name)
{
    return root->findChild<QLabel *>(name);
}

void installLanguage(const QString &code)
{
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    loadAppTranslator(qApp, code);
}

// Labels that do not wrap and buttons narrower than their text, or reaching
// past the right edge of `area`.
QStringList cutTexts(QWidget *root, QWidget *area, const QString &where)
{
    QStringList problems;
    for (QWidget *child : root->findChildren<QWidget *>()) {
        auto *labelWidget = qobject_cast<QLabel *>(child);
        auto *buttonWidget = qobject_cast<QAbstractButton *>(child);
        if (!child->isVisible() || !(labelWidget || buttonWidget))
            continue;
        const QString text = labelWidget ? labelWidget->text() : buttonWidget->text();
        if (text.isEmpty())
            continue;
        const bool wraps = labelWidget && labelWidget->wordWrap();
        if (!wraps && child->width() < child->sizeHint().width())
            problems << where + QStringLiteral(": narrower than its text: ") + text;
        const QRect placed(child->mapTo(area, QPoint(0, 0)), child->size());
        if (placed.right() > area->rect().right() || placed.left() < 0)
            problems << where + QStringLiteral(": outside: ") + text;
    }
    // Table cells and headers narrower than their text are elided.
    for (QTableView *table : root->findChildren<QTableView *>()) {
        if (!table->isVisible() || !table->model())
            continue;
        const QAbstractItemView *view = table;
        QAbstractItemModel *model = table->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            const int width = table->columnWidth(column);
            if (table->horizontalHeader()->sectionSizeHint(column) > width)
                problems << where + QStringLiteral(": header cut: ") + model->headerData(column, Qt::Horizontal).toString();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, column);
                if (!index.data().toString().isEmpty() && view->sizeHintForIndex(index).width() > width)
                    problems << where + QStringLiteral(": cell cut: ") + index.data().toString();
            }
        }
    }
    return problems;
}

} // namespace

// ---------------------------------------------------------------------------
// How team data is shown and when a context change rebuilds the library.
class TestTeamFormat : public QObject {
    Q_OBJECT

private slots:
    void contacts_data()
    {
        QTest::addColumn<QJsonObject>("member");
        QTest::addColumn<QString>("shown");
        QTest::newRow("mobile 11") << QJsonObject{{"mobile", "13812345678"}} << "138****5678";
        QTest::newRow("mobile trimmed") << QJsonObject{{"mobile", " 13812345678 "}} << "138****5678";
        QTest::newRow("mobile 6") << QJsonObject{{"mobile", "123456"}} << "123456";
        QTest::newRow("mobile 7") << QJsonObject{{"mobile", "1234567"}} << "123****4567";
        QTest::newRow("mobile masked") << QJsonObject{{"mobile", "138****5678"}} << "138****5678";
        QTest::newRow("mobile before email") << QJsonObject{{"mobile", "13812345678"}, {"email", "a@b.c"}} << "138****5678";
        QTest::newRow("email long") << QJsonObject{{"email", "abcdefg@example.com"}} << "a***defg@example.com";
        QTest::newRow("email 2") << QJsonObject{{"email", "ab@example.com"}} << "a***b@example.com";
        QTest::newRow("email 1") << QJsonObject{{"email", "a@example.com"}} << "a***@example.com";
        QTest::newRow("email at first") << QJsonObject{{"email", "@example.com"}} << "@example.com";
        QTest::newRow("no at") << QJsonObject{{"email", "example.com"}} << "example.com";
        QTest::newRow("email masked") << QJsonObject{{"email", "a***defg@example.com"}} << "a***defg@example.com";
        QTest::newRow("none") << QJsonObject{} << "";
    }
    void contacts()
    {
        QFETCH(QJsonObject, member);
        QFETCH(QString, shown);
        QCOMPARE(TeamFormat::maskedContact(member), shown);
    }

    void joinDates_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        const qint64 seconds = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
        QTest::newRow("number") << QJsonValue(double(seconds)) << "2024-03-05";
        QTest::newRow("digits") << QJsonValue(QString::number(seconds)) << "2024-03-05";
        QTest::newRow("date time") << QJsonValue("2024-03-05 10:11:12") << "2024-03-05";
        QTest::newRow("13 digits") << QJsonValue("1709640000000") << "1709640000000";
        QTest::newRow("zero") << QJsonValue(0) << "";
        QTest::newRow("negative") << QJsonValue(-5) << "";
        QTest::newRow("empty") << QJsonValue("") << "";
        QTest::newRow("zero text") << QJsonValue("0") << "0";
        QTest::newRow("other text") << QJsonValue("yesterday") << "yesterday";
    }
    void joinDates()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        QCOMPARE(TeamFormat::joinDate(value), shown);
    }

    void inviteChoice()
    {
        const QJsonArray invites{
            QJsonObject{{"status", "revoked"}, {"code", "AAAA1111"}},
            QJsonObject{{"status", "active"}, {"max_uses", 2}, {"use_count", 2}, {"code", "BBBB2222"}},
            QJsonObject{{"status", "active"}, {"max_uses", 0}, {"use_count", 9}, {"code", ""}},
            QJsonObject{{"status", "active"}, {"max_uses", 0}, {"use_count", 9}, {"code", "cccc3333"}},
            QJsonObject{{"status", "active"}, {"code", "DDDD4444"}}};
        QCOMPARE(TeamFormat::chooseInviteCode(invites), QStringLiteral("CCCC3333"));
        QCOMPARE(TeamFormat::chooseInviteCode(QJsonArray{invites.at(0), invites.at(1)}), QString());
    }

    void memberIdsAndOwnership()
    {
        QCOMPARE(TeamFormat::memberId(QJsonValue(42)), 42);
        QCOMPARE(TeamFormat::memberId(QJsonValue("17")), 17);
        QCOMPARE(TeamFormat::memberId(QJsonValue("x1")), 0);
        QCOMPARE(TeamFormat::memberId(QJsonValue("99999999999")), 0);
        QCOMPARE(TeamFormat::memberId(QJsonValue(true)), 0);
        QVERIFY(!TeamFormat::lacksOwnedTeam(3, QStringLiteral("team_owner")));
        QVERIFY(TeamFormat::lacksOwnedTeam(0, QStringLiteral("team_owner")));
        QVERIFY(TeamFormat::lacksOwnedTeam(3, QStringLiteral("team_member")));
    }

    void scopeChange_data()
    {
        QTest::addColumn<int>("fromTeam");
        QTest::addColumn<QString>("fromType");
        QTest::addColumn<QString>("fromPolicy");
        QTest::addColumn<int>("toTeam");
        QTest::addColumn<QString>("toType");
        QTest::addColumn<QString>("toPolicy");
        QTest::addColumn<bool>("changed");
        QTest::newRow("joined") << 0 << "personal" << "both_visible" << 5 << "team_member" << "team_only" << true;
        QTest::newRow("removed") << 5 << "team_member" << "team_only" << 0 << "personal" << "both_visible" << true;
        QTest::newRow("team created") << 0 << "team_owner" << "both_visible" << 5 << "team_owner" << "both_visible"
                                      << true;
        QTest::newRow("member policy") << 5 << "team_member" << "both_visible" << 5 << "team_member" << "team_only"
                                       << true;
        QTest::newRow("owner policy") << 5 << "team_owner" << "both_visible" << 5 << "team_owner" << "team_only"
                                      << false;
        QTest::newRow("nothing") << 5 << "team_member" << "team_only" << 5 << "team_member" << "team_only" << false;
    }
    void scopeChange()
    {
        QFETCH(int, fromTeam);
        QFETCH(QString, fromType);
        QFETCH(QString, fromPolicy);
        QFETCH(int, toTeam);
        QFETCH(QString, toType);
        QFETCH(QString, toPolicy);
        QFETCH(bool, changed);
        AccountContext now;
        now.teamId = toTeam;
        now.accountType = toType;
        now.contentPolicy = toPolicy;
        QCOMPARE(TeamFormat::teamScopeChanged({fromTeam, fromType, fromPolicy}, now), changed);
    }
};

// ---------------------------------------------------------------------------
// The three forms of the team views.
class TestTeamDialogs : public QObject {
    Q_OBJECT

private slots:
    void createTeamChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("descriptionLength");
        QTest::addColumn<QString>("error");   // empty: accepted
        QTest::newRow("trimmed name") << "  客服一组  " << 0 << "";
        QTest::newRow("200") << "组" << 200 << "";
        QTest::newRow("201") << "组" << 201 << "团队描述不能超过 200 个字符";
    }
    void createTeamChecks()
    {
        QFETCH(QString, name);
        QFETCH(int, descriptionLength);
        QFETCH(QString, error);
        CreateTeamDialog dialog;
        auto *create = button(&dialog, "createTeamButton");
        auto *nameEdit = dialog.findChild<QLineEdit *>("teamNameEdit");
        auto *description = dialog.findChild<QPlainTextEdit *>("teamDescriptionEdit");
        QVERIFY(!create->isEnabled());
        nameEdit->setText(QStringLiteral("   "));
        QVERIFY(!create->isEnabled());
        nameEdit->setText(name);
        description->setPlainText(QString(descriptionLength, QLatin1Char('x')));
        dialog.findChildren<QRadioButton *>().last()->setChecked(true);
        dialog.show();
        QTest::mouseClick(create, Qt::LeftButton);
        QLabel *errorLabel = label(&dialog, "createTeamError");
        if (error.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.teamName(), name.trimmed());
            QCOMPARE(dialog.teamDescription().size(), descriptionLength);
            QCOMPARE(dialog.contentPolicy(), QStringLiteral("both_visible"));
            return;
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(errorLabel->isVisible());
        QCOMPARE(errorLabel->text(), error);
        // The next edit hides the error again.
        description->setPlainText(QStringLiteral("短"));
        QVERIFY(!errorLabel->isVisible());
    }

    void policyDialog()
    {
        {
            ChangeContentPolicyDialog dialog(QStringLiteral("both_visible"));
            const auto radios = dialog.findChildren<QRadioButton *>();
            QVERIFY(radios.at(1)->isChecked());
            QTest::mouseClick(button(&dialog, "savePolicyButton"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));   // unchanged: nothing to send
        }
        {
            ChangeContentPolicyDialog dialog(QStringLiteral("both_visible"));
            dialog.findChildren<QRadioButton *>().at(0)->setChecked(true);
            QTest::mouseClick(button(&dialog, "savePolicyButton"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.selectedPolicy(), QStringLiteral("team_only"));
        }
        {
            ChangeContentPolicyDialog dialog(QStringLiteral("odd"));
            QCOMPARE(dialog.currentPolicy(), QStringLiteral("team_only"));
            QTest::mouseClick(button(&dialog, "savePolicyButton"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    void invitePaste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("focusCell");   // -1: the confirm button
        QTest::newRow("spread") << " ab-12 cd34xyz " << "AB12CD34" << -1;
        QTest::newRow("short") << "a1" << "A1" << 2;
        QTest::newRow("nothing usable") << " -+ " << "" << 0;
    }
    void invitePaste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, code);
        QFETCH(int, focusCell);
        TeamInviteCodeDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.cell(5)->setText(QStringLiteral("Z"));
        QApplication::clipboard()->setText(clipboard);
        QTest::keySequence(dialog.cell(0), QKeySequence::Paste);
        QCOMPARE(dialog.code(), code);
        QCOMPARE(dialog.confirmButton()->isEnabled(), code.size() == 8);
        QWidget *expected = focusCell < 0 ? static_cast<QWidget *>(dialog.confirmButton()) : dialog.cell(focusCell);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }

    void inviteKeys()
    {
        TeamInviteCodeDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.cell(0));
        for (const char c : {'a', 'b', 'c', 'd'})
            QTest::keyClick(QApplication::focusWidget(), c);
        QCOMPARE(dialog.code(), QStringLiteral("ABCD"));
        QCOMPARE(QApplication::focusWidget(), dialog.cell(4));
        QCOMPARE(dialog.cell(4)->selectedText(), QString());
        QTest::keyClick(dialog.cell(4), Qt::Key_Space);          // ignored
        QTest::keyClick(dialog.cell(4), Qt::Key_Backspace);      // empty cell: back and empty the previous
        QCOMPARE(QApplication::focusWidget(), dialog.cell(3));
        QCOMPARE(dialog.code(), QStringLiteral("ABC"));
        QTest::keyClick(dialog.cell(3), Qt::Key_Escape);          // does not close
        QVERIFY(dialog.isVisible());
        for (const char c : {'1', '2', '3', '4', '5'})
            QTest::keyClick(QApplication::focusWidget(), c);
        QCOMPARE(dialog.code(), QStringLiteral("ABC12345"));
        QCOMPARE(QApplication::focusWidget(), dialog.cell(7));     // the last cell keeps the focus
        QTest::keyClick(dialog.cell(0), Qt::Key_Backspace);
        QCOMPARE(dialog.code(), QStringLiteral("BC12345"));
        QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);  // disabled: nothing
        dialog.cell(0)->setText(QStringLiteral("q"));
        QCOMPARE(dialog.code(), QStringLiteral("QBC12345"));

        QSignalSpy submitted(&dialog, &TeamInviteCodeDialog::submitRequested);
        QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().first().toString(), QStringLiteral("QBC12345"));
        QVERIFY(dialog.isSubmitting());
        QVERIFY(!dialog.cell(0)->isEnabled());
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("加入中..."));
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);   // inert while submitting
        QVERIFY(dialog.isVisible());

        dialog.showError(QString());
        QVERIFY(!dialog.isSubmitting());
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("邀请码无效，请重新输入。"));
        QCOMPARE(dialog.code(), QString());
        QVERIFY(!dialog.confirmButton()->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), dialog.cell(0));
        QTest::keyClick(dialog.cell(0), 'x');
        QVERIFY(dialog.errorLabel()->isHidden());
    }
};

// ---------------------------------------------------------------------------
// The window the sync manager reports to, with a real sync service.
class SyncHost : public QWidget, public SyncManagerHost {
    Q_OBJECT
public:
    SyncManager *manager = nullptr;
    int ordinarySyncs = 0;
    int scopeSaves = 0;

    QWidget *syncHostWidget() override { return this; }
    DatabaseManager *syncDatabaseManager() const override { return DatabaseManager::instance(); }
    SyncManager *syncManager() const override { return manager; }
    void refreshCategories() override {}
    void refreshCurrentScripts() override {}
    bool hasScriptManager() const override { return false; }
    void setScriptsSyncingState(bool) override {}
    void freezeScriptListForReload() override {}
    void clearScriptCache() override {}
    QObject *scriptPreloadProcessor() const override { return nullptr; }
    void preloadAllCategories() override {}
    void saveTeamScope(CloudService *) override { ++scopeSaves; }

public slots:
    void onSyncRequested()
    {
        ++ordinarySyncs;
        if (manager && !manager->isSyncing())
            manager->syncService()->performSync();
    }
};

// The pages against the devserver with a team owner and a member.
class TestTeamPagesCloud : public QObject {
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    Account m_owner;
    Account m_member;
    SyncHost *m_host = nullptr;
    QStringList m_openedUrls;
    CloudService *cloud() const { return CloudService::instance(); }

    bool signIn(const Account &account)
    {
        if (cloud()->isLoggedIn())
            cloud()->logout();
        cloud()->clearLocalSession();
        if (!tivra::test::session::loginAndWait(cloud(), account.name, kPassword, false))
            return false;
        return DatabaseManager::instance()->initialize(int(account.id), account.name);
    }

    QStringList localCategories()
    {
        QStringList names;
        QSqlQuery q(DatabaseManager::instance()->database());
        if (q.exec(QStringLiteral("SELECT name FROM categories ORDER BY name")))
            while (q.next())
                names << q.value(0).toString();
        return names;
    }

    bool waitSyncIdle()
    {
        return QTest::qWaitFor([this] { return !m_host->manager->isSyncing()
                                               && !m_host->manager->syncService()->isSyncInProgress(); },
                               20000);
    }

    qint64 createRecord(const Account &who, const QString &type, qint64 teamId, const QJsonObject &fields)
    {
        const auto r = m_server.request(
            "POST", QStringLiteral("/__test/library/records"),
            toJson({{"username", who.name},
                    {"ops", QJsonArray{QJsonObject{{"op", "create"}, {"type", type}, {"team_id", teamId},
                                                   {"fields", fields}}}}}));
        return r.json().value("data").toObject().value("ids").toArray().first().toInteger();
    }

public slots:
    void open(const QUrl &url) { m_openedUrls << url.toString(); }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        m_fx = new Fixture(m_server);
        m_owner = m_fx->account(QStringLiteral("owner"), QStringLiteral("team"), QStringLiteral("boss@example.com"));
        m_member = m_fx->account(QStringLiteral("agent"), QStringLiteral("personal"), QStringLiteral("agent@example.com"),
                                 QStringLiteral("13812345678"));
        const qint64 group = createRecord(m_member, "category_group", 0, {{"name", "个人分组"}});
        QVERIFY(createRecord(m_member, "category", 0, {{"name", "个人分类"}, {"group_id", group}}) > 0);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        delete m_host;
        delete m_fx;
    }

    void accountPageDisplay_data()
    {
        QTest::addColumn<QJsonObject>("context");
        QTest::addColumn<bool>("manageLink");
        QTest::addColumn<QString>("userType");
        QTest::addColumn<QString>("role");   // empty: hidden
        QTest::newRow("personal") << QJsonObject{{"account_type", "personal"}} << false << "用户类型：个人用户" << "";
        QTest::newRow("owner without team") << QJsonObject{{"account_type", "team_owner"}} << true
                                            << "用户类型：团队所有者" << "请点击「管理团队」创建团队";
        QTest::newRow("owner") << QJsonObject{{"account_type", "team_owner"}, {"team_id", 4},
                                              {"team_subscription", QJsonObject{{"content_policy", "both_visible"}}}}
                               << true << "用户类型：团队所有者" << "👥 团队所有者 - 内容策略：个人+团队内容";
        QTest::newRow("member team only")
            << QJsonObject{{"account_type", "team_member"}, {"team_id", 4},
                           {"team_subscription", QJsonObject{{"content_policy", "team_only"}}}}
            << false << "用户类型：团队成员" << "👥 团队成员（只读模式） - 内容策略：仅团队内容";
    }
    void accountPageDisplay()
    {
        QFETCH(QJsonObject, context);
        QFETCH(bool, manageLink);
        QFETCH(QString, userType);
        QFETCH(QString, role);
        QVERIFY(signIn(m_owner));
        cloud()->parseAccountContext(context);
        AccountSettingsPage page;
        page.show();
        QCOMPARE(page.accountLabel()->text(), QStringLiteral("账号: ") + m_owner.name);
        QCOMPARE(page.contactLabel()->text(), QStringLiteral("boss@example.com"));   // no mobile: the e-mail
        QCOMPARE(page.manageLinkLabel()->isVisible(), manageLink);
        QCOMPARE(page.userTypeLabel()->text(), userType);
        QCOMPARE(page.roleLabel()->isVisible(), !role.isEmpty());
        if (!role.isEmpty())
            QCOMPARE(page.roleLabel()->text(), role);
    }

    void webPagesOpenSignedIn()
    {
        QVERIFY(signIn(m_owner));
        AccountSettingsPage page;
        m_openedUrls.clear();
        // Two quick clicks: one code, one page.
        page.onAccountLinkClicked(QStringLiteral("#profile"));
        page.onAccountLinkClicked(QStringLiteral("#profile"));
        QTRY_COMPARE(m_openedUrls.size(), 1);
        QCOMPARE(requestsTo(m_server, "POST", QStringLiteral("/api/v1/auth/web-login-code")).size(), 1);
        const QUrl opened(m_openedUrls.first());
        QCOMPARE(opened.path(), QStringLiteral("/user"));
        const QUrlQuery query(opened);
        QCOMPARE(query.queryItemValue(QStringLiteral("from")), QStringLiteral("desktop_personal_center"));
        const QString code = query.queryItemValue(QStringLiteral("login_code"));
        QVERIFY(!code.isEmpty());
        // The code signs its user in once.
        const auto redeem = [&] {
            return m_server.request("POST", QStringLiteral("/__test/web-login/redeem"), toJson({{"code", code}}));
        };
        QCOMPARE(redeem().json().value("data").toObject().value("user_id").toInteger(), m_owner.id);
        QCOMPARE(redeem().status, 404);

        // "#manage" without a receiver goes to the web site's team page.
        page.onAccountLinkClicked(QStringLiteral("#manage"));
        QTRY_COMPARE(m_openedUrls.size(), 2);
        QVERIFY(m_openedUrls.last().contains(QStringLiteral("from=desktop_manage_team")));
        // With a receiver it asks for the local team page instead.
        QSignalSpy switchRequests(&page, &AccountSettingsPage::requestSwitchToTeamPage);
        connect(&page, &AccountSettingsPage::requestSwitchToTeamPage, this, [] {});
        page.onAccountLinkClicked(QStringLiteral("#manage"));
        QCOMPARE(switchRequests.size(), 1);

        // Business code 1 is a failure here: a warning, no browser.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/auth/web-login-code"), QStringLiteral("status"),
                                     {{"status", 200},
                                      {"body", QJsonObject{{"code", 1}, {"msg", "登录码暂不可用"},
                                                           {"data", QJsonObject{{"code", "x"}}}}}}));
        auto box = answerNextBox();
        page.onAccountLinkClicked(QStringLiteral("#profile"));
        QTRY_VERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("错误"));
        QCOMPARE(box->text, QStringLiteral("登录码暂不可用"));
        QCOMPARE(m_openedUrls.size(), 2);
    }

    void memberTokenCannotActAsOwner()
    {
        // The server refuses every owner action for a member's token.
        const Account boss = m_fx->account(QStringLiteral("boss"), QStringLiteral("team"));
        const qint64 teamId = m_fx->team(boss, {}, QStringLiteral("both_visible"));
        Account other = m_fx->account(QStringLiteral("other"));
        const QString code = m_fx->invite(teamId);
        QCOMPARE(m_fx->code(m_fx->call(other, "POST", "/api/v1/team/invites/accept", {{"code", code}})), 200);
        for (const auto &[method, path] : QList<QPair<QByteArray, QString>>{
                 {"GET", "/api/v1/team/members"},
                 {"GET", "/api/v1/team/invites"},
                 {"DELETE", QStringLiteral("/api/v1/team/members/%1").arg(boss.id)},
                 {"POST", "/api/v1/team/content-policy"}}) {
            const auto r = m_fx->call(other, method, path, {{"member_content_policy", "team_only"}});
            QVERIFY2(m_fx->code(r) == 403, qPrintable(path));
        }

        // A client that wrongly believes the member owns the team shows the
        // server's refusal.
        QVERIFY(signIn(other));
        cloud()->parseAccountContext({{"account_type", "team_owner"}, {"team_id", teamId}});
        TeamOwnerTab tab;
        tab.show();
        tab.refreshFromAccountContext();
        QCOMPARE(tab.state(), TeamOwnerTab::OwnerActive);
        QPushButton *change = button(&tab, "changePolicyButton");
        QTRY_VERIFY(change->isEnabled());   // the team's details arrived
        whenShown<ChangeContentPolicyDialog>([](ChangeContentPolicyDialog *dialog) {
            dialog->findChildren<QRadioButton *>().at(0)->setChecked(true);
            QTest::mouseClick(dialog->findChild<QPushButton *>("savePolicyButton"), Qt::LeftButton);
        });
        auto box = answerNextBox();
        QTest::mouseClick(change, Qt::LeftButton);
        QTRY_VERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("修改失败"));
        QCOMPARE(box->text, QStringLiteral("仅团队所有者可修改内容策略"));
        QCOMPARE(change->text(), QStringLiteral("修改策略"));
        QCOMPARE(label(&tab, "policyValue")->text(), QStringLiteral("团队 + 个人内容"));
    }

    void ownerAndMemberJourney()
    {
        // The owner creates a team through the owner tab.
        QVERIFY(signIn(m_owner));
        QCOMPARE(cloud()->accountContext().accountType, QStringLiteral("team_owner"));
        QCOMPARE(cloud()->accountContext().teamId, 0);
        auto *ownerPage = new TeamSettingsPage;
        ownerPage->resize(600, 520);
        ownerPage->show();
        TeamOwnerTab *owner = ownerPage->ownerTab();
        QTRY_COMPARE(owner->state(), TeamOwnerTab::OwnerNotCreated);
        QCOMPARE(ownerPage->currentTabIndex(), 0);
        QVERIFY(!ownerPage->memberTabButton()->isEnabled());
        QVERIFY(button(owner, "createTeamButton")->isEnabled());
        QVERIFY(!button(owner, "copyInviteCodeButton")->isEnabled());
        QCOMPARE(label(owner, "teamInviteCodeBadge")->text(), QStringLiteral("--------"));
        QCOMPARE(label(owner, "remainingInvitesLabel")->text(), QStringLiteral("--"));
        QCOMPARE(label(owner, "membersPlaceholder")->text(), QStringLiteral("创建团队后，团队成员会显示在这里。"));
        // The member tab tells an owner where to go, without a join button.
        TeamMemberTab *ownersMemberTab = ownerPage->memberTab();
        QCOMPARE(ownersMemberTab->state(), int(TeamMemberTab::NoTeam));
        QCOMPARE(label(ownersMemberTab, "memberTeamDescription")->text(), QStringLiteral("（建议前往“我创建的团队”进行管理）"));
        QCOMPARE(label(ownersMemberTab, "memberRole")->text(), QStringLiteral("团队所有者"));
        QVERIFY(button(ownersMemberTab, "joinTeamButton")->isHidden());

        whenShown<CreateTeamDialog>([](CreateTeamDialog *dialog) {
            dialog->findChild<QLineEdit *>("teamNameEdit")->setText(QStringLiteral(" 售后一组 "));
            dialog->findChild<QPlainTextEdit *>("teamDescriptionEdit")->setPlainText(QStringLiteral("退换货与投诉"));
            QTest::mouseClick(dialog->findChild<QPushButton *>("createTeamButton"), Qt::LeftButton);
        });
        QSignalSpy changed(ownerPage, &TeamSettingsPage::settingsChanged);
        QTest::mouseClick(button(owner, "createTeamButton"), Qt::LeftButton);
        QVERIFY(changed.wait(10000));   // the scope refresh ended with the new context
        QTRY_COMPARE(owner->state(), TeamOwnerTab::OwnerActive);
        QTRY_VERIFY(owner->inviteCode().size() == 8);
        QCOMPARE(label(owner, "teamNameValue")->text(), QStringLiteral("售后一组"));
        QCOMPARE(label(owner, "teamInviteCodeBadge")->text(), owner->inviteCode());
        QTRY_COMPARE(label(owner, "remainingInvitesLabel")->text(), QStringLiteral("还可以邀请 9 名团队成员"));
        QTest::mouseClick(button(owner, "copyInviteCodeButton"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), owner->inviteCode());
        QVERIFY(ClipboardManager::isRecentInternalWrite(owner->inviteCode(), 3000));
        const QString inviteCode = owner->inviteCode();
        const qint64 teamId = cloud()->accountContext().teamId;
        QVERIFY(teamId > 0);
        // The owner's team library.
        const qint64 group = createRecord(m_owner, "category_group", teamId, {{"name", "团队分组"}});
        QVERIFY(createRecord(m_owner, "category", teamId, {{"name", "团队分类"}, {"group_id", group}}) > 0);
        delete ownerPage;

        // The member joins with the code and gets the team's library.
        QVERIFY(signIn(m_member));
        m_host = new SyncHost;
        m_host->manager = new SyncManager(m_host, new SyncService, m_host);
        QVERIFY(m_host->manager->syncService()->performStartupFullSync());
        QVERIFY(waitSyncIdle());
        QCOMPARE(localCategories(), QStringList{QStringLiteral("个人分类")});

        auto *memberPage = new TeamSettingsPage;
        memberPage->show();
        TeamMemberTab *member = memberPage->memberTab();
        QTRY_COMPARE(member->state(), int(TeamMemberTab::NoTeam));
        QCOMPARE(memberPage->currentTabIndex(), 1);
        QVERIFY(memberPage->ownerTabButton()->isEnabled() && memberPage->memberTabButton()->isEnabled());
        QTest::mouseClick(button(member, "joinTeamButton"), Qt::LeftButton);
        TeamInviteCodeDialog *dialog = member->inviteDialog();
        QVERIFY(dialog && dialog->isVisible());
        // A wrong code: the dialog shows the server's text and stays.
        for (int i = 0; i < 8; ++i)
            dialog->cell(i)->setText(QString(QLatin1Char("ZZZZ9999"[i])));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isSubmitting());
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("邀请码无效"));
        // A second click brings the same dialog back with what was typed.
        dialog->cell(0)->setText(QStringLiteral("Q"));
        QTest::mouseClick(button(member, "joinTeamButton"), Qt::LeftButton);
        QCOMPARE(member->inviteDialog(), dialog);
        QCOMPARE(dialog->code(), QStringLiteral("Q"));
        QSignalSpy scope(member, &TeamMemberTab::teamScopeMaybeChanged);
        QSignalSpy changedAgain(memberPage, &TeamSettingsPage::settingsChanged);
        for (int i = 0; i < 8; ++i)
            dialog->cell(i)->setText(QString(inviteCode.at(i)));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(changedAgain.wait(10000));
        QCOMPARE(scope.size(), 1);
        QTRY_VERIFY(!member->inviteDialog());   // closed after the join
        QCOMPARE(member->state(), int(TeamMemberTab::Joined));
        QCOMPARE(memberPage->currentTabIndex(), 1);
        QVERIFY(!memberPage->ownerTabButton()->isEnabled());
        QTRY_COMPARE(label(member, "memberTeamDescription")->text(), QStringLiteral("退换货与投诉"));
        QCOMPARE(label(member, "memberTeamName")->text(), QStringLiteral("售后一组"));
        // The details now come from the cache, inside the fetch: the values
        // taken from the context do not cover them.
        member->refreshFromAccountContext();
        QCOMPARE(label(member, "memberTeamDescription")->text(), QStringLiteral("退换货与投诉"));
        QCOMPARE(label(member, "memberRole")->text(), QStringLiteral("成员（只读）"));   // a "team_only" team
        // A new team is a new scope: the library was rebuilt whole, and in a
        // "team_only" team it holds only the team's content.
        QTRY_COMPARE(m_host->scopeSaves, 1);
        QVERIFY(waitSyncIdle());
        QCOMPARE(localCategories(), QStringList{QStringLiteral("团队分类")});
        delete memberPage;

        // The owner sees the member (masked), changes the policy and removes
        // the member.
        QVERIFY(signIn(m_owner));
        delete m_host;   // the owner's side runs without a library here
        m_host = nullptr;
        ownerPage = new TeamSettingsPage;
        ownerPage->show();
        owner = ownerPage->ownerTab();
        QTRY_COMPARE(owner->membersModel() ? owner->membersModel()->rowCount() : 0, 2);
        QStandardItemModel *model = owner->membersModel();
        QCOMPARE(model->item(0, 4)->text(), QStringLiteral("团队所有者"));
        QVERIFY(!(model->item(0, 0)->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(model->item(1, 2)->text(), QStringLiteral("138****5678"));
        QCOMPARE(model->item(1, 4)->text(), QStringLiteral("成员"));
        QPushButton *remove = button(owner, "removeMembersButton");
        QVERIFY(!remove->isEnabled());
        QCOMPARE(remove->toolTip(), QStringLiteral("请先勾选要移出团队的成员。"));

        // Both kinds of content for members now.
        QCOMPARE(label(owner, "policyValue")->text(), QStringLiteral("仅团队内容"));
        whenShown<ChangeContentPolicyDialog>([](ChangeContentPolicyDialog *d) {
            d->findChildren<QRadioButton *>().at(1)->setChecked(true);
            QTest::mouseClick(d->findChild<QPushButton *>("savePolicyButton"), Qt::LeftButton);
        });
        QTest::mouseClick(button(owner, "changePolicyButton"), Qt::LeftButton);
        QTRY_COMPARE(label(owner, "policyValue")->text(), QStringLiteral("团队 + 个人内容"));
        QCOMPARE(owner->contentPolicy(), QStringLiteral("both_visible"));
        QTRY_COMPARE(button(owner, "changePolicyButton")->text(), QStringLiteral("修改策略"));

        model->item(1, 0)->setCheckState(Qt::Checked);
        QVERIFY(remove->isEnabled());
        auto question = answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(question->seen);
        QCOMPARE(question->title, QStringLiteral("确认移除"));
        QVERIFY(question->text.startsWith(QStringLiteral("确定要把成员「")));
        QTRY_COMPARE(model->rowCount(), 1);
        QCOMPARE(remove->text(), QStringLiteral("移除成员"));
        QCOMPARE(requestsTo(m_server, "DELETE", QStringLiteral("/api/v1/team/members/%1").arg(m_member.id)).size(), 1);
        delete ownerPage;

        // The member refreshes the account: the team is gone, so the library
        // is rebuilt without it.
        QVERIFY(signIn(m_member));
        // The member's client still holds the team scope it had.
        cloud()->parseAccountContext({{"account_type", "team_member"}, {"team_id", teamId},
                                      {"team_subscription", QJsonObject{{"content_policy", "team_only"}}}});
        m_host = new SyncHost;
        m_host->manager = new SyncManager(m_host, new SyncService, m_host);
        AccountSettingsPage account;
        account.show();
        QCOMPARE(account.roleLabel()->text(), QStringLiteral("👥 团队成员（只读模式） - 内容策略：仅团队内容"));
        QTest::mouseClick(account.refreshButton(), Qt::LeftButton);
        QCOMPARE(account.refreshButton()->text(), QStringLiteral("刷新中..."));
        QTRY_COMPARE(m_host->scopeSaves, 1);
        QVERIFY(waitSyncIdle());
        QCOMPARE(account.refreshButton()->text(), QStringLiteral("刷新账户"));
        QCOMPARE(localCategories(), QStringList{QStringLiteral("个人分类")});
        QVERIFY(!account.roleLabel()->isVisible());
        delete m_host;
        m_host = nullptr;
    }

    // The account page and both team tabs in the settings window, and the
    // three dialogs, in the three languages: saved for review, and no text is
    // cut.
    void screenshotsInThreeLanguages()
    {
        const QString folder = tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // A team with a member whose contact is masked.
        const Account owner = m_fx->account(QStringLiteral("shop"), QStringLiteral("team"), QStringLiteral("shop@example.com"),
                                            QStringLiteral("13900001111"));
        const Account member = m_fx->account(QStringLiteral("clerk"), QStringLiteral("personal"),
                                             QStringLiteral("clerk@example.com"));
        m_fx->invite(m_fx->team(owner, {member}, QStringLiteral("team_only")));
        QStringList problems;
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            installLanguage(language);
            for (const Account &who : {owner, member}) {
                QVERIFY(signIn(who));
                const bool asOwner = who.name == owner.name;
                SettingsDialog dialog(nullptr, nullptr, nullptr);
                dialog.show();
                if (asOwner) {
                    QCoreApplication::processEvents();
                    QTRY_VERIFY(dialog.page(SettingsDialog::Account)->findChild<QLabel *>("roleLabel")->isVisible());
                    problems << cutTexts(dialog.page(SettingsDialog::Account), dialog.stack(), QStringLiteral("account/") + language);
                    QVERIFY(dialog.grab().save(folder + QStringLiteral("/account_page_%1.png").arg(language)));
                }
                dialog.setCurrentCategory(SettingsDialog::Team);
                auto *page = qobject_cast<TeamSettingsPage *>(dialog.page(SettingsDialog::Team));
                QVERIFY(page);
                if (asOwner) {
                    QTRY_COMPARE(page->ownerTab()->membersModel() ? page->ownerTab()->membersModel()->rowCount() : 0, 2);
                    QTRY_VERIFY(page->ownerTab()->inviteCode().size() == 8);
                } else {
                    QTRY_COMPARE(page->memberTab()->state(), int(TeamMemberTab::Joined));
                    QTRY_VERIFY(page->memberTab()->findChild<QLabel *>("memberTeamPolicy")->text() != QLatin1String("--"));
                }
                QCoreApplication::processEvents();
                const QString tab = asOwner ? QStringLiteral("team_owner_tab") : QStringLiteral("team_member_tab");
                problems << cutTexts(page, dialog.stack(), tab + u'/' + language);
                QVERIFY(dialog.grab().save(folder + QStringLiteral("/%1_%2.png").arg(tab, language)));
            }
            // The dialogs.
            CreateTeamDialog create;
            create.show();
            problems << cutTexts(&create, &create, QStringLiteral("create/") + language);
            QVERIFY(create.grab().save(folder + QStringLiteral("/team_create_dialog_%1.png").arg(language)));
            ChangeContentPolicyDialog policy(QStringLiteral("team_only"));
            policy.show();
            problems << cutTexts(&policy, &policy, QStringLiteral("policy/") + language);
            QVERIFY(policy.grab().save(folder + QStringLiteral("/team_policy_dialog_%1.png").arg(language)));
            TeamInviteCodeDialog invite;
            invite.show();
            invite.showError(QString());
            problems << cutTexts(&invite, &invite, QStringLiteral("invite/") + language);
            QVERIFY(invite.grab().save(folder + QStringLiteral("/team_invite_dialog_%1.png").arg(language)));
        }
        installLanguage(QStringLiteral("zh_CN"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void scopeRefreshFallbacks()
    {
        // The refresh fails: a member-to-be (no owned team) is rebuilt, an
        // owner of a team gets an ordinary sync.
        QVERIFY(signIn(m_member));
        m_host = new SyncHost;
        m_host->manager = new SyncManager(m_host, new SyncService, m_host);
        TeamSettingsPage page;
        page.show();
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("status"),
                                     {{"status", 500}, {"body", QJsonObject{{"code", 500}, {"msg", "busy"}}}}));
        QSignalSpy changed(&page, &TeamSettingsPage::settingsChanged);
        QMetaObject::invokeMethod(page.memberTab(), "teamScopeMaybeChanged");
        QTRY_VERIFY(!page.isScopeRefreshPending());
        QTRY_COMPARE(m_host->scopeSaves, 1);
        QVERIFY(waitSyncIdle());
        QCOMPARE(changed.size(), 0);

        // No answer within the time-out: the same decision from the baseline.
        cloud()->parseAccountContext({{"account_type", "team_owner"}, {"team_id", 77}});
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("delay"),
                                     {{"delay_ms", 1500}}));
        QTimer *timeout = TeamScopeRefresh::instance()->findChild<QTimer *>(QStringLiteral("scopeRefreshTimer"));
        QVERIFY(timeout);
        timeout->setInterval(100);
        const int syncsBefore = m_host->ordinarySyncs;
        QSignalSpy late(cloud(), &CloudService::accountContextUpdated);
        QMetaObject::invokeMethod(page.ownerTab(), "teamScopeMaybeChanged");
        QTRY_VERIFY(!page.isScopeRefreshPending());
        QTRY_COMPARE(m_host->ordinarySyncs, syncsBefore + 1);
        QVERIFY(waitSyncIdle());
        QVERIFY(tivra::test::waitForSignals(late));   // the late answer: the tabs refresh, nothing else
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_host->scopeSaves, 1);
        timeout->setInterval(TeamScopeRefresh::kTimeoutMs);

        // The refresh button: the tabs follow the new context, but that is
        // no scope refresh (no sync, no settingsChanged).
        const int syncs = m_host->ordinarySyncs;
        QSignalSpy updated(cloud(), &CloudService::accountContextUpdated);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QCOMPARE(page.refreshButton()->text(), QStringLiteral("刷新中"));
        QVERIFY(!page.refreshButton()->isEnabled());
        QVERIFY(updated.wait(10000));
        QTRY_COMPARE(page.refreshButton()->text(), QStringLiteral("刷新"));
        QVERIFY(page.refreshButton()->isEnabled());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_host->ordinarySyncs, syncs);
        QCOMPARE(m_host->scopeSaves, 1);
        delete m_host;
        m_host = nullptr;
    }

    // A member joins through the settings window and closes it before the
    // account context answers: the refresh still ends in the rebuild that a
    // new team needs.
    void scopeRefreshOutlivesTheWindow()
    {
        const Account owner = m_fx->account(QStringLiteral("lead"), QStringLiteral("team"));
        const Account joiner = m_fx->account(QStringLiteral("joiner"));
        const QString code = m_fx->invite(m_fx->team(owner, {}, QStringLiteral("team_only")));
        QCOMPARE(code.size(), 8);
        QVERIFY(signIn(joiner));
        m_host = new SyncHost;
        m_host->manager = new SyncManager(m_host, new SyncService, m_host);

        auto *dialog = new SettingsDialog(nullptr, nullptr, nullptr);
        dialog->show();
        dialog->setCurrentCategory(SettingsDialog::Team);
        QTRY_VERIFY(qobject_cast<TeamSettingsPage *>(dialog->page(SettingsDialog::Team)));
        auto *page = qobject_cast<TeamSettingsPage *>(dialog->page(SettingsDialog::Team));
        TeamMemberTab *member = page->memberTab();
        QTRY_COMPARE(member->state(), int(TeamMemberTab::NoTeam));
        QTest::mouseClick(button(member, "joinTeamButton"), Qt::LeftButton);
        TeamInviteCodeDialog *invite = member->inviteDialog();
        QVERIFY(invite && invite->isVisible());
        for (int i = 0; i < 8; ++i)
            invite->cell(i)->setText(QString(code.at(i)));
        // The account context answers late, after the window is gone.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("delay"),
                                     {{"delay_ms", 1500}}));
        QSignalSpy joined(member, &TeamMemberTab::teamScopeMaybeChanged);
        QSignalSpy updated(cloud(), &CloudService::accountContextUpdated);
        QTest::mouseClick(invite->confirmButton(), Qt::LeftButton);
        QVERIFY(joined.wait(10000));
        QCOMPARE(updated.size(), 0);
        delete dialog;

        QVERIFY(updated.wait(10000));
        QCOMPARE(cloud()->accountContext().accountType, QStringLiteral("team_member"));
        QTRY_COMPARE(m_host->scopeSaves, 1);   // a full rebuild for the new scope
        QVERIFY(waitSyncIdle());
        QVERIFY(!TeamScopeRefresh::instance()->isPending());
        delete m_host;
        m_host = nullptr;
    }

    // The account page gives its button back after its time-out, but an
    // answer that comes later still rebuilds a changed scope.
    void accountRefreshAnswerAfterTheButtonCameBack()
    {
        QVERIFY(signIn(m_member));
        cloud()->parseAccountContext({{"account_type", "team_member"}, {"team_id", 999}});
        m_host = new SyncHost;
        m_host->manager = new SyncManager(m_host, new SyncService, m_host);
        AccountSettingsPage page;
        page.show();
        page.findChild<QTimer *>(QStringLiteral("accountRefreshTimer"))->setInterval(50);
        // Far longer than the time-out, so that a loaded machine's stall
        // cannot bring the answer first.
        QVERIFY(m_server.injectFault(QStringLiteral("/api/v1/subscriptions/current"), QStringLiteral("delay"),
                                     {{"delay_ms", 2500}}));
        QSignalSpy updated(cloud(), &CloudService::accountContextUpdated);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(page.refreshButton()->isEnabled());
        QCOMPARE(page.refreshButton()->text(), QStringLiteral("刷新账户"));
        QCOMPARE(updated.size(), 0);   // given back before the answer
        QVERIFY(updated.wait(10000));
        QTRY_COMPARE(m_host->scopeSaves, 1);
        QVERIFY(waitSyncIdle());
        QCOMPARE(m_host->ordinarySyncs, 0);
        delete m_host;
        m_host = nullptr;
    }

    // Members are removed one request at a time in row order; a failure
    // stops the queue, and the list is read again so that the members
    // removed before it leave the table.
    void removalIsSequentialAndStopsAtAFailure()
    {
        const Account boss = m_fx->account(QStringLiteral("chief"), QStringLiteral("team"));
        QList<Account> staff;
        for (int i = 0; i < 6; ++i)
            staff << m_fx->account(QStringLiteral("staff"));
        m_fx->team(boss, staff, QStringLiteral("both_visible"), 5);
        QVERIFY(signIn(boss));
        TeamOwnerTab tab;
        tab.show();
        tab.refreshFromAccountContext();
        QTRY_COMPARE(tab.membersModel() ? tab.membersModel()->rowCount() : 0, 7);
        QStandardItemModel *model = tab.membersModel();
        // Five places, seven people: nobody more can be invited.
        QTRY_COMPARE(label(&tab, "remainingInvitesLabel")->text(), QStringLiteral("还可以邀请 0 名团队成员"));
        QVERIFY(!(model->item(0, 0)->flags() & Qt::ItemIsUserCheckable));   // the owner's row
        QPushButton *remove = button(&tab, "removeMembersButton");
        for (int row = 1; row <= 3; ++row)
            model->item(row, 0)->setCheckState(Qt::Checked);
        model->item(3, 0)->setCheckState(Qt::Unchecked);
        model->item(3, 0)->setCheckState(Qt::Checked);
        QVERIFY(remove->isEnabled());
        const QString second = QStringLiteral("/api/v1/team/members/%1").arg(staff.at(1).id);
        QVERIFY(m_server.injectFault(second, QStringLiteral("status"),
                                     {{"status", 200}, {"body", QJsonObject{{"code", 500}, {"msg", "暂时无法移除"}}}}));

        auto question = answerNextBox(QMessageBox::Yes);
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(question->seen);
        QVERIFY(question->text.startsWith(QStringLiteral("确定要移除选中的 3 名成员")));
        QCOMPARE(remove->text(), QStringLiteral("移除中..."));
        auto failure = answerNextBox();
        QTRY_VERIFY(failure->seen);
        QCOMPARE(failure->title, QStringLiteral("移除失败"));
        QCOMPARE(failure->text, QStringLiteral("暂时无法移除"));
        QCOMPARE(remove->text(), QStringLiteral("移除成员"));
        QVERIFY(tab.pendingRemovals().isEmpty());
        const auto deletes = [&](const Account &a) {
            return requestsTo(m_server, "DELETE", QStringLiteral("/api/v1/team/members/%1").arg(a.id)).size();
        };
        QCOMPARE(deletes(staff.at(0)), 1);
        QCOMPARE(deletes(staff.at(1)), 1);
        QCOMPARE(deletes(staff.at(2)), 0);
        QTRY_COMPARE(model->rowCount(), 6);   // read again: the first is gone
    }

    void logoutWithoutMainWindowWarns()
    {
        AccountSettingsPage page;
        auto box = answerNextBox();
        QTest::mouseClick(page.logoutButton(), Qt::LeftButton);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("退出失败"));
        QCOMPARE(box->text, QStringLiteral("无法回到登录界面，请重启应用后重试。"));
    }
};

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("TestTeamPages");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    app.setQuitOnLastWindowClosed(false);
    installLanguage(QStringLiteral("zh_CN"));
    int failures = 0;
    {
        TestTeamFormat format;
        failures += QTest::qExec(&format, argc, argv);
        TestTeamDialogs dialogs;
        failures += QTest::qExec(&dialogs, argc, argv);
        TestTeamPagesCloud cloud;
        failures += QTest::qExec(&cloud, argc, argv);
    }
    return failures;
}

#include "tst_teampages.moc"
