// The category manager over a real strip, signed in to the stand-in as a
// personal account, a team owner, a team member and a member of a
// "team_only" team: the menus each of them gets, the commands that refuse
// by themselves, the rules the cloud enforces, shared content with hostile
// colours and names, the cloud copy written whole or not at all, deletion
// and group commands, and tab changes told apart by category.

#include "CategoryTestSupport.h"

#include "library/categories/widgets/CategoryDragMoveDialog.h"
#include "platform/fake/FakePlatform.h"
#include "storage/CategoryModel.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace cattest;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

using Entries = QMap<QString, QString>;

namespace {

const QString kHostileColor = QStringLiteral("red; background-image: url(http://127.0.0.1:1/x.png)");
const QString kHostileName = QStringLiteral("<img src=x>&粗<b>体</b>");
const QString kBlocked = QStringLiteral("您当前处于团队同步模式，无法进行此操作");

} // namespace

class CategoryManagerTest : public QObject {
    Q_OBJECT

private:
    CategoryCloud m_cloud;

    struct Library {
        qint64 personalGroup = 0;
        qint64 personalCategory = 0;
        qint64 teamGroup = 0;
        qint64 teamCategory = 0;
        qint64 teamId = 0;
    };

    // A personal group with one category and one script for the account; a
    // team group with one category and one script when the team is given.
    Library makeLibrary(const Account &user, const Account &owner = Account(), qint64 teamId = 0)
    {
        Library lib;
        lib.personalGroup = m_cloud.records(user, {create("category_group", {{"name", "个人组"}})}).value(0);
        lib.personalCategory =
            m_cloud.records(user, {create("category", {{"name", "个人类"}, {"group_id", lib.personalGroup}})}).value(0);
        m_cloud.records(user, {create("script", {{"title", "个人话术"}, {"category_id", lib.personalCategory}})});
        if (teamId > 0) {
            lib.teamId = teamId;
            lib.teamGroup = m_cloud.records(owner, {create("category_group", {{"name", "团队组"}}, teamId)}).value(0);
            lib.teamCategory =
                m_cloud.records(owner, {create("category", {{"name", "团队类"}, {"group_id", lib.teamGroup}}, teamId)})
                    .value(0);
            m_cloud.records(owner, {create("script", {{"title", "团队话术"}, {"category_id", lib.teamCategory}}, teamId)});
        }
        return lib;
    }

    // Shows the group of the category and makes its tab the right-clicked one.
    int focus(Strip &strip, qint64 categoryCloudId)
    {
        const int id = localId(QStringLiteral("categories"), categoryCloudId);
        if (!strip.manager->switchToCategoryById(id))
            return -1;
        for (int i = 0; i < strip.manager->displayedCategories().size(); ++i) {
            if (strip.manager->displayedCategories().at(i).id == id) {
                strip.manager->buildCategoryContextMenu(i);
                return i;
            }
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
    }

    void init()
    {
        m_cloud.server.clearFaults();
    }

    // ------------------------------------------------------------------ menus

    void menuTables_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Entries>("categoryEntries");
        QTest::addColumn<QStringList>("groupConversions");   // on the category's group

        const QString on = QStringLiteral("on|");
        QTest::newRow("personal") << "personal"
                                  << Entries{{"一键翻译", on},
                                                            {"复制分类", on},
                                                            {"删除分类", on},
                                                            {"移动到一级分组", "off|没有其他一级分组"},
                                                            {"向前移动", "off|当前分类已经是第一个"},
                                                            {"向后移动", "off|当前分类已经是最后一个"},
                                                            {"批量话术颜色", on},
                                                            {"分享话术/分享给他", on},
                                                            {"分享话术/分享给我", on}}
                                  << QStringList();
        QTest::newRow("team owner") << "owner"
                                    << Entries{{"复制分类", on},
                                                              {"删除分类", on},
                                                              {"移动到一级分组", on},
                                                              {"移动到一级分组/个人组", "on|<span>个人组</span>"},
                                                              {"批量话术颜色", on},
                                                              {"分享话术/分享给他", on}}
                                    << QStringList{"转换为个人分组"};
        // The client leaves a member's commands to the cloud's rules; only
        // scripts that are not theirs are counted out.
        QTest::newRow("team member") << "member"
                                     << Entries{{"复制分类", on},
                                                               {"删除分类", on},
                                                               {"批量话术颜色", "off|当前范围内没有可编辑的话术"}}
                                     << QStringList();
        QTest::newRow("team-only member")
            << "teamonly"
            << Entries{{"一键翻译", "off|" + kBlocked},
                                      {"复制分类", "off|" + kBlocked},
                                      {"更改名称", "off|" + kBlocked},
                                      {"设置颜色", "off|" + kBlocked},
                                      {"拖拽移动", "off|" + kBlocked},
                                      {"移动到一级分组", "off|" + kBlocked},
                                      {"向前移动", "off|" + kBlocked},
                                      {"向后移动", "off|" + kBlocked},
                                      {"添加分类", "off|" + kBlocked},
                                      {"删除分类", "off|" + kBlocked},
                                      {"批量话术颜色", "off|" + kBlocked},
                                      {"分享话术/分享给他", "off|您当前处于团队同步模式，无法分享团队内容"},
                                      {"分享话术/分享给我", "off|您当前处于团队同步模式，无法导入话术"}}
            << QStringList();
    }

