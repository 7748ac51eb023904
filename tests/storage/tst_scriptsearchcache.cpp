// The keyword search cache is updated in place by the model's own writes:
// after each kind of write the search must give exactly what a cache built
// afresh from the table gives, and the records it returns must carry the
// row's current values.

#include "support/TestEnvironment.h"

#include "ScriptFixtures.h"
#include "storage/ScriptModel.h"

#include <QRandomGenerator>

#include <functional>

using namespace scripttest;

using CacheEdit = std::function<void(ScriptModel &, const QList<int> &, int, int)>;
Q_DECLARE_METATYPE(CacheEdit)

namespace {

// What a result list shows of each hit, in rank order.
QStringList shown(const QList<Script> &hits)
{
    QStringList out;
    for (const Script &s : hits)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(s.id)
                   .arg(s.categoryId)
                   .arg(s.title, s.plainContent, s.matchKeywords, s.color, s.textColor, s.hotkey)
                   .arg(s.sortOrder)
               + QStringLiteral("|%1|%2|%3|%4").arg(s.cloudId).arg(s.cloudCategoryId).arg(s.teamId).arg(s.itemType);
    return out;
}

const QStringList kQueries = {QStringLiteral("退款"), QStringLiteral("发票"), QStringLiteral("vip"),
                              QStringLiteral("退款 发票"), QStringLiteral("新"), QStringLiteral("话术"),
                              QStringLiteral("退货流程")};

} // namespace

class TestScriptSearchCache : public QObject
{
    Q_OBJECT

private:
    // When another connection writes, against the model's own edit.
    enum OtherWhen { NoOther, BeforeEdit, AfterEdit, AfterRefresh };

    DatabaseManager *m_db = nullptr;
    int m_other = 0;
    int m_aiTemp = 0;
    QList<int> m_ids;

    void fillLibrary()
    {
        m_ids.clear();
        for (int i = 0; i < 12; ++i) {
            Row r;
            r.categoryId = i % 3 == 0 ? m_other : 1;
            r.title = QStringLiteral("话术%1 %2").arg(i).arg(i % 2 ? QStringLiteral("退款") : QStringLiteral("VIP"));
            r.plain = i % 4 == 0 ? QStringLiteral("发票 说明") : QStringLiteral("退款流程 第%1步").arg(i);
            r.keywords = i % 5 == 0 ? QStringLiteral("退货\n发票") : QString();
            r.sortOrder = i % 4;
            r.cloudId = 500 + i;
            m_ids << addRow(r);
        }
    }

    // Searches on the warm cache of `model` and on a cache built afresh.
    void compareWithRebuild(ScriptModel &model)
    {
        ScriptModel fresh(m_db);
        for (const QString &query : kQueries) {
            const QStringList got = shown(model.searchScripts(query));
            QCOMPARE(got, shown(fresh.searchScripts(query)));
            QCOMPARE(model.searchScriptIds(query).size(), got.size());
        }
    }

private slots:
    void init()
    {
        m_db = openFreshAccount(23);
        addCategory(QStringLiteral("普通"));   // id 1
        m_other = addCategory(QStringLiteral("其他"));
        m_aiTemp = addCategory(QStringLiteral("AI推荐 (临时)"));
        fillLibrary();
    }

