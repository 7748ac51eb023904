// Keyword search over the script cache: terms, tags, ranking, exclusions and
// when the cache is rebuilt.

#include "support/TestEnvironment.h"

#include "ScriptFixtures.h"
#include "storage/ScriptModel.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace scripttest;

namespace {

Script make(int id, const QString &title, const QString &plain = QString(), const QString &tags = QString(),
            int sortOrder = 1, int categoryId = 1)
{
    Script s;
    s.id = id;
    s.title = title;
    s.plainContent = plain;
    s.matchKeywords = tags;
    s.sortOrder = sortOrder;
    s.categoryId = categoryId;
    return s;
}

// Up to maxPieces of the pieces, chosen at random.
QString randomText(QRandomGenerator &rng, const QStringList &pieces, int maxPieces)
{
    QString t;
    const int n = int(rng.bounded(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        t += pieces.at(int(rng.bounded(pieces.size())));
    return t;
}

} // namespace

class TestScriptSearch : public QObject
{
    Q_OBJECT

private:
    DatabaseManager *m_db = nullptr;

private slots:
    void init()
    {
        m_db = openFreshAccount(21);
        addCategory(QStringLiteral("普通"));  // id 1
    }

    // The records of a list filled from ids are those of the record search,
    // in the order asked for; ids the search does not hold are left out,
    // and rows written since are given as the next search read them.
    void recordsOfIdsAreThoseOfTheRecordSearch()
    {
        ScriptModel model(m_db);
        QList<int> ids;
        for (int i = 0; i < 40; ++i) {
            Row r;
            r.title = QStringLiteral("退款%1").arg(i);
            r.plain = QStringLiteral("内容 退款 %1").arg(i);
            r.color = i % 2 ? QStringLiteral("#00FF00") : QString();
            r.hotkey = i % 5 ? QString() : QStringLiteral("F%1").arg(i % 12 + 1);
            r.sortOrder = 40 - i;
            ids << addRow(r);
        }
        // One id far above the others (a row written with its own id).
        exec(QStringLiteral("INSERT INTO scripts (id, category_id, title, plain_content) VALUES (900000000, 1, '退款大号', '')"));
        const QList<Script> records = model.searchScripts(QStringLiteral("退款"));
        QCOMPARE(records.size(), 41);
        QList<int> ranked = model.searchScriptIds(QStringLiteral("退款"));
        QCOMPARE(ranked.size(), 41);
        QVERIFY(ranked.contains(900000000));
        const auto same = [](const Script &a, const Script &b) {
            return a.id == b.id && a.title == b.title && a.plainContent == b.plainContent && a.color == b.color
                && a.textColor == b.textColor && a.hotkey == b.hotkey && a.matchKeywords == b.matchKeywords
                && a.sortOrder == b.sortOrder && a.categoryId == b.categoryId && a.itemType == b.itemType;
        };
        const QList<Script> fetched = model.searchRecords(ranked);
        QCOMPARE(fetched.size(), records.size());
        for (int i = 0; i < records.size(); ++i)
            QVERIFY2(same(fetched.at(i), records.at(i)), qPrintable(QString::number(i)));
        // Any order, unknown ids left out.
        const QList<Script> some = model.searchRecords({ranked.at(7), 424242, ranked.at(2), 900000000});
        QCOMPARE(some.size(), 3);
        QCOMPARE(some.at(0).id, ranked.at(7));
        QCOMPARE(some.at(2).title, QStringLiteral("退款大号"));
        // An edit and a delete: the next search reads them, and so do the
        // records.
        Script edited = model.getScriptById(ids.at(3));
        edited.title = QStringLiteral("退款 改过");
        QVERIFY(model.updateScriptLocalOnly(edited));
        exec(QStringLiteral("DELETE FROM scripts WHERE id = %1").arg(ids.at(4)));
        ranked = model.searchScriptIds(QStringLiteral("退款"));
        QVERIFY(!ranked.contains(ids.at(4)));
        QCOMPARE(model.searchRecords({ids.at(3)}).value(0).title, QStringLiteral("退款 改过"));
        QVERIFY(model.searchRecords({ids.at(4)}).isEmpty());
        QCOMPARE(model.searchRecords(ranked).size(), 40);
    }

    void blankQueryReturnsNothingWithoutLoading()
    {
        ScriptModel model(m_db);
        addRow({});
        QVERIFY(model.searchScripts(QString()).isEmpty());
        QVERIFY(model.searchScripts(QStringLiteral(" \t ")).isEmpty());
        // The cache stayed invalid: a row added now is found by the next search.
        Row r;
        r.title = QStringLiteral("later");
        addRow(r);
        QCOMPARE(model.searchScripts(QStringLiteral("later")).size(), 1);
    }

    void matching_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("hits");

        const QList<Script> refund = {make(1, QStringLiteral("退款流程"), QStringLiteral("请开具发票")),
                                      make(2, QStringLiteral("退款"), QStringLiteral("无"))};
        QTest::newRow("every term must match somewhere") << refund << QStringLiteral("退款 发票") << QList<int>{1};
        QTest::newRow("tab and newline split terms") << refund << QStringLiteral("退款\t\n发票") << QList<int>{1};
        QTest::newRow("ideographic space stays in the term")
            << QList<Script>{make(1, QStringLiteral("退款　发票")), make(2, QStringLiteral("退款 发票"))}
            << QStringLiteral("退款　发票") << QList<int>{1};
        QTest::newRow("letter case ignored") << QList<Script>{make(1, QStringLiteral("VIP 客户"))}
                                            << QStringLiteral("vip") << QList<int>{1};
        QTest::newRow("term contains a tag") << QList<Script>{make(1, QStringLiteral("x"), {}, QStringLiteral("退货"))}
                                            << QStringLiteral("退货流程") << QList<int>{1};
        QTest::newRow("one-character tag is not contained")
            << QList<Script>{make(1, QStringLiteral("x"), {}, QStringLiteral("退"))} << QStringLiteral("退货流程")
            << QList<int>{};
        QTest::newRow("tag contains the term") << QList<Script>{make(1, QStringLiteral("x"), {}, QStringLiteral("退货"))}
                                              << QStringLiteral("退") << QList<int>{1};
        QTest::newRow("tags matched without case")
            << QList<Script>{make(1, QStringLiteral("x"), {}, QStringLiteral("Refund\nVIP"))} << QStringLiteral("vip")
            << QList<int>{1};
        QTest::newRow("content items are not searched")
            << QList<Script>{[] {
                   Script s = make(1, QStringLiteral("x"));
                   s.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"隐藏文字\"}]");
                   return s;
               }()}
            << QStringLiteral("隐藏") << QList<int>{};
        QTest::newRow("a term holding U+0000")
            << QList<Script>{make(1, QStringLiteral("a") + QChar(0) + QStringLiteral("B")), make(2, QStringLiteral("a")),
                             make(3, QStringLiteral("x"), QStringLiteral("b"))}
            << QStringLiteral("A") + QChar(0) + QStringLiteral("b") << QList<int>{1};
        QTest::newRow("a scanned term and a term holding U+0000")
            << QList<Script>{make(1, QStringLiteral("退款"), QStringLiteral("a") + QChar(0) + QStringLiteral("B")),
                             make(2, QStringLiteral("退款")), make(3, QStringLiteral("a") + QChar(0) + QStringLiteral("b"))}
            << QStringLiteral("A") + QChar(0) + QStringLiteral("b 退款") << QList<int>{1};
        QTest::newRow("a term holding U+0000 in a tag, after the other fields")
            << QList<Script>{[] {
                   Script s = make(1, QStringLiteral("x"), {}, QStringLiteral("退货\nA") + QChar(0) + QStringLiteral("b"));
                   s.color = QStringLiteral("#FFCDD2");
                   s.textColor = QStringLiteral("#000000");
                   s.hotkey = QStringLiteral("Ctrl+1");
                   return s;
               }(),
                             make(2, QStringLiteral("x"), {}, QStringLiteral("退货"))}
            << QStringLiteral("a") + QChar(0) + QStringLiteral("B") << QList<int>{1};
        QTest::newRow("match does not run across fields")
            << QList<Script>{make(1, QStringLiteral("退"), QStringLiteral("款"), QStringLiteral("款项"))}
            << QStringLiteral("退款") << QList<int>{};
        QTest::newRow("bookmark rows stay searchable") << QList<Script>{[] {
            Script s = make(1, QStringLiteral("书签 退款"));
            s.itemType = 1;
            return s;
        }()} << QStringLiteral("退款") << QList<int>{1};
    }