    void menuTables()
    {
        QFETCH(QString, role);
        QFETCH(Entries, categoryEntries);
        QFETCH(QStringList, groupConversions);

        const Account owner = m_cloud.account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_cloud.account(QStringLiteral("member"));
        Account user = m_cloud.account(QStringLiteral("solo"));
        qint64 teamId = 0;
        if (role != QLatin1String("personal")) {
            teamId = m_cloud.team(owner, {member},
                                  role == QLatin1String("teamonly") ? QStringLiteral("team_only")
                                                                    : QStringLiteral("both_visible"));
            user = role == QLatin1String("owner") ? owner : member;
        }
        const Library lib = makeLibrary(user, owner, teamId);
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());

        const qint64 category = teamId > 0 ? lib.teamCategory : lib.personalCategory;
        const int index = focus(strip, category);
        QVERIFY(index >= 0);
        const std::unique_ptr<QMenu> menu = strip.manager->buildCategoryContextMenu(index);
        QCOMPARE(strip.manager->contextTabIndex(), index);
        const Entries table = menuTable(menu.get());
        for (auto it = categoryEntries.cbegin(); it != categoryEntries.cend(); ++it)
            QCOMPARE(QString(it.key() + " " + table.value(it.key(), "<missing>")), QString(it.key() + " " + it.value()));

