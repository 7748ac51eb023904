// Sort orders from cloud replies, renumbering, bookmark-section moves and
// bulk title colours.

#include "support/TestEnvironment.h"

#include "ScriptFixtures.h"
#include "storage/ScriptModel.h"

#include <QJsonObject>

using namespace scripttest;

namespace {

const QString kOld = QStringLiteral("2000-01-01 00:00:00");

QJsonObject entry(int cloudId, const QVariant &sortOrder, const QString &key = QStringLiteral("sort_order"),
                  const QString &updatedAt = QString())
{
    QJsonObject o{{QStringLiteral("cloud_id"), cloudId}};
    if (sortOrder.isValid())
        o.insert(key, sortOrder.toInt());
    if (!updatedAt.isEmpty())
        o.insert(QStringLiteral("updated_at"), updatedAt);
    return o;
}

int sortOf(int cloudId)
{
    return value(QStringLiteral("SELECT sort_order FROM scripts WHERE cloud_id = %1").arg(cloudId)).toInt();
}

QString updatedOf(int cloudId)
{
    return value(QStringLiteral("SELECT updated_at FROM scripts WHERE cloud_id = %1").arg(cloudId)).toString();
}

} // namespace

class TestScriptOrdering : public QObject
{
    Q_OBJECT

private:
    DatabaseManager *m_db = nullptr;

    // Scripts with cloud ids base+1.. in category, at the given sort orders,
    // all with an old updated_at so rewrites are visible.
    QList<int> rows(int category, int cloudBase, const QList<int> &sortOrders, int cloudCategoryId = 0)
    {
        QList<int> ids;
        for (int i = 0; i < sortOrders.size(); ++i) {
            Row r;
            r.categoryId = category;
            r.sortOrder = sortOrders.at(i);
            r.cloudId = cloudBase ? cloudBase + i + 1 : 0;
            ids << addRow(r);
        }
        exec(QStringLiteral("UPDATE scripts SET updated_at = '%1'").arg(kOld));
        if (cloudCategoryId)
            exec(QStringLiteral("UPDATE scripts SET cloud_category_id = %1 WHERE category_id = %2").arg(cloudCategoryId).arg(category));
        return ids;
    }

private slots:
    void init()
    {
        m_db = openFreshAccount(41);
        addCategory(QStringLiteral("源"), 501);    // 1
        addCategory(QStringLiteral("目标"), 502);  // 2
    }