    void editUpdatesTheCacheInPlace_data()
    {
        QTest::addColumn<CacheEdit>("edit");
        using Edit = CacheEdit;
        auto row = [](ScriptModel &m, int id) { return m.getScriptById(id); };

        QTest::newRow("title") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int) {
            Script s = row(m, ids.at(2));
            s.title = QStringLiteral("新标题 发票");
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("keywords and content") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int) {
            Script s = row(m, ids.at(3));
            s.matchKeywords = QStringLiteral("退货,新");
            s.plainContent = QStringLiteral("全新的内容");
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("sort order moves it first") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int) {
            Script s = row(m, ids.at(7));
            s.sortOrder = -3;
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("sort order moves it last") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int) {
            Script s = row(m, ids.at(1));
            s.sortOrder = 99;
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("moved to the AI temporary category") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int aiTemp) {
            Script s = row(m, ids.at(1));
            s.categoryId = aiTemp;
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("hotkey and colours") << Edit([row](ScriptModel &m, const QList<int> &ids, int, int) {
            Script s = row(m, ids.at(4));
            s.hotkey = QStringLiteral("Ctrl+1");
            s.color = QStringLiteral("#FF0000");
            s.textColor = QStringLiteral("#FFFFFF");
            QVERIFY(m.updateScriptLocalOnly(s));
        });
        QTest::newRow("added") << Edit([](ScriptModel &m, const QList<int> &, int other, int) {
            Script s;
            s.categoryId = other;
            s.title = QStringLiteral("新增 退款 发票");
            s.plainContent = QStringLiteral("新");
            s.sortOrder = 2;
            QVERIFY(m.addScriptLocalOnly(s, 9001));
        });
        QTest::newRow("added to the AI temporary category") << Edit([](ScriptModel &m, const QList<int> &, int, int aiTemp) {
            Script s;
            s.categoryId = aiTemp;
            s.title = QStringLiteral("新 临时 退款");
            QVERIFY(m.addScriptLocalOnly(s, 9002));
        });
        QTest::newRow("inserted at a taken position") << Edit([](ScriptModel &m, const QList<int> &, int, int) {
            QVERIFY(m.insertScriptAtPosition(1, QStringLiteral("插入 退款"), QStringLiteral("<p>新 发票</p>"),
                                             QString(), 1, 0));
        });
        QTest::newRow("deleted") << Edit([](ScriptModel &m, const QList<int> &ids, int, int) {
            QVERIFY(m.deleteScriptLocal(ids.at(5)));
        });
        QTest::newRow("category emptied") << Edit([](ScriptModel &m, const QList<int> &, int other, int) {
            QVERIFY(m.deleteScriptsByCategoryLocalOnly(other));
        });
        QTest::newRow("category renumbered") << Edit([](ScriptModel &m, const QList<int> &ids, int, int) {
            QVERIFY(m.batchUpdateScriptOrder(1, {ids.at(11), ids.at(2), ids.at(1)}));
        });
        QTest::newRow("sort order by cloud id") << Edit([](ScriptModel &m, const QList<int> &, int, int) {
            QVERIFY(m.updateScriptSortOrderByCloudId(508, -7, QString()));
        });
        QTest::newRow("title colours of a category") << Edit([](ScriptModel &m, const QList<int> &, int other, int) {
            QVERIFY(m.batchUpdateScriptTitleColors({other}, QStringLiteral("text_color"), QStringLiteral("#123456"),
                                                   false, -1));
        });
        QTest::newRow("several edits in a row") << Edit([row](ScriptModel &m, const QList<int> &ids, int other, int) {
            for (int round = 0; round < 3; ++round) {
                Script s = row(m, ids.at(round));
                s.title = QStringLiteral("第%1轮 退款").arg(round);
                s.categoryId = round % 2 ? other : 1;
                QVERIFY(m.updateScriptLocalOnly(s));
            }
            QVERIFY(m.deleteScriptLocal(ids.at(0)));
        });
    }

    void editUpdatesTheCacheInPlace()
    {
        QFETCH(CacheEdit, edit);
        ScriptModel model(m_db);
        compareWithRebuild(model);   // the cache is warm from here on
        edit(model, m_ids, m_other, m_aiTemp);
        compareWithRebuild(model);
    }