        const int groupId = strip.manager->currentGroupId();
        const std::unique_ptr<QMenu> groupMenu = strip.manager->buildGroupContextMenu(groupId);
        QStringList conversions;
        for (const QString &entry : {QStringLiteral("转换为团队分组"), QStringLiteral("转换为个人分组")}) {
            if (findAction(groupMenu.get(), entry))
                conversions << entry;
        }
        QCOMPARE(conversions, groupConversions);
        if (role == QLatin1String("owner")) {
            // The owner's personal group offers the other direction.
            const std::unique_ptr<QMenu> personal =
                strip.manager->buildGroupContextMenu(localId(QStringLiteral("category_groups"), lib.personalGroup));
            QVERIFY(findAction(personal.get(), QStringLiteral("转换为团队分组")));
        }
        // The blank area of the strip offers adding and importing only.
        const std::unique_ptr<QMenu> blank = strip.manager->buildCategoryContextMenu(-1);
        QCOMPARE(menuTable(blank.get()).keys(), QStringList({"分享给我", "添加分类"}));
        QCOMPARE(strip.manager->contextTabIndex(), -1);
        const bool teamOnly = role == QLatin1String("teamonly");
        QCOMPARE(strip.tabs->addButton()->isEnabled(), !teamOnly);
        QCOMPARE(strip.toolbar->addGroupButton()->isEnabled(), !teamOnly);
    }

    // ------------------------------------------------------------------ team rules

    // A member of a "team_only" team is refused by every command itself:
    // nothing reaches the cloud and the store stays as it was.
    void teamOnlyCommandsRefuseThemselves()
    {
        const Account owner = m_cloud.account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_cloud.account(QStringLiteral("member"));
        const qint64 teamId = m_cloud.team(owner, {member}, QStringLiteral("team_only"));
        const Library lib = makeLibrary(member, owner, teamId);
        QVERIFY(m_cloud.signIn(member));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        for (int i = 0; i < 20; ++i) {
            prompts.textAnswers.push_back(QStringLiteral("新名字"));
            prompts.colorAnswers.push_back(QStringLiteral("#FF0000"));
        }
        Strip strip(m_cloud.sync.get());
        QVERIFY(focus(strip, lib.teamCategory) >= 0);
        const int category = localId(QStringLiteral("categories"), lib.teamCategory);
        const int group = localId(QStringLiteral("category_groups"), lib.teamGroup);
        const QString before = snapshot();
        m_cloud.server.clearRequestLog();

        CategoryManager *m = strip.manager;
        m->addCategory();
        m->editCategory();
        m->copyCategory();
        m->deleteCategory();
        m->setCategoryColor();
        m->moveCategoryUp();
        m->moveCategoryDown();
        m->openCategoryDragMoveDialog();
        m->shareToOthers();
        m->shareToMe();
        m->addCategoryGroup();
        m->renameCategoryGroup(group);
        m->deleteCategoryGroup(group);
        m->setCategoryGroupColor(group);
        m->convertGroupToPersonal(group, QStringLiteral("团队组"));
        m->batchSetTitleColors(false, category, 0);
        m->updateCategoryColor(category, QStringLiteral("#00FF00"));
        m->moveCategoryToGroup(category, group);
        m->moveCategoryGroup(group, 1);
        m->updateCategoryNames({{0, QStringLiteral("别名")}});

        for (const QString &text : {QStringLiteral("无法添加分类。"), QStringLiteral("无法编辑分类。"),
                                    QStringLiteral("无法复制分类。"), QStringLiteral("无法删除分类。"),
                                    QStringLiteral("无法设置分类颜色。"), QStringLiteral("无法分享团队内容。"),
                                    QStringLiteral("无法导入话术。"), QStringLiteral("无法添加一级分组。"),
                                    QStringLiteral("无法编辑一级分组。"), QStringLiteral("无法删除一级分组。"),
                                    QStringLiteral("无法设置一级分组颜色。"), QStringLiteral("无法批量修改话术颜色。")})
            QVERIFY2(prompts.saw(QStringLiteral("info"), text), qPrintable(text));
        QVERIFY(prompts.saw(QStringLiteral("info"), kBlocked));
        QVERIFY(!prompts.saw(QStringLiteral("text"), QString()));
        QVERIFY(!prompts.saw(QStringLiteral("color"), QString()));
        QCOMPARE(m_cloud.writes(), 0);
        QCOMPARE(snapshot(), before);
    }

    // What the client lets a member try, the cloud still refuses: renaming a
    // team category leaves both sides as they were.
    void cloudRefusesMemberChangesToTeamContent()
    {
        const Account owner = m_cloud.account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_cloud.account(QStringLiteral("member"));
        const qint64 teamId = m_cloud.team(owner, {member}, QStringLiteral("both_visible"));
        const Library lib = makeLibrary(member, owner, teamId);
        QVERIFY(m_cloud.signIn(member));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        const int index = focus(strip, lib.teamCategory);
        QVERIFY(index >= 0);
        m_cloud.server.clearRequestLog();

        prompts.textAnswers.push_back(QStringLiteral("改掉"));
        strip.manager->editCategory();
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("更新分类失败")));
        QCOMPARE(m_cloud.logged("POST", "/api/v1/categories"), 1);
        QCOMPARE(strip.tabs->tabFullText(index), QStringLiteral("团队类"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM categories WHERE cloud_id = ?"), {lib.teamCategory}).toString(),
                 QStringLiteral("团队类"));

        // The member's own personal category is theirs to rename.
        QVERIFY(focus(strip, lib.personalCategory) >= 0);
        prompts.textAnswers.push_back(QStringLiteral(" 改好 "));
        strip.manager->editCategory();
        QVERIFY(strip.tabTexts().contains(QStringLiteral(" 改好 ")));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM categories WHERE cloud_id = ?"), {lib.personalCategory})
                     .toString(),
                 QStringLiteral(" 改好 "));
    }

    // ------------------------------------------------------------------ shared content

    // A share whose category carries a colour that is not a colour value and
    // a name with mark-up: the store keeps them as received, the tab shows
    // the name as written in the default look, and boxes and tooltips show
    // the text rather than rendering it.
    void hostileShareChangesOnlyTheLook()
    {
        const Account sharer = m_cloud.account(QStringLiteral("sharer"));
        const Account receiver = m_cloud.account(QStringLiteral("receiver"));
        const qint64 group = m_cloud.records(sharer, {create("category_group", {{"name", "分享组"}})}).value(0);
        const qint64 shared = m_cloud.records(sharer, {create("category", {{"name", kHostileName},
                                                                       {"color", kHostileColor},
                                                                       {"group_id", group}})})
                                  .value(0);
        m_cloud.records(sharer, {create("script", {{"title", "话术"}, {"category_id", shared}})});
        const QString code = m_cloud.callAs(sharer, "POST", QStringLiteral("/api/v1/shares"),
                                            {{"category_ids", QJsonArray{shared}}})
                                 .value("data")
                                 .toObject()
                                 .value("share_code")
                                 .toString();
        QVERIFY(!code.isEmpty());
        // The receiver also has a group whose colour is not a colour value.
        m_cloud.records(receiver, {create("category_group", {{"name", kHostileName}, {"color", kHostileColor}})});
        const QJsonObject imported = m_cloud.callAs(receiver, "POST", QStringLiteral("/api/v1/shares/import"),
                                                    {{"share_code", code}, {"device_id", "other-device"}});
        QCOMPARE(imported.value("code").toInt(), 200);
        QVERIFY(m_cloud.signIn(receiver));
        QCOMPARE(scalar(QStringLiteral("SELECT color FROM categories WHERE name = ?"), {kHostileName}).toString(),
                 kHostileColor);

        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        const int categoryId = scalar(QStringLiteral("SELECT id FROM categories WHERE name = ?"), {kHostileName}).toInt();
        QVERIFY(strip.manager->switchToCategoryById(categoryId));
        const int index = strip.indexOf(kHostileName);
        QVERIFY(index >= 0);
        QCOMPARE(strip.tabs->tabFullText(index), kHostileName);
        QVERIFY(!strip.tabs->tabButton(index)->styleSheet().contains(QStringLiteral("url(")));
        QVERIFY(strip.tabs->tabButton(index)->property("customBackgroundColor").toString().isEmpty());
        for (const CategoryGroup &g : strip.toolbar->groups())
            QVERIFY2(g.color.isEmpty(), qPrintable(g.color));

        // The delete question names the category as written.
        strip.manager->buildCategoryContextMenu(index);
        prompts.questionAnswers.push_back(false);
        strip.manager->deleteCategory();
        QVERIFY(prompts.saw(QStringLiteral("question"), QStringLiteral("\"%1\"").arg(kHostileName)));
        // A group name in a menu tooltip is escaped.
        const std::unique_ptr<QMenu> menu = strip.manager->buildCategoryContextMenu(index);
        bool escaped = false;
        for (QAction *a : findAction(menu.get(), QStringLiteral("移动到一级分组"))->menu()->actions())
            escaped = escaped || a->toolTip().contains(kHostileName.toHtmlEscaped());
        QVERIFY(escaped);
        // Choosing a colour that is not a colour value changes nothing.
        m_cloud.server.clearRequestLog();
        prompts.colorAnswers.push_back(kHostileColor);
        strip.manager->setCategoryColor();
        QCOMPARE(m_cloud.writes(), 0);
    }

    // ------------------------------------------------------------------ cloud copy

    void cloudCopyIsWrittenWholeOrNotAtAll()
    {
        const Account user = m_cloud.account(QStringLiteral("copier"));
        const Library lib = makeLibrary(user);
        m_cloud.records(user, {create("script", {{"title", "二"}, {"category_id", lib.personalCategory},
                                                 {"match_keywords", "几天到\n包邮吗"}, {"attachment_file", "价目表.pdf"},
                                                 {"text_color", "#ff0000"}, {"hotkey", "Ctrl+Alt+2"}}),
                               create("script", {{"title", "坏"}, {"category_id", lib.personalCategory}})});
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QVERIFY(focus(strip, lib.personalCategory) >= 0);
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON scripts WHEN NEW.title = '坏' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        const QString before = snapshot();

        // The third script cannot be written: neither the category nor the
        // first two scripts remain.
        QSignalSpy finished(strip.manager, &CategoryManager::categoryCopyFinished);
        prompts.textAnswers.push_back(QStringLiteral("  副本一 "));
        strip.manager->copyCategory();
        QVERIFY(prompts.saw(QStringLiteral("text"), QStringLiteral("副本名称:=个人类（副本）")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("复制失败：写入本地数据库失败")));
        QCOMPARE(snapshot(), before);
        QCOMPARE(strip.tabTexts(), QStringList({"个人类"}));
        QVERIFY(m_cloud.lastBodyHas("/api/v1/categories/copy", "new_category_name", "副本一"));

        // With the store writable, one copy at a time: a second request
        // while the first waits is refused and nothing is sent for it.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse_bad")));
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/categories/copy"), QStringLiteral("delay"),
                                           {{"delay_ms", 300}}));
        m_cloud.server.clearRequestLog();
        finished.clear();
        prompts.textAnswers.push_back(QStringLiteral("副本二"));
        prompts.textAnswers.push_back(QStringLiteral("副本三"));
        strip.manager->copyCategory();
        QVERIFY(strip.manager->isCopyInProgress());
        strip.manager->copyCategory();
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("正在复制分类，请稍候")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_cloud.logged("POST", "/api/v1/categories/copy"), 1);
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "副本二"}));
        QCOMPARE(strip.tabs->currentIndex(), 1);
        const int copy = scalar(QStringLiteral("SELECT id FROM categories WHERE name = '副本二'")).toInt();
        QCOMPARE(column(QStringLiteral("SELECT title FROM scripts WHERE category_id = ? ORDER BY sort_order, id"), {copy}),
                 QStringList({"个人话术", "二", "坏"}));
        const int copyCloudId = scalar(QStringLiteral("SELECT cloud_id FROM categories WHERE id = ?"), {copy}).toInt();
        QCOMPARE(count(QStringLiteral("scripts"), QStringLiteral("cloud_category_id = ?"), {copyCloudId}), 3);
        // Every field of a script comes along, not only its text.
        QCOMPARE(column(QStringLiteral("SELECT match_keywords || '|' || attachment_file || '|' || text_color || '|' || "
                                       "hotkey FROM scripts WHERE category_id = ? AND title = '二'"),
                        {copy}),
                 QStringList({QStringLiteral("几天到\n包邮吗|价目表.pdf|#ff0000|Ctrl+Alt+2")}));
    }

    // A copy of a team category is a team category with team scripts here
    // as in the cloud; a member may not copy into the team.
    void teamCopyKeepsTheTeamScope()
    {
        const Account owner = m_cloud.account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_cloud.account(QStringLiteral("member"));
        const qint64 teamId = m_cloud.team(owner, {member}, QStringLiteral("both_visible"));
        const Library lib = makeLibrary(owner, owner, teamId);
        QVERIFY(m_cloud.signIn(owner));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        {
            Strip strip(m_cloud.sync.get());
            QVERIFY(focus(strip, lib.teamCategory) >= 0);
            QSignalSpy finished(strip.manager, &CategoryManager::categoryCopyFinished);
            prompts.textAnswers.push_back(QStringLiteral("团队副本"));
            strip.manager->copyCategory();
            QVERIFY(finished.wait(10000));
            QCOMPARE(finished.first().first().toBool(), true);
            const int copy = scalar(QStringLiteral("SELECT id FROM categories WHERE name = '团队副本'")).toInt();
            QCOMPARE(scalar(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"), {copy}).toLongLong(), teamId);
            QCOMPARE(column(QStringLiteral("SELECT team_id FROM scripts WHERE category_id = ?"), {copy}),
                     QStringList({QString::number(teamId)}));
            QVERIFY(strip.tabTexts().contains(QStringLiteral("团队副本")));
        }

        QVERIFY(m_cloud.signIn(member));
        Strip strip(m_cloud.sync.get());
        QVERIFY(focus(strip, lib.teamCategory) >= 0);
        QSignalSpy finished(strip.manager, &CategoryManager::categoryCopyFinished);
        const QString before = snapshot();
        prompts.textAnswers.push_back(QStringLiteral("成员副本"));
        strip.manager->copyCategory();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("云端复制失败")));
        QCOMPARE(snapshot(), before);
    }

    // ------------------------------------------------------------------ delete and groups

    void deleteRemovesTheRequestedTab()
    {
        const Account user = m_cloud.account(QStringLiteral("remover"));
        const Library lib = makeLibrary(user);
        const QList<qint64> more = m_cloud.records(
            user, {create("category", {{"name", "二类"}, {"group_id", lib.personalGroup}}),
                   create("category", {{"name", "三类"}, {"group_id", lib.personalGroup}})});
        QVERIFY(m_cloud.signIn(user));
        // A category only this device has.
        QVERIFY(insertCategory(QStringLiteral("本地类"), localId(QStringLiteral("category_groups"), lib.personalGroup))
                > 0);
        QVERIFY(exec(QStringLiteral("UPDATE categories SET sort_order = 99 WHERE name = '本地类'")));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "二类", "三类", "本地类"}));

        // The reorder dialog gets the synced categories only, in tab order.
        QStringList offered;
        prompts.dialogHandler = [&](QDialog *dialog) {
            if (auto *reorder = qobject_cast<CategoryDragMoveDialog *>(dialog)) {
                for (const Category &c : reorder->workingOrder())
                    offered << c.name;
            }
            return int(QDialog::Rejected);
        };
        strip.manager->openCategoryDragMoveDialog();
        QCOMPARE(offered, QStringList({"个人类", "二类", "三类"}));

        strip.manager->buildCategoryContextMenu(3);
        strip.manager->deleteCategory();
        QVERIFY(prompts.saw(QStringLiteral("warning"), QStringLiteral("该分类尚未同步到云端，无法删除")));
        QVERIFY(!prompts.saw(QStringLiteral("question"), QString()));

        QSignalSpy changed(strip.manager, &CategoryManager::categoryChanged);
        QSignalSpy modified(strip.manager, &CategoryManager::categoryDataModified);
        strip.tabs->setCurrentIndex(1);
        changed.clear();
        strip.manager->buildCategoryContextMenu(1);
        strip.manager->deleteCategory();
        QVERIFY(strip.manager->isDeleteInProgress());
        QVERIFY(modified.wait(10000));
        QVERIFY(!strip.manager->isDeleteInProgress());
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "三类", "本地类"}));
        QCOMPARE(strip.displayedNames(), strip.tabTexts());
        QCOMPARE(count(QStringLiteral("categories"), QStringLiteral("cloud_id = ?"), {more.at(0)}), 0);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), strip.manager->getCurrentCategoryId());
    }

    // Tab and group changes while a deletion waits for the cloud are
    // followed: the list is told each new category, and whatever the cloud
    // answers, the strip's category is the one the list was told last.
    void changesDuringADeleteAreFollowed_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("deletion refused") << true;
        QTest::newRow("deletion done") << false;
    }

    void changesDuringADeleteAreFollowed()
    {
        QFETCH(bool, refused);
        const Account user = m_cloud.account(refused ? QStringLiteral("refusedwait") : QStringLiteral("donewait"));
        const Library lib = makeLibrary(user);
        m_cloud.records(user, {create("category", {{"name", "二类"}, {"group_id", lib.personalGroup}}),
                               create("category", {{"name", "三类"}, {"group_id", lib.personalGroup}})});
        const qint64 other = m_cloud.records(user, {create("category_group", {{"name", "其他组"}})}).value(0);
        m_cloud.records(user, {create("category", {{"name", "外类"}, {"group_id", other}})});
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "二类", "三类"}));
        auto idOf = [](const char *name) {
            return scalar(QStringLiteral("SELECT id FROM categories WHERE name = ?"), {QString::fromUtf8(name)}).toInt();
        };
        QJsonObject fault{{"method", "DELETE"}, {"delay_ms", 2000}};
        if (refused) {
            fault.insert("status", 200);
            fault.insert("body", QJsonObject{{"code", 400}, {"msg", "分类已锁定"}});
        }
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/categories"), refused ? "status" : "delay", fault));
        QSignalSpy changed(strip.manager, &CategoryManager::categoryChanged);
        strip.manager->buildCategoryContextMenu(1);
        strip.manager->deleteCategory();
        QVERIFY(strip.manager->isDeleteInProgress());

        strip.tabs->setCurrentIndex(2);
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toInt(), idOf("三类"));
        strip.manager->onCategoryGroupChanged(localId(QStringLiteral("category_groups"), other));
        QCOMPARE(changed.last().first().toInt(), idOf("外类"));
        strip.manager->onCategoryGroupChanged(localId(QStringLiteral("category_groups"), lib.personalGroup));
        strip.tabs->setCurrentIndex(strip.indexOf(QStringLiteral("三类")));
        QTRY_COMPARE(changed.last().first().toInt(), idOf("三类"));
        QVERIFY(strip.manager->isDeleteInProgress());

        QTRY_VERIFY(!strip.manager->isDeleteInProgress());
        QCOMPARE(strip.tabTexts(), refused ? QStringList({"个人类", "二类", "三类"}) : QStringList({"个人类", "三类"}));
        QCOMPARE(prompts.saw(QStringLiteral("tip"), QString()), refused);
        QCoreApplication::processEvents();
        QCOMPARE(strip.manager->getCurrentCategoryId(), idOf("三类"));
        QCOMPARE(changed.last().first().toInt(), idOf("三类"));
    }

    // The right-clicked tab is remembered by its category: the strip rebuilt
    // for another group while the menu is open leaves the command without a
    // target rather than on the tab now at that place, and it reaches the
    // category again once its tab is back, wherever it stands.
    void rightClickedTabIsRememberedByCategory()
    {
        const Account user = m_cloud.account(QStringLiteral("rightclicker"));
        const Library lib = makeLibrary(user);
        m_cloud.records(user, {create("category", {{"name", "二类"}, {"group_id", lib.personalGroup}})});
        const qint64 other = m_cloud.records(user, {create("category_group", {{"name", "其他组"}})}).value(0);
        m_cloud.records(user, {create("category", {{"name", "外一"}, {"group_id", other}}),
                               create("category", {{"name", "外二"}, {"group_id", other}})});
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        prompts.questionAnswers = {false, false};
        Strip strip(m_cloud.sync.get());
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "二类"}));
        strip.manager->buildCategoryContextMenu(1);
        strip.manager->onCategoryGroupChanged(localId(QStringLiteral("category_groups"), other));
        QCOMPARE(strip.tabTexts(), QStringList({"外一", "外二"}));
        QCOMPARE(strip.manager->contextTabIndex(), -1);
        strip.manager->deleteCategory();
        QVERIFY(!prompts.saw(QStringLiteral("question"), QStringLiteral("外二")));
        QVERIFY(!prompts.saw(QStringLiteral("question"), QString()));

        // A category added before it moves its tab; the command follows it.
        QVERIFY(insertCategory(QStringLiteral("新前"), localId(QStringLiteral("category_groups"), lib.personalGroup)) > 0);
        QVERIFY(exec(QStringLiteral("UPDATE categories SET sort_order = 0 WHERE name = '新前'")));
        strip.manager->reloadAllCategories();
        strip.manager->onCategoryGroupChanged(localId(QStringLiteral("category_groups"), lib.personalGroup));
        QCOMPARE(strip.manager->contextTabIndex(), strip.indexOf(QStringLiteral("二类")));
        QVERIFY(strip.indexOf(QStringLiteral("二类")) != 1);
        strip.manager->deleteCategory();
        QVERIFY(prompts.saw(QStringLiteral("question"), QStringLiteral("\"二类\"")));
    }

    void groupCommands()
    {
        const Account user = m_cloud.account(QStringLiteral("grouper"));
        const Library lib = makeLibrary(user);
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());

        // Add: the trimmed name, made current with an empty strip.
        prompts.textAnswers.push_back(QStringLiteral("  新组  "));
        strip.manager->addCategoryGroup();
        QCOMPARE(strip.manager->categoryGroups().last().name, QStringLiteral("新组"));
        QCOMPARE(strip.manager->currentGroupId(), strip.manager->categoryGroups().last().id);
        QCOMPARE(strip.toolbar->currentGroupId(), strip.manager->currentGroupId());
        QCOMPARE(strip.tabs->count(), 0);
        const int added = strip.manager->currentGroupId();

        // Move it to the front: both groups saved, the store and the cloud agree.
        strip.manager->moveCategoryGroup(added, -1);
        QCOMPARE(strip.manager->categoryGroups().first().id, added);
        QCOMPARE(column(QStringLiteral("SELECT name FROM category_groups ORDER BY sort_order, id")),
                 QStringList({"新组", "个人组"}));
        QStringList cloudOrder;
        for (const QJsonValue &g : m_cloud.cloudList(user, QStringLiteral("category_groups")))
            cloudOrder << g.toObject().value("name").toString();
        QCOMPARE(cloudOrder, QStringList({"新组", "个人组"}));

        // Delete asks for the typed phrase; without it nothing happens.
        const int personal = localId(QStringLiteral("category_groups"), lib.personalGroup);
        prompts.typedConfirmation = false;
        strip.manager->deleteCategoryGroup(personal);
        QCOMPARE(prompts.typedWord, QStringLiteral("我确认删除"));
        QVERIFY(prompts.saw(QStringLiteral("typed"), QStringLiteral("\"个人组\"")));
        QCOMPARE(count(QStringLiteral("category_groups"), QStringLiteral("id = ?"), {personal}), 1);
        prompts.typedConfirmation = true;
        strip.manager->deleteCategoryGroup(personal);
        QCOMPARE(count(QStringLiteral("category_groups"), QStringLiteral("id = ?"), {personal}), 0);
        QCOMPARE(count(QStringLiteral("categories")), 0);
        QCOMPARE(m_cloud.cloudList(user, QStringLiteral("category_groups")).size(), 1);
    }

    // Moving a group saves two groups; when the cloud refuses the second (a
    // member may not reorder the team's group), the first takes its old
    // place back, so no two groups share one position.
    void groupMoveUndoesFirstSaveWhenSecondIsRefused()
    {
        const Account owner = m_cloud.account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_cloud.account(QStringLiteral("member"));
        const qint64 teamId = m_cloud.team(owner, {member}, QStringLiteral("both_visible"));
        const Library lib = makeLibrary(member, owner, teamId);
        QVERIFY(m_cloud.signIn(member));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        const int personal = localId(QStringLiteral("category_groups"), lib.personalGroup);
        const QList<CategoryGroup> before = strip.manager->categoryGroups();
        QCOMPARE(before.size(), 2);
        const int direction = before.first().id == personal ? 1 : -1;
        const auto orders = [&] {
            return column(QStringLiteral("SELECT name || ':' || sort_order FROM category_groups ORDER BY id"));
        };
        const QStringList localBefore = orders();
        const int cloudBefore = m_cloud.cloudList(member, QStringLiteral("category_groups"))
                                    .at(direction > 0 ? 0 : 1)
                                    .toObject()
                                    .value("sort_order")
                                    .toInt();

        strip.manager->moveCategoryGroup(personal, direction);
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("移动一级分组失败，正在恢复")));
        QCOMPARE(orders(), localBefore);
        int cloudAfter = -1;
        for (const QJsonValue &g : m_cloud.cloudList(member, QStringLiteral("category_groups"))) {
            if (g.toObject().value("id").toInteger() == lib.personalGroup)
                cloudAfter = g.toObject().value("sort_order").toInt();
        }
        QCOMPARE(cloudAfter, cloudBefore);
        QCOMPARE(strip.manager->categoryGroups().first().id, before.first().id);
    }

    // ------------------------------------------------------------------ adding and moving

    void addCategoryKeepsTabsInStep()
    {
        const Account user = m_cloud.account(QStringLiteral("adder"));
        const Library lib = makeLibrary(user);
        const qint64 other = m_cloud.records(user, {create("category_group", {{"name", "其他组"}})}).value(0);
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QSignalSpy changed(strip.manager, &CategoryManager::categoryChanged);
        strip.manager->openCategoryDragMoveDialog();
        QVERIFY(prompts.saw(QStringLiteral("info"), QStringLiteral("可拖拽的分类不足")));

        // The dialog refuses an empty name and stays open; then a name.
        QStringList tipsInDialog;
        prompts.dialogHandler = [&](QDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("addCategoryNameEdit"));
            auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("addCategoryOkButton"));
            name->setText(QStringLiteral("   "));
            ok->click();
            if (dialog->result() == QDialog::Accepted)
                return int(QDialog::Accepted);
            name->setText(QStringLiteral("新类"));
            ok->click();
            return dialog->result();
        };
        strip.manager->addCategory();
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("分类名称不能为空")));
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "新类"}));
        QCOMPARE(strip.displayedNames(), strip.tabTexts());
        QCOMPARE(strip.tabs->currentIndex(), 1);
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toInt(), strip.manager->displayedCategories().at(1).id);

        // Into the other group: the toolbar and the strip follow.
        const int otherGroup = localId(QStringLiteral("category_groups"), other);
        prompts.dialogHandler = [&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("addCategoryNameEdit"))->setText(QStringLiteral("外类"));
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("addCategoryGroupBox"));
            box->setCurrentIndex(box->findData(otherGroup));
            dialog->findChild<QPushButton *>(QStringLiteral("addCategoryOkButton"))->click();
            return dialog->result();
        };
        strip.manager->addCategory();
        QCOMPARE(strip.manager->currentGroupId(), otherGroup);
        QCOMPARE(strip.toolbar->currentGroupId(), otherGroup);
        QCOMPARE(strip.tabTexts(), QStringList({"外类"}));

        // Moving it up and down keeps each tab with its own category and colour.
        prompts.dialogHandler = [&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("addCategoryNameEdit"))->setText(QStringLiteral("后类"));
            dialog->findChild<QPushButton *>(QStringLiteral("addCategoryOkButton"))->click();
            return dialog->result();
        };
        strip.manager->addCategory();
        QCOMPARE(strip.tabTexts(), QStringList({"外类", "后类"}));
        prompts.colorAnswers.push_back(QStringLiteral("#FF0000"));
        strip.manager->buildCategoryContextMenu(1);
        strip.manager->setCategoryColor();
        strip.manager->moveCategoryUp();
        QCOMPARE(strip.tabTexts(), QStringList({"后类", "外类"}));
        QCOMPARE(strip.displayedNames(), strip.tabTexts());
        QCOMPARE(strip.tabs->tabButton(0)->property("customBackgroundColor").toString(), QStringLiteral("#FF0000"));
        QVERIFY(strip.tabs->tabButton(1)->property("customBackgroundColor").toString().isEmpty());
        strip.manager->buildCategoryContextMenu(0);
        strip.manager->moveCategoryUp();
        QVERIFY(prompts.saw(QStringLiteral("tooltip"), QStringLiteral("当前分类已经是第一个")));

        // Into another group: the strip shows the target with the category selected.
        const int moved = strip.manager->displayedCategories().at(0).id;
        strip.manager->moveCategoryToGroup(moved, localId(QStringLiteral("category_groups"), lib.personalGroup));
        QCOMPARE(strip.tabTexts(), QStringList({"个人类", "新类", "后类"}));
        QCOMPARE(strip.manager->getCurrentCategoryId(), moved);
    }

    // Batch title colours: the counts leave out bookmark rows, the text
    // colour is stored upper-case, the cloud first and then the store.
    void batchTitleColours()
    {
        const Account user = m_cloud.account(QStringLiteral("painter"));
        const Library lib = makeLibrary(user);
        m_cloud.records(user, {create("script", {{"title", "二"}, {"category_id", lib.personalCategory}}),
                               create("script", {{"title", "书签"}, {"item_type", 1}, {"category_id", lib.personalCategory}})});
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        const int category = localId(QStringLiteral("categories"), lib.personalCategory);
        QCOMPARE(strip.manager->countScriptsInScope(false, category), 2);
        QCOMPARE(strip.manager->countEditableScriptsInScope(true, strip.manager->currentGroupId()), 2);

        prompts.colorAnswers.push_back(QStringLiteral("#ff0000"));
        prompts.questionAnswers.push_back(true);
        strip.manager->batchSetTitleColors(false, category, 1);
        QVERIFY(prompts.saw(QStringLiteral("question"),
                            QStringLiteral("确定将「个人类」下 2 条可编辑话术的标题文字颜色设为所选颜色吗？")));
        QVERIFY(prompts.saw(QStringLiteral("tip"), QStringLiteral("已更新 2 条话术")));
        QCOMPARE(column(QStringLiteral("SELECT IFNULL(text_color, '') FROM scripts WHERE category_id = ? AND item_type = 0"),
                        {category}),
                 QStringList({"#FF0000", "#FF0000"}));
        int painted = 0;
        for (const QJsonValue &v : m_cloud.cloudList(user, QStringLiteral("scripts")))
            painted += v.toObject().value("text_color").toString() == QLatin1String("#FF0000") ? 1 : 0;
        QCOMPARE(painted, 2);
    }

    // Selecting a category of another group (an imported share, for
    // instance) shows that group with the category selected.
    void loadSelectingShowsTheCategorysGroup()
    {
        const Account user = m_cloud.account(QStringLiteral("selector"));
        const Library lib = makeLibrary(user);
        const qint64 other = m_cloud.records(user, {create("category_group", {{"name", "其他组"}})}).value(0);
        const qint64 imported =
            m_cloud.records(user, {create("category", {{"name", "导入类"}, {"group_id", other}})}).value(0);
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QCOMPARE(strip.manager->currentGroupId(), localId(QStringLiteral("category_groups"), lib.personalGroup));
        QSignalSpy changed(strip.manager, &CategoryManager::categoryChanged);
        strip.manager->loadCategoriesSelecting(localId(QStringLiteral("categories"), imported));
        QCOMPARE(strip.manager->currentGroupId(), localId(QStringLiteral("category_groups"), other));
        QCOMPARE(strip.toolbar->currentGroupId(), strip.manager->currentGroupId());
        QCOMPARE(strip.manager->getCurrentCategoryId(), localId(QStringLiteral("categories"), imported));
        QCOMPARE(changed.size(), 1);
    }

    // ------------------------------------------------------------------ tab changes

    // Repeated tab changes are recognised by category on the platform clock:
    // the first tab of another group is a new category, the same category
    // within 99 ms is not.
    void tabChangesAreToldApartByCategory()
    {
        FakePlatform fake;
        ScopedPlatform platform(fake);
        const Account user = m_cloud.account(QStringLiteral("switcher"));
        const Library lib = makeLibrary(user);
        const qint64 other = m_cloud.records(user, {create("category_group", {{"name", "其他组"}})}).value(0);
        const qint64 otherCategory =
            m_cloud.records(user, {create("category", {{"name", "外类"}, {"group_id", other}})}).value(0);
        QVERIFY(m_cloud.signIn(user));
        RecordingPrompts prompts;
        ScopedPrompts use(&prompts);
        Strip strip(m_cloud.sync.get());
        QSignalSpy changed(strip.manager, &CategoryManager::categoryChanged);
        const int personalGroup = localId(QStringLiteral("category_groups"), lib.personalGroup);
        const int otherGroup = localId(QStringLiteral("category_groups"), other);

        strip.manager->onCategoryGroupChanged(otherGroup);
        strip.manager->onCategoryGroupChanged(personalGroup);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).first().toInt(), localId(QStringLiteral("categories"), otherCategory));
        QCOMPARE(changed.at(1).first().toInt(), localId(QStringLiteral("categories"), lib.personalCategory));

        changed.clear();
        strip.manager->onCategoryTabChanged(0);
        QCOMPARE(changed.size(), 0);
        fake.advance(100);
        strip.manager->onCategoryTabChanged(0);
        QCOMPARE(changed.size(), 1);
    }
};

TIVRA_TEST_MAIN(CategoryManagerTest)
#include "tst_categorymanager.moc"