    void affectedSortOrdersPartialSuccess()
    {
        ScriptModel model(m_db);
        rows(1, 100, {5, 5, 5, 5});
        model.updateAffectedScriptsSortOrder({});  // nothing at all

        QJsonArray affected;
        affected.append(entry(101, 0));                                               // 0 is valid
        affected.append(entry(102, -1));                                              // skipped
        QJsonObject both = entry(103, 7);
        both.insert(QStringLiteral("new_sort_order"), 9);
        affected.append(both);                                                        // "sort_order" wins
        affected.append(entry(104, 3, QStringLiteral("new_sort_order"), QStringLiteral("2026-02-03 04:05:06")));
        affected.append(entry(999, 1));                                               // no such row
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("无效数据，跳过")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("未找到记录 cloud_id: 999")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("部分同步成功! 成功: 3 失败: 2")));
        model.updateAffectedScriptsSortOrder(affected);

        QCOMPARE(sortOf(101), 0);
        QCOMPARE(sortOf(102), 5);
        QCOMPARE(sortOf(103), 7);
        QCOMPARE(sortOf(104), 3);
        QCOMPARE(updatedOf(104), QStringLiteral("2026-02-03 04:05:06"));
        QVERIFY(updatedOf(101) != kOld);  // current time when the entry has none
        QCOMPARE(updatedOf(102), kOld);
    }

    void sortOrderByCloudId()
    {
        ScriptModel model(m_db);
        rows(1, 200, {1});
        QVERIFY(model.updateScriptSortOrderByCloudId(201, 4, QString()));
        QCOMPARE(sortOf(201), 4);
        QCOMPARE(updatedOf(201), kOld);
        QVERIFY(model.updateScriptSortOrderByCloudId(201, 6, QStringLiteral("2026-05-05 05:05:05")));
        QCOMPARE(updatedOf(201), QStringLiteral("2026-05-05 05:05:05"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!model.updateScriptSortOrderByCloudId(299, 1, QString()));
    }

    void batchOrder()
    {
        ScriptModel model(m_db);
        const QList<int> ids = rows(1, 0, {4, 4, 4, 4, 4, 4, 4, 4, 4});
        QVERIFY(model.batchUpdateScriptOrder(1, {ids[8], ids[3], ids[6]}));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE id IN (%1, %2, %3) ORDER BY sort_order")
                          .arg(ids[8]).arg(ids[3]).arg(ids[6])),
                 (QList<int>{1, 2, 3}));
        QCOMPARE(value(QStringLiteral("SELECT sort_order FROM scripts WHERE id = %1").arg(ids[8])).toInt(), 1);
        QCOMPARE(value(QStringLiteral("SELECT sort_order FROM scripts WHERE id = %1").arg(ids[6])).toInt(), 3);
        QVERIFY(model.batchUpdateScriptOrder(1, {}));
        QVERIFY(model.batchUpdateScriptOrder(1, {9999}));  // unknown id passes over

        // Inside someone else's transaction nothing is written.
        QVERIFY(m_db->beginTransaction());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("开始事务失败")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("事务开始失败，跳过操作")));
        QVERIFY(!model.batchUpdateScriptOrder(1, {ids[0]}));
        QVERIFY(m_db->rollbackTransaction());
    }

    void normalize_data()
    {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QList<bool>>("rewritten");
        QTest::newRow("duplicates pushed up") << QList<int>{1, 1, 2} << QList<int>{1, 2, 3} << QList<bool>{false, true, true};
        QTest::newRow("gaps kept") << QList<int>{0, 5, 5} << QList<int>{0, 5, 6} << QList<bool>{false, false, true};
        QTest::newRow("negatives kept") << QList<int>{-2, -2, 7} << QList<int>{-2, -1, 7} << QList<bool>{false, true, false};
        QTest::newRow("single row") << QList<int>{3} << QList<int>{3} << QList<bool>{false};
    }

    void normalize()
    {
        QFETCH(QList<int>, stored);
        QFETCH(QList<int>, expected);
        QFETCH(QList<bool>, rewritten);
        const QList<int> ids = rows(1, 0, stored);
        QVERIFY(ScriptModel::normalizeCategorySortOrders(m_db, 1));
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(value(QStringLiteral("SELECT sort_order FROM scripts WHERE id = %1").arg(ids[i])).toInt(), expected[i]);
            const bool changed = value(QStringLiteral("SELECT updated_at FROM scripts WHERE id = %1").arg(ids[i])).toString() != kOld;
            QCOMPARE(changed, rewritten[i]);
        }
        QVERIFY(ScriptModel::normalizeCategorySortOrders(nullptr, 1));
        QVERIFY(ScriptModel::normalizeCategorySortOrders(m_db, 0));
    }

    void bookmarkMoveAppliesEverything()
    {
        ScriptModel model(m_db);
        rows(1, 300, {1, 2, 3, 3}, 501);   // 301..304 in the source
        rows(2, 400, {1, 2}, 502);         // 401, 402 in the target
        exec(QStringLiteral("UPDATE scripts SET updated_at = '%1'").arg(kOld));

        // Bookmark 302 and its script 303 move to the target at 1 and 2;
        // the target's rows move down; the source's 304 moves up.
        Script bookmark;
        bookmark.cloudId = 302; bookmark.categoryId = 2; bookmark.cloudCategoryId = 502; bookmark.sortOrder = 1;
        Script follower = bookmark;
        follower.cloudId = 303; follower.sortOrder = 2;
        QJsonArray source{entry(304, 2, QStringLiteral("sort_order"), QStringLiteral("2030-01-01 00:00:00"))};
        QJsonArray target{entry(401, 3), entry(402, 4, QStringLiteral("new_sort_order"))};
        QVERIFY(model.applyBookmarkSectionMoveLocal({bookmark, follower}, source, target, 1, 2));

        QCOMPARE(ints(QStringLiteral("SELECT cloud_id FROM scripts WHERE category_id = 2 ORDER BY sort_order")),
                 (QList<int>{302, 303, 401, 402}));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE category_id = 1 ORDER BY sort_order")),
                 (QList<int>{1, 2}));
        QVERIFY(updatedOf(304) != QStringLiteral("2030-01-01 00:00:00"));  // affected rows: current time
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts WHERE cloud_id = 303")).toInt(), 502);
    }

    void bookmarkMoveIsAllOrNothing_data()
    {
        QTest::addColumn<int>("brokenField");
        QTest::addColumn<QString>("message");
        QTest::newRow("moved without cloud category") << 0 << QStringLiteral("无效 moved 数据");
        QTest::newRow("moved row missing") << 1 << QStringLiteral("moved 未找到");
        QTest::newRow("affected invalid") << 2 << QStringLiteral("无效 affected 数据");
        QTest::newRow("affected row missing") << 3 << QStringLiteral("affected 未找到");
    }

    void bookmarkMoveIsAllOrNothing()
    {
        QFETCH(int, brokenField);
        QFETCH(QString, message);
        ScriptModel model(m_db);
        rows(1, 300, {1, 2, 3}, 501);
        rows(2, 400, {1}, 502);
        Script moved;
        moved.cloudId = 302; moved.categoryId = 2; moved.cloudCategoryId = 502; moved.sortOrder = 1;
        QJsonArray target{entry(401, 2)};
        if (brokenField == 0)
            moved.cloudCategoryId = 0;
        else if (brokenField == 1)
            moved.cloudId = 777;
        else if (brokenField == 2)
            target.append(entry(0, 3));
        else
            target.append(entry(778, 3));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
        QVERIFY(!model.applyBookmarkSectionMoveLocal({moved}, {}, target, 1, 2));
        QCOMPARE(ints(QStringLiteral("SELECT cloud_id FROM scripts WHERE category_id = 1 ORDER BY sort_order")),
                 (QList<int>{301, 302, 303}));
        QCOMPARE(sortOf(401), 1);
        QCOMPARE(updatedOf(302), kOld);
        // The connection is out of the transaction: an ordinary write works.
        QVERIFY(m_db->beginTransaction());
        QVERIFY(m_db->rollbackTransaction());
    }

    void bookmarkMoveWithinOneCategory()
    {
        ScriptModel model(m_db);
        rows(1, 300, {1, 2, 3}, 501);
        // Already in place: the move names values the row holds.
        Script same;
        same.cloudId = 301; same.categoryId = 1; same.cloudCategoryId = 501; same.sortOrder = 1;
        exec(QStringLiteral("CREATE TRIGGER no_op BEFORE UPDATE ON scripts WHEN NEW.cloud_id = 301 "
                            "BEGIN SELECT RAISE(IGNORE); END"));
        // Duplicates from the reply are repaired by the normalisation.
        QJsonArray affected{entry(303, 2)};
        QVERIFY(model.applyBookmarkSectionMoveLocal({same}, affected, {}, 1, 1));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE category_id = 1 ORDER BY id")),
                 (QList<int>{1, 2, 3}));
        QCOMPARE(ints(QStringLiteral("SELECT cloud_id FROM scripts WHERE category_id = 1 ORDER BY sort_order, id")),
                 (QList<int>{301, 302, 303}));

        // A source id of 0 is not normalised.
        exec(QStringLiteral("UPDATE scripts SET sort_order = 1"));
        QVERIFY(model.applyBookmarkSectionMoveLocal({}, {}, {}, 0, 0));
        QCOMPARE(ints(QStringLiteral("SELECT DISTINCT sort_order FROM scripts")), QList<int>{1});
    }

    void colorsFromCloud()
    {
        ScriptModel model(m_db);
        rows(1, 600, {1, 2});
        exec(QStringLiteral("UPDATE scripts SET color = '#111111', text_color = '#222222'"));
        QVERIFY(model.applyBatchScriptTitleColorsFromCloud({}));

        QJsonArray colors;
        colors.append(QJsonObject{{QStringLiteral("cloud_id"), 601}, {QStringLiteral("color"), QStringLiteral("#FF0000")},
                                  {QStringLiteral("updated_at"), QStringLiteral("2026-06-06 06:06:06")}});
        colors.append(QJsonObject{{QStringLiteral("cloud_id"), 0}, {QStringLiteral("color"), QStringLiteral("#000000")}});
        colors.append(QJsonObject{{QStringLiteral("cloud_id"), 602}, {QStringLiteral("color"), QStringLiteral("#00FF00")},
                                  {QStringLiteral("text_color"), QStringLiteral("#0000FF")}});
        QVERIFY(!model.applyBatchScriptTitleColorsFromCloud(colors));  // one entry failed ...
        // ... while the others were committed.
        QCOMPARE(value(QStringLiteral("SELECT color FROM scripts WHERE cloud_id = 601")).toString(), QStringLiteral("#FF0000"));
        QCOMPARE(value(QStringLiteral("SELECT text_color FROM scripts WHERE cloud_id = 601")).toString(), QString(""));
        QCOMPARE(updatedOf(601), QStringLiteral("2026-06-06 06:06:06"));
        QCOMPARE(value(QStringLiteral("SELECT text_color FROM scripts WHERE cloud_id = 602")).toString(), QStringLiteral("#0000FF"));
        QVERIFY(updatedOf(602) != kOld);
    }

    void bulkTitleColors()
    {
        ScriptModel model(m_db);
        Row r;
        r.color = QStringLiteral("#AAAAAA");
        r.categoryId = 1; const int plain = addRow(r);
        r.itemType = 1; const int bookmark = addRow(r);
        r.itemType = 0; r.color = QString(); const int noColour = addRow(r);
        r.categoryId = 2; r.cloudId = 9; const int synced = addRow(r);
        r.cloudId = 0; const int unsynced = addRow(r);
        auto colour = [](int id) { return value(QStringLiteral("SELECT color FROM scripts WHERE id = %1").arg(id)).toString(); };
        auto textColour = [](int id) { return value(QStringLiteral("SELECT text_color FROM scripts WHERE id = %1").arg(id)).toString(); };

        QVERIFY(model.batchUpdateScriptTitleColors({}, QStringLiteral("color"), QStringLiteral("#1"), false, -1));
        QCOMPARE(colour(plain), QStringLiteral("#AAAAAA"));

        QVERIFY(model.batchUpdateScriptTitleColors({1}, QStringLiteral("color"), QStringLiteral("#B"), true, -1));
        QCOMPARE(colour(plain), QStringLiteral("#AAAAAA"));
        QCOMPARE(colour(noColour), QStringLiteral("#B"));

        QVERIFY(model.batchUpdateScriptTitleColors({1}, QStringLiteral("background"), QStringLiteral("#C"), false, 1));
        QCOMPARE(colour(bookmark), QStringLiteral("#C"));
        QCOMPARE(colour(plain), QStringLiteral("#AAAAAA"));

        // Only the two fixed columns can be named, whatever the caller sends.
        QVERIFY(model.batchUpdateScriptTitleColors({1, 2}, QStringLiteral("title = 'x', color"), QStringLiteral("#D"), false, -1));
        QCOMPARE(colour(synced), QStringLiteral("#D"));
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE title = 'x'")).toInt(), 0);

        QVERIFY(model.batchUpdateScriptTitleColors({2}, QStringLiteral("text_color"), QStringLiteral("#E"), false, -1));
        QCOMPARE(textColour(synced), QStringLiteral("#E"));
        QCOMPARE(textColour(plain), QString(""));

        QVERIFY(model.batchUpdateScriptTitleColorsForUnsyncedScripts({2}, QStringLiteral("color"), QStringLiteral("#F"), false, -1));
        QCOMPARE(colour(unsynced), QStringLiteral("#F"));
        QCOMPARE(colour(synced), QStringLiteral("#D"));

        QVERIFY(model.batchUpdateScriptTitleColors({77}, QStringLiteral("color"), QStringLiteral("#0"), false, -1));
    }

    void reorderForInsertion()
    {
        ScriptModel model(m_db);
        const QList<int> ids = rows(1, 0, {1, 2, 3});
        QVERIFY(model.reorderScriptsForInsertion(1, 2));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts ORDER BY id")), (QList<int>{1, 3, 4}));
        Q_UNUSED(ids);
    }
};

TIVRA_TEST_MAIN_CORE(TestScriptOrdering)
#include "tst_scriptordering.moc"
