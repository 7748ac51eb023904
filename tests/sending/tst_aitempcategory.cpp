// The AI temporary category (local only, replaced as a whole, a failed save
// keeps what it held) and the batch title colours against the devserver
// (cloud first, one request per category, what the cloud accepted before a
// failure applied locally as well).

#include "syncup/UploadTestSupport.h"

#include "core/Global.h"
#include "sending/ScriptController.h"
#include "support/TestEnvironment.h"

#include <QTranslator>

using namespace uploadtest;

namespace {

const QString kColors = QStringLiteral("/api/v1/syncs/scripts/batch-colors");

Script suggestion(const QString &title, const QString &text, const QString &items = QStringLiteral("[]"))
{
    Script s;
    s.title = title;
    s.plainContent = text;
    s.jsonData = items;
    return s;
}

} // namespace

class TestAiTempCategory : public QObject {
    Q_OBJECT

    UploadRig m_rig;
    std::unique_ptr<ScriptController> m_controller;

    QStringList aiRows() const
    {
        return column("SELECT s.sort_order || ':' || s.title || ':' || s.color FROM scripts s "
                      "JOIN categories c ON c.id = s.category_id WHERE c.name = 'AI推荐 (临时)' ORDER BY s.sort_order");
    }

    QStringList colours(int categoryId) const
    {
        return column("SELECT IFNULL(color, '') FROM scripts WHERE category_id = ? ORDER BY id", {categoryId});
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        m_controller.reset();
        QVERIFY(m_rig.newAccount());
        m_rig.cloud.seed(1, 3, 2);
        QVERIFY(m_rig.download());
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        m_controller->setSyncService(m_rig.sync.get());
        m_rig.cloud.server.clearRequestLog();
    }

    void cleanup()
    {
        ScriptController::setBatchColorWaitMs(30000);
        m_rig.cloud.server.clearFaults();
        exec("DROP TRIGGER IF EXISTS fail_insert");
    }