    // Writes that bypass the model (another connection, the sync worker)
    // show only as a raised category version: the cache refreshes those
    // categories, keeps the entries of rows that read back unchanged, and
    // must still answer exactly as a fresh cache, records included.
    void storeWritesBehindTheModel_data()
    {
        QTest::addColumn<QStringList>("statements");
        const QString id = QStringLiteral("(SELECT id FROM scripts ORDER BY id LIMIT 1 OFFSET %1)");
        auto row = [&id](int n) { return id.arg(n); };
        QTest::newRow("title edited") << QStringList{
            QStringLiteral("UPDATE scripts SET title = '改过 发票' WHERE id = %1").arg(row(4))};
        QTest::newRow("only the letter case of the title") << QStringList{
            QStringLiteral("UPDATE scripts SET title = upper(title) WHERE id = %1").arg(row(2))};
        QTest::newRow("keywords only") << QStringList{
            QStringLiteral("UPDATE scripts SET match_keywords = '退货流程' WHERE id = %1").arg(row(1))};
        QTest::newRow("hotkey and colour only") << QStringList{
            QStringLiteral("UPDATE scripts SET hotkey = 'Ctrl+9', text_color = '#ABCDEF' WHERE id = %1").arg(row(7))};
        QTest::newRow("cloud numbers only") << QStringList{
            QStringLiteral("UPDATE scripts SET cloud_id = 7001, cloud_category_id = 44, team_id = 3, item_type = 1 "
                           "WHERE id = %1").arg(row(5))};
        QTest::newRow("deleted") << QStringList{QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(row(3))};
        QTest::newRow("moved between categories") << QStringList{
            QStringLiteral("UPDATE scripts SET category_id = 2, sort_order = 0 WHERE id = %1").arg(row(1))};
        QTest::newRow("moved to the AI temporary category") << QStringList{
            QStringLiteral("UPDATE scripts SET category_id = 3 WHERE id = %1").arg(row(4))};
        QTest::newRow("added first, last and between equals") << QStringList{
            QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, sort_order) "
                           "VALUES (1, '新 退款 头', '发票', -100)"),
            QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, sort_order) "
                           "VALUES (2, '新 退款 尾', 'vip', 100)"),
            QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, sort_order) "
                           "VALUES (1, '话术5 退款', '发票', 1)")};
        QTest::newRow("edit, delete, move and add together") << QStringList{
            QStringLiteral("UPDATE scripts SET plain_content = '全新 发票' WHERE id = %1").arg(row(0)),
            QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(row(6)),
            QStringLiteral("UPDATE scripts SET category_id = 1, sort_order = 2 WHERE id = %1").arg(row(9)),
            QStringLiteral("INSERT INTO scripts (category_id, title, sort_order) VALUES (2, '新 VIP', 2)")};
        QTest::newRow("whole category renumbered") << QStringList{
            QStringLiteral("UPDATE scripts SET sort_order = 20 - sort_order WHERE category_id = 1")};
    }

    void storeWritesBehindTheModel()
    {
        QFETCH(QStringList, statements);
        QCOMPARE(m_other, 2);   // the statements name the categories by id
        QCOMPARE(m_aiTemp, 3);
        ScriptModel model(m_db);
        compareWithRebuild(model);
        // An edit through the model first, so that its own note and the
        // version change meet in one refresh.
        Script s = model.getScriptById(m_ids.at(8));
        s.title += QStringLiteral(" 新");
        QVERIFY(model.updateScriptLocalOnly(s));
        for (const QString &sql : std::as_const(statements))
            exec(sql);
        compareWithRebuild(model);
        // And again after a second round on the refreshed cache.
        for (const QString &sql : std::as_const(statements))
            exec(QString(sql).replace(QStringLiteral("新"), QStringLiteral("再")));
        compareWithRebuild(model);
    }

    // The model's own edit is read back alone, without its category; a
    // write by another connection to the same categories, before the edit,
    // after it or after the refresh it queued, must still be seen by the
    // next search, and so must a version raised without the model.
    void ownEditBesideOtherWriters_data()
    {
        QTest::addColumn<int>("moveTo");       // the edited row's category after the edit
        QTest::addColumn<QString>("other");     // run on a second connection
        QTest::addColumn<int>("when");
        QTest::addColumn<int>("otherHits");     // hits of "旁写" afterwards
        // The edited row is the ninth, in category 1; the third is in
        // category 1 too, the fourth in category 2.
        const QString third = QStringLiteral("(SELECT id FROM scripts ORDER BY id LIMIT 1 OFFSET 2)");
        const QString editThird = QStringLiteral("UPDATE scripts SET title = '旁写 发票' WHERE id = %1").arg(third);
        const QString addTo2 = QStringLiteral("INSERT INTO scripts (category_id, title, sort_order) "
                                              "VALUES (2, '旁写 退款', 1)");
        QTest::newRow("own edit alone") << 1 << QString() << int(NoOther) << 0;
        QTest::newRow("own edit moves the script to another category") << 2 << QString() << int(NoOther) << 0;
        QTest::newRow("same category, other connection before the edit")
            << 1 << editThird << int(BeforeEdit) << 1;
        QTest::newRow("same category, other connection after the edit")
            << 1 << editThird << int(AfterEdit) << 1;
        QTest::newRow("same category, other connection after the refresh")
            << 1 << editThird << int(AfterRefresh) << 1;
        QTest::newRow("other connection deletes in the same category before the edit")
            << 1 << QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(third) << int(BeforeEdit) << 0;
        QTest::newRow("move, other connection adds to the target category before it")
            << 2 << addTo2 << int(BeforeEdit) << 1;
        QTest::newRow("move, other connection edits the source category after it")
            << 2 << editThird << int(AfterEdit) << 1;
        // A version raised with no row written by anyone: the category is
        // read again and nothing changes.
        QTest::newRow("version raised by someone else before the edit")
            << 1 << QStringLiteral("UPDATE script_category_versions SET version = version + 1 WHERE category_id = 1")
            << int(BeforeEdit) << 0;
    }

    void ownEditBesideOtherWriters()
    {
        QFETCH(int, moveTo);
        QFETCH(QString, other);
        QFETCH(int, when);
        QFETCH(int, otherHits);
        QCOMPARE(m_other, 2);
        const int edited = m_ids.at(8);
        auto otherWrite = [&other] {
            const QString name = QStringLiteral("search_cache_other_writer");
            {
                QSqlDatabase second = QSqlDatabase::cloneDatabase(scripttest::db(), name);
                QVERIFY(second.open());
                QSqlQuery q(second);
                QVERIFY2(q.exec(other), qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase(name);
        };
        ScriptModel model(m_db);
        compareWithRebuild(model);
        if (when == BeforeEdit)
            otherWrite();
        Script s = model.getScriptById(edited);
        QCOMPARE(s.categoryId, 1);
        s.title = QStringLiteral("自己改的 发票");
        s.categoryId = moveTo;
        QVERIFY(model.updateScriptLocalOnly(s));
        if (when == AfterEdit)
            otherWrite();
        QCoreApplication::processEvents();   // the refresh the edit queued
        if (when == AfterRefresh)
            otherWrite();
        const QList<Script> own = model.searchScripts(QStringLiteral("自己改的"));
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.at(0).id, edited);
        QCOMPARE(own.at(0).categoryId, moveTo);
        QCOMPARE(model.searchScriptIds(QStringLiteral("旁写")).size(), otherHits);
        compareWithRebuild(model);
    }

    // The cache reads the touched rows when it next searches, so a write
    // whose surrounding transaction was rolled back leaves no trace.
    void rolledBackWriteIsNotSeen()
    {
        ScriptModel model(m_db);
        compareWithRebuild(model);
        QVERIFY(m_db->beginTransaction());
        Script s = model.getScriptById(m_ids.at(6));
        s.title = QStringLiteral("回滚的标题 发票");
        QVERIFY(model.updateScriptLocalOnly(s));
        QVERIFY(m_db->rollbackTransaction());
        QVERIFY(model.searchScripts(QStringLiteral("回滚的标题")).isEmpty());
        compareWithRebuild(model);
    }

    // A write queues the cache's refresh for the next turn of the event
    // loop. A refresh that ran inside a transaction saw its rows; once the
    // transaction is rolled back the next search must not show them, and
    // writes after the refresh ran are still seen.
    void refreshBetweenWritesAndSearches()
    {
        ScriptModel model(m_db);
        compareWithRebuild(model);
        QVERIFY(m_db->beginTransaction());
        Script s = model.getScriptById(m_ids.at(6));
        s.title = QStringLiteral("回滚的标题 发票");
        QVERIFY(model.updateScriptLocalOnly(s));
        QCoreApplication::processEvents();
        QVERIFY(m_db->rollbackTransaction());
        QVERIFY(model.searchScripts(QStringLiteral("回滚的标题")).isEmpty());
        compareWithRebuild(model);

        s = model.getScriptById(m_ids.at(2));
        s.title = QStringLiteral("第一次 退款");
        QVERIFY(model.updateScriptLocalOnly(s));
        QCoreApplication::processEvents();
        QVERIFY(model.deleteScriptLocal(m_ids.at(3)));
        s.title = QStringLiteral("第二次 发票");
        s.categoryId = m_other;
        QVERIFY(model.updateScriptLocalOnly(s));
        exec(QStringLiteral("UPDATE scripts SET plain_content = '旁路 vip' WHERE id = %1").arg(m_ids.at(4)));
        QCoreApplication::processEvents();
        compareWithRebuild(model);
    }

    // The cache's statements are kept with the connection they were made
    // on: once the account's store is opened again, writes behind the model
    // and the model's own edits still reach the warm cache.
    void writesAfterTheStoreReopened()
    {
        ScriptModel model(m_db);
        compareWithRebuild(model);
        QVERIFY(m_db->initialize(23));
        exec(QStringLiteral("UPDATE scripts SET title = '重开 退款' WHERE id = %1").arg(m_ids.at(2)));
        compareWithRebuild(model);
        Script s = model.getScriptById(m_ids.at(3));
        s.title = QStringLiteral("重开后 发票");
        QVERIFY(model.updateScriptLocalOnly(s));
        compareWithRebuild(model);
    }

    // Many edits leave dead space behind; the cache compacts itself (the
    // texts are long enough for it) and still answers as a fresh one, every
    // field of every hit included.
    void manyEditsStayEquivalent()
    {
        ScriptModel model(m_db);
        compareWithRebuild(model);
        for (int round = 0; round < 60; ++round) {
            Script s = model.getScriptById(m_ids.at(round % m_ids.size()));
            s.plainContent = QString(400 + 60 * round, QChar(0x4E00 + round)) + QStringLiteral(" 退款 第%1次").arg(round);
            s.sortOrder = round % 3;
            s.color = round % 2 ? QStringLiteral("#FF%1").arg(round, 4, 10, QLatin1Char('0')) : QString();
            s.textColor = round % 3 ? QStringLiteral("#00%1").arg(round, 4, 10, QLatin1Char('0')) : QString();
            s.hotkey = round % 4 ? QStringLiteral("Ctrl+%1").arg(round % 10) : QString();
            s.matchKeywords = round % 5 ? QStringLiteral("退货\n标签%1").arg(round) : QString();
            QVERIFY(model.updateScriptLocalOnly(s));
            QVERIFY(!model.searchScriptIds(QStringLiteral("退款")).isEmpty());
        }
        compareWithRebuild(model);
    }

    // Writes of every kind in a random sequence, searched after one write or
    // after two: the hits come in the order a cache built afresh gives, the
    // tag matches of the rows written included.
    void randomWritesKeepTheFreshOrder()
    {
        QList<int> ids = m_ids;
        for (int i = 0; i < 150; ++i) {
            Row r;
            r.categoryId = i % 3 == 0 ? m_other : 1;
            r.title = QStringLiteral("话术%1 %2").arg(i % 37).arg(i % 4 ? QStringLiteral("退款") : QString());
            r.plain = i % 5 ? QStringLiteral("退款 第%1步").arg(i) : QStringLiteral("发票");
            r.sortOrder = i % 7;
            r.keywords = i % 2 ? QStringLiteral("运费\n发票%1").arg(i % 9) : QString();
            ids << addRow(r);
        }
        ScriptModel model(m_db);
        QRandomGenerator rng(17);
        for (int step = 0; step < 160; ++step) {
            const int id = ids.at(int(rng.bounded(qsizetype(ids.size()))));
            Script s = model.getScriptById(id);
            switch (rng.bounded(4)) {
            case 0:
                s.sortOrder = int(rng.bounded(10)) - 2;
                QVERIFY(model.updateScriptLocalOnly(s));
                break;
            case 1:
                s.title = QStringLiteral("话术%1 退款").arg(rng.bounded(50));
                s.matchKeywords = QStringLiteral("发票%1\n运费\n退货%2").arg(rng.bounded(9)).arg(step);
                QVERIFY(model.updateScriptLocalOnly(s));
                break;
            case 2:
                if (ids.size() > 20) {
                    QVERIFY(model.deleteScriptLocal(id));
                    ids.removeOne(id);
                }
                break;
            default:
                s = Script();
                s.categoryId = 1;
                s.title = QStringLiteral("话术%1 新增 退款").arg(rng.bounded(50));
                s.sortOrder = int(rng.bounded(8));
                s.matchKeywords = QStringLiteral("运费%1\n发票").arg(step);
                QVERIFY(model.addScriptLocalOnly(s, 30000 + step));
                break;
            }
            if (rng.bounded(3) == 0)
                continue;
            ScriptModel fresh(m_db);
            for (const QString &query : {QStringLiteral("退款"), QStringLiteral("话术 发票"), QStringLiteral("话术"),
                                         QStringLiteral("运费发票3"), QStringLiteral("退货1")})
                QCOMPARE(model.searchScriptIds(query), fresh.searchScriptIds(query));
        }
    }

    void fullRowsOfHitsInTheirOrder()
    {
        ScriptModel model(m_db);
        const QList<int> ids = model.searchScriptIds(QStringLiteral("退款"));
        QVERIFY(ids.size() > 2);
        const QList<int> wanted = {ids.at(2), ids.at(0), 999999, ids.at(1)};
        const QList<Script> rows = model.getScriptsByIds(wanted);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).id, ids.at(2));
        QCOMPARE(rows.at(1).id, ids.at(0));
        QCOMPARE(rows.at(2).id, ids.at(1));
        QVERIFY(rows.at(0).createdAt.isValid());
    }
};

TIVRA_TEST_MAIN_CORE(TestScriptSearchCache)
#include "tst_scriptsearchcache.moc"