    void matching()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QString, query);
        QFETCH(QList<int>, hits);
        ScriptModel model(m_db);
        model.rebuildScriptCache(scripts);
        QCOMPARE(idsOf(model.searchScripts(query)), hits);
    }

    void ranking()
    {
        ScriptModel model(m_db);
        model.rebuildScriptCache({
            make(1, QStringLiteral("a"), QStringLiteral("含发票"), {}, 0),      // content only
            make(2, QStringLiteral("发票说明"), {}, {}, 9),                    // title
            make(3, QStringLiteral("b"), {}, QStringLiteral("运费\n发票"), 50),  // tag
            make(4, QStringLiteral("发票 B"), {}, {}, 9),                      // title, same order as 2
            make(5, QStringLiteral("发票 b"), {}, {}, 9),                      // equal title ignoring case
            make(6, QStringLiteral("c"), {}, QStringLiteral("发票"), 1),       // tag, smaller order
        });
        // Tag beats title beats content whatever the sort orders; then sort
        // order, then title without case, then id.
        QCOMPARE(idsOf(model.searchScripts(QStringLiteral("发票"))), (QList<int>{6, 3, 4, 5, 2, 1}));

        // The strongest kind of match of any term decides the rank.
        model.rebuildScriptCache({make(1, QStringLiteral("退款"), {}, QStringLiteral("运费")),
                                  make(2, QStringLiteral("退款 运费"), {}, {}, 0)});
        QCOMPARE(idsOf(model.searchScripts(QStringLiteral("退款 运费"))), (QList<int>{1, 2}));
    }

    void aiTemporaryCategoriesExcluded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("full-width") << QStringLiteral("AI推荐（临时）") << true;
        QTest::newRow("ascii with blanks") << QStringLiteral("  AI推荐 ( 临时 ) ") << true;
        QTest::newRow("mixed parentheses") << QStringLiteral("AI推荐(临时）") << true;
        QTest::newRow("digit after") << QStringLiteral("AI推荐 (临时)2") << false;
        QTest::newRow("small letters") << QStringLiteral("ai推荐 (临时)") << false;
        QTest::newRow("ideographic blank inside") << QStringLiteral("AI推荐　(临时)") << false;
    }

    void aiTemporaryCategoriesExcluded()
    {
        QFETCH(QString, name);
        QFETCH(bool, excluded);
        const int category = addCategory(name);
        Row r;
        r.categoryId = category;
        r.title = QStringLiteral("AI 回复");
        addRow(r);
        r.categoryId = 1;
        const int normal = addRow(r);
        ScriptModel model(m_db);
        const QList<int> hits = idsOf(model.searchScripts(QStringLiteral("回复")));
        QCOMPARE(hits.size(), excluded ? 1 : 2);
        QVERIFY(hits.contains(normal));
    }

    void temporaryScriptsNeverCached()
    {
        ScriptModel model(m_db);
        Script temp = make(-10001, QStringLiteral("AI 建议"));
        temp.isTemporary = true;
        model.rebuildScriptCache({temp, make(1, QStringLiteral("建议"))});
        QCOMPARE(idsOf(model.searchScripts(QStringLiteral("建议"))), QList<int>{1});
    }

    void cacheLifecycle()
    {
        ScriptModel model(m_db);
        Row r;
        r.title = QStringLiteral("发票");
        const int id = addRow(r);

        // A handed-in list replaces the cache: the table is not read while it
        // is valid, also when the list was empty.
        model.rebuildScriptCache({});
        QVERIFY(model.searchScripts(QStringLiteral("发票")).isEmpty());

        // Every write invalidates: the next search reads the table again.
        Script s = model.getScriptById(id);
        s.title = QStringLiteral("发票 已更新");
        QVERIFY(model.updateScriptLocalOnly(s));
        QCOMPARE(model.searchScripts(QStringLiteral("已更新")).size(), 1);

        // A change made behind the model's back (another model, another
        // connection) is seen as well: the store raised the category's
        // version, and the next search reads that category again.
        exec(QStringLiteral("UPDATE scripts SET title = '改名'"));
        QVERIFY(model.searchScripts(QStringLiteral("已更新")).isEmpty());
        QCOMPARE(model.searchScripts(QStringLiteral("改名")).size(), 1);
        model.clearScriptCache();
        QCOMPARE(model.searchScripts(QStringLiteral("改名")).size(), 1);

        QVERIFY(model.deleteScriptLocal(id));
        QVERIFY(model.searchScripts(QStringLiteral("改名")).isEmpty());
    }

    // The search works on a folded index; it must give exactly what the
    // rules give when applied script by script with Qt's case-insensitive
    // tests and a plain sort.
    void sameAsReferenceOnRandomLibrary_data()
    {
        QTest::addColumn<int>("titlePieces");
        QTest::addColumn<int>("plainPieces");
        QTest::addColumn<int>("tagPieces");
        QTest::newRow("short texts") << 4 << 8 << 5;
        // Texts long enough that the scan runs its widest steps, with
        // matches at every place of a step and across the end of one.
        QTest::newRow("long texts") << 40 << 160 << 12;
    }

    void sameAsReferenceOnRandomLibrary()
    {
        QFETCH(int, titlePieces);
        QFETCH(int, plainPieces);
        QFETCH(int, tagPieces);
        const QStringList pieces = {QStringLiteral("退"), QStringLiteral("款"), QStringLiteral("发票"), QStringLiteral("Ab"),
                                    QStringLiteral("aB"), QStringLiteral("c"), QStringLiteral(" "), QStringLiteral("，"),
                                    QStringLiteral("\n"), QStringLiteral("Σ"), QStringLiteral("ς")};
        QRandomGenerator rng(5);
        auto text = [&](int maxPieces) { return randomText(rng, pieces, maxPieces); };
        QList<Script> library;
        for (int i = 1; i <= 400; ++i) {
            Script s = make(i, text(titlePieces), text(plainPieces), Global::joinTags(text(tagPieces)),
                            int(rng.bounded(5)) - 1);
            library << s;
        }
        auto flagsOf = [](const Script &s, const QStringList &terms) {
            int flags = 0;
            for (const QString &term : terms) {
                if (s.title.contains(term, Qt::CaseInsensitive)) flags |= 1;
                if (s.plainContent.contains(term, Qt::CaseInsensitive)) flags |= 2;
                for (const QString &tag : Global::splitTags(s.matchKeywords)) {
                    if (tag.contains(term, Qt::CaseInsensitive) || (tag.size() > 1 && term.contains(tag, Qt::CaseInsensitive))) {
                        flags |= 4;
                        break;
                    }
                }
            }
            return flags;
        };
        auto reference = [&](const QString &query) {
            const QStringList terms = Global::splitKeywords(query);
            QList<Script> hits;
            for (const Script &s : library) {
                bool all = !terms.isEmpty();
                for (const QString &term : terms)
                    all = all && flagsOf(s, {term}) != 0;
                if (all)
                    hits << s;
            }
            auto rank = [&](const Script &s) {
                const int f = flagsOf(s, terms);
                return (f & 4) ? 0 : (f & 1) ? 1 : (f & 2) ? 2 : 3;
            };
            std::sort(hits.begin(), hits.end(), [&](const Script &a, const Script &b) {
                if (rank(a) != rank(b)) return rank(a) < rank(b);
                if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
                const int c = a.title.compare(b.title, Qt::CaseInsensitive);
                if (c != 0) return c < 0;
                return a.id < b.id;
            });
            return idsOf(hits);
        };

        ScriptModel model(m_db);
        model.rebuildScriptCache(library);
        for (int q = 0; q < 300; ++q) {
            const QString query = text(3) + (rng.bounded(2) ? QStringLiteral(" ") + text(2) : QString());
            const QList<int> expected = reference(query);
            QCOMPARE(idsOf(model.searchScripts(query)), expected);
            QCOMPARE(model.searchScriptIds(query), expected);
        }
    }

    // A large cache is scanned in parts on several threads; the results must
    // not depend on where the parts meet.
    void largeCacheSameOnOneThreadAndOnSeveral()
    {
        const QStringList pieces = {QStringLiteral("退款"), QStringLiteral("发票"), QStringLiteral("VIP"),
                                    QStringLiteral("vip"), QStringLiteral("物流"), QStringLiteral("x"),
                                    QStringLiteral(" "), QStringLiteral("，")};
        QRandomGenerator rng(9);
        auto text = [&](int maxPieces) { return randomText(rng, pieces, maxPieces); };
        QList<Script> library;
        for (int i = 1; i <= 40000; ++i)
            library << make(i, text(3), text(6), Global::joinTags(text(3)), int(rng.bounded(4)));
        ScriptModel model(m_db);
        model.rebuildScriptCache(library);
        const QStringList queries = {QStringLiteral("退款"), QStringLiteral("vip"), QStringLiteral("vip 发票"),
                                     QStringLiteral("物流 x 退款"), QStringLiteral("发票，"), QStringLiteral("不存在")};
        for (const QString &query : queries) {
            ScriptModel::setSearchThreadCount(1);
            const QList<int> single = model.searchScriptIds(query);
            ScriptModel::setSearchThreadCount(4);
            const QList<int> several = model.searchScriptIds(query);
            const QList<int> severalRecords = idsOf(model.searchScripts(query));
            ScriptModel::setSearchThreadCount(0);
            QCOMPARE(several, single);
            QCOMPARE(severalRecords, single);
        }
        QVERIFY(!model.searchScriptIds(QStringLiteral("vip 发票")).isEmpty());
    }

    void resultsAreCopiesInCacheOrder()
    {
        ScriptModel model(m_db);
        Row r;
        r.title = QStringLiteral("b 话术"); r.sortOrder = 2; const int b = addRow(r);
        r.title = QStringLiteral("A 话术"); r.sortOrder = 2; const int a = addRow(r);
        r.title = QStringLiteral("c 话术"); r.sortOrder = -5; const int c = addRow(r);
        const QList<Script> hits = model.searchScripts(QStringLiteral("话术"));
        QCOMPARE(idsOf(hits), (QList<int>{c, a, b}));
        QCOMPARE(hits.first().title, QStringLiteral("c 话术"));
    }
};

TIVRA_TEST_MAIN_CORE(TestScriptSearch)
#include "tst_scriptsearch.moc"