    void nameTest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("temporary");
        QTest::newRow("as written") << QStringLiteral("AI推荐 (临时)") << true;
        QTest::newRow("full-width brackets") << QStringLiteral("AI推荐（临时）") << true;
        QTest::newRow("no blank") << QStringLiteral("AI推荐(临时)") << true;
        QTest::newRow("blanks inside and around") << QStringLiteral("  AI推荐 ( 临时 )  ") << true;
        QTest::newRow("a further word") << QStringLiteral("AI推荐 (临时) 备份") << false;
        QTest::newRow("lower-case letters") << QStringLiteral("ai推荐 (临时)") << false;
        QTest::newRow("mixed brackets") << QStringLiteral("AI推荐 (临时）") << true;
    }

    void nameTest()
    {
        QFETCH(QString, name);
        QFETCH(bool, temporary);
        QCOMPARE(ScriptController::isTemporaryAiCategoryName(name), temporary);
    }

    void suggestionsReplaceTheCategory()
    {
        QCOMPARE(m_controller->getTemporaryAiCategoryId(), -1);
        Script coloured = suggestion(QStringLiteral("有标题"), QStringLiteral("第一行\n第二行"),
                                     QStringLiteral("[{\"type\":1,\"value\":\"原样\"}]"));
        coloured.color = QStringLiteral("#112233");
        QVERIFY(m_controller->saveTemporaryAiScripts(
            {coloured, suggestion(QString(), QStringLiteral("无标题")), suggestion(QStringLiteral("空项"), QStringLiteral("甲\n乙"))}));

        const int id = m_controller->getTemporaryAiCategoryId();
        QVERIFY(id > 0);
        QCOMPARE(scalar("SELECT color || ':' || sort_order || ':' || IFNULL(cloud_id, 0) FROM categories WHERE id = ?", {id})
                     .toString(),
                 QStringLiteral("#E6A23C:9999:0"));
        QVERIFY(m_controller->isAiTempCategoryGroup(scalar("SELECT group_id FROM categories WHERE id = ?", {id}).toInt()));
        QCOMPARE(aiRows(), (QStringList{QStringLiteral("1:有标题:#112233"), QStringLiteral("2:✨ AI推荐话术:#E6A23C"),
                                        QStringLiteral("3:空项:#E6A23C")}));
        const QList<Script> rows = m_controller->getScriptsByCategory(id);
        QCOMPARE(rows.at(0).jsonData, QStringLiteral("[{\"type\":1,\"value\":\"原样\"}]"));
        QCOMPARE(rows.at(2).jsonData, Global::textToContentJson(QStringLiteral("甲\n乙")));
        QCOMPARE(m_rig.logged("POST", QStringLiteral("/api/v1/syncs/scripts")), 0);  // never to the cloud

        // A second save replaces the rows; one suggestion alone gives its id.
        const int single = m_controller->saveTemporaryAiScript(suggestion(QStringLiteral("单条"), QStringLiteral("x")));
        QCOMPARE(aiRows(), QStringList{QStringLiteral("1:单条:#E6A23C")});
        QCOMPARE(single, scalar("SELECT id FROM scripts WHERE title = '单条'").toInt());

        // An empty list empties it; clearing and removing.
        QVERIFY(m_controller->saveTemporaryAiScripts({}));
        QVERIFY(aiRows().isEmpty());
        QVERIFY(m_controller->saveTemporaryAiScripts({suggestion(QStringLiteral("再来"), QStringLiteral("y"))}));
        m_controller->clearTemporaryAiScripts();
        QVERIFY(aiRows().isEmpty());
        QCOMPARE(m_controller->getTemporaryAiCategoryId(), id);
        m_controller->removeTemporaryAiCategory();
        QCOMPARE(m_controller->getTemporaryAiCategoryId(), -1);
    }

    // The category is found by its stored name in every interface language:
    // with the English interface the first save creates it once and finds it.
    void savedUnderTheEnglishInterface()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/i18n/tivra_en_US")));
        QCoreApplication::installTranslator(&english);
        const bool saved = m_controller->saveTemporaryAiScripts({suggestion(QStringLiteral("甲"), QStringLiteral("a"))})
                           && m_controller->saveTemporaryAiScripts({suggestion(QStringLiteral("乙"), QStringLiteral("b"))});
        QCoreApplication::removeTranslator(&english);
        QVERIFY(saved);
        QCOMPARE(aiRows(), QStringList{QStringLiteral("1:乙:#E6A23C")});
        QCOMPARE(scalar("SELECT COUNT(*) FROM categories WHERE name LIKE 'AI%'").toInt(), 1);
    }

    void failedSaveKeepsWhatWasThere()
    {
        QVERIFY(m_controller->saveTemporaryAiScripts({suggestion(QStringLiteral("旧的"), QStringLiteral("a"))}));
        QVERIFY(exec("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON scripts WHEN NEW.title = '坏的' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY(!m_controller->saveTemporaryAiScripts(
            {suggestion(QStringLiteral("新的"), QStringLiteral("b")), suggestion(QStringLiteral("坏的"), QStringLiteral("c"))}));
        QCOMPARE(aiRows(), QStringList{QStringLiteral("1:旧的:#E6A23C")});
    }

    void batchColoursOfAGroup()
    {
        const int group = scalar("SELECT id FROM category_groups ORDER BY id LIMIT 1").toInt();
        const QStringList cats = column("SELECT id FROM categories WHERE group_id = ? ORDER BY sort_order, id", {group});
        QCOMPARE(cats.size(), 3);
        // The third category has no cloud copy: no request for it, local rows only.
        QVERIFY(exec("UPDATE categories SET cloud_id = NULL WHERE id = ?", {cats.at(2)}));
        QVERIFY(exec("UPDATE scripts SET item_type = 1 WHERE id = (SELECT MIN(id) FROM scripts WHERE category_id = ?)",
                     {cats.at(2)}));
        int count = -1;
        QVERIFY2(m_controller->batchUpdateScriptTitleColors(QStringLiteral("group"), group, QStringLiteral("color"),
                                                            QStringLiteral("#FF0000"), false, 0, &count),
                 qPrintable(m_controller->lastError()));
        QCOMPARE(m_rig.logged("POST", kColors), 2);
        QCOMPARE(count, 5);  // six rows, one a bookmark row
        for (const QString &c : cats)
            QCOMPARE(colours(c.toInt()).count(QStringLiteral("#FF0000")), c == cats.at(2) ? 1 : 2);
        // The cloud holds the same colours.
        int red = 0;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            red += v.toObject().value("color").toString() == QStringLiteral("#FF0000");
        QCOMPARE(red, 4);
    }

    // The second category's request is refused (a category the account may
    // not write): its rows and the rest stay, the first category's rows take
    // what the cloud already changed.
    void refusedRequestInAGroup()
    {
        const int group = scalar("SELECT id FROM category_groups ORDER BY id LIMIT 1").toInt();
        const QStringList cats = column("SELECT id FROM categories WHERE group_id = ? ORDER BY sort_order, id", {group});
        QVERIFY(exec("UPDATE categories SET cloud_id = 987654 WHERE id = ?", {cats.at(1)}));
        const QStringList second = colours(cats.at(1).toInt());
        const QStringList third = colours(cats.at(2).toInt());
        QVERIFY(!m_controller->batchUpdateScriptTitleColors(QStringLiteral("group"), group, QStringLiteral("color"),
                                                            QStringLiteral("#0000FF"), false, 0));
        QVERIFY(!m_controller->lastError().isEmpty());
        QVERIFY(m_controller->lastError() != QStringLiteral("批量修改话术标题颜色超时"));
        QCOMPARE(m_rig.logged("POST", kColors), 2);
        QCOMPARE(colours(cats.at(0).toInt()), (QStringList{QStringLiteral("#0000FF"), QStringLiteral("#0000FF")}));
        QCOMPARE(colours(cats.at(1).toInt()), second);
        QCOMPARE(colours(cats.at(2).toInt()), third);
    }

    void checksBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<int>("scopeId");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");
        QTest::newRow("field") << "category" << 1 << "background" << QStringLiteral("无效的颜色字段");
        QTest::newRow("scope id") << "category" << 0 << "color" << QStringLiteral("无效的作用域");
        QTest::newRow("scope type") << "team" << 1 << "color" << QStringLiteral("无效的作用域类型");
    }

    void checksBeforeAnythingIsSent()
    {
        QFETCH(QString, scope);
        QFETCH(int, scopeId);
        QFETCH(QString, field);
        QFETCH(QString, error);
        QVERIFY(!m_controller->batchUpdateScriptTitleColors(scope, scopeId, field, QStringLiteral("#00FF00"), false, 0));
        QCOMPARE(m_controller->lastError(), error);
        QCOMPARE(m_rig.logged("POST", kColors), 0);
    }

    void emptyGroupAndSilentCloud()
    {
        const int empty = insertGroup(QStringLiteral("空分组"));
        int count = -1;
        QVERIFY(m_controller->batchUpdateScriptTitleColors(QStringLiteral("group"), empty, QStringLiteral("color"),
                                                           QStringLiteral("#00FF00"), false, 0, &count));
        QCOMPARE(count, 0);
        QCOMPARE(m_rig.logged("POST", kColors), 0);

        ScriptController::setBatchColorWaitMs(300);
        QVERIFY(m_rig.cloud.server.injectFault(kColors, QStringLiteral("drop")));
        const int category = scalar("SELECT id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id LIMIT 1").toInt();
        const QStringList before = colours(category);
        QVERIFY(!m_controller->batchUpdateScriptTitleColors(QStringLiteral("category"), category,
                                                            QStringLiteral("text_color"), QStringLiteral("#00FF00"),
                                                            false, 0));
        QCOMPARE(m_controller->lastError(), QStringLiteral("批量修改话术标题颜色超时"));
        QCOMPARE(colours(category), before);
    }
};

TIVRA_TEST_MAIN(TestAiTempCategory)
#include "tst_aitempcategory.moc"
