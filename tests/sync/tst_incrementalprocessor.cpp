// Applying one incremental change set to the local library (no network):
// deletions, upserts by cloud id, default-group handling, column rules, names
// from the cloud, rows the store refuses.

#include "cloud/sync/IncrementalProcessor.h"
#include "SyncTestSupport.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>

using namespace synctest;

namespace {

QJsonObject script(int cloudId, int cloudCategoryId, const QString &title, const QJsonObject &extra = {})
{
    QJsonObject s{{"id", cloudId},
                  {"category_id", cloudCategoryId},
                  {"title", title},
                  {"plain_content", title + "!"},
                  {"json_data", "[]"},
                  {"image_files", ""},
                  {"color", ""},
                  {"sort_order", 1},
                  {"item_type", 0},
                  {"hotkey", ""},
                  {"match_keywords", ""},
                  {"attachment_file", ""},
                  {"created_at", "2026-01-01 10:00:00"},
                  {"updated_at", "2026-01-02 10:00:00"},
                  {"team_id", QJsonValue::Null}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().isUndefined())
            s.remove(it.key());
        else
            s.insert(it.key(), it.value());
    }
    return s;
}

QJsonObject deletion(const QString &type, const QJsonValue &id)
{
    return QJsonObject{{"record_type", type}, {"record_id", id}, {"deleted_at", "2026-01-03 10:00:00"}};
}

struct Applied {
    bool ok = false;
    int skipped = 0;
    int categoriesChanged = 0;
    int scriptsChanged = 0;
    int phrasesChanged = 0;
    QStringList progress;
};

// Counts the processor's signals into *a.
void listen(IncrementalProcessor &processor, Applied *a)
{
    QObject::connect(&processor, &IncrementalProcessor::categoriesChanged, [a] { ++a->categoriesChanged; });
    QObject::connect(&processor, &IncrementalProcessor::scriptsChanged, [a] { ++a->scriptsChanged; });
    QObject::connect(&processor, &IncrementalProcessor::frequentPhrasesChanged, [a] { ++a->phrasesChanged; });
    QObject::connect(&processor, &IncrementalProcessor::processingProgress, [a](const QString &p) { a->progress << p; });
}

Applied apply(const QJsonObject &changeSet, QByteArrayView scriptText = {},
              JsonListReader::Span scriptSpan = JsonListReader::Span())
{
    Applied a;
    IncrementalProcessor processor(DatabaseManager::instance());
    listen(processor, &a);
    a.ok = processor.processIncrementalData(changeSet, scriptText, scriptSpan);
    a.skipped = processor.skippedRowCount();
    return a;
}

// The same change set applied in parts of rowLimit rows, each part in a
// transaction of its own, with the scripts read and handed in a few at a
// time, as the sync applies a large one.
Applied applyInParts(const QJsonObject &changeSet, int rowLimit)
{
    Applied a;
    IncrementalProcessor processor(DatabaseManager::instance());
    listen(processor, &a);
    ChangedScriptReader reader(changeSet.value("scripts").toArray(), QByteArray(), JsonListReader::Span());
    processor.start(changeSet, !reader.isEmpty());
    for (;;) {
        if (!DatabaseManager::instance()->beginTransaction())
            return a;
        const IncrementalProcessor::Part part = processor.applyPart(QDeadlineTimer(QDeadlineTimer::Forever), rowLimit);
        if (!DatabaseManager::instance()->commitTransaction() || part == IncrementalProcessor::Part::Failed)
            return a;
        if (part == IncrementalProcessor::Part::Done)
            break;
        if (part == IncrementalProcessor::Part::NeedScripts) {
            QList<ChangedScript> scripts;
            reader.read(3, &scripts, nullptr);
            processor.addScripts(scripts);
            if (reader.atEnd())
                processor.noMoreScripts();
        }
    }
    a.ok = true;
    a.skipped = processor.skippedRowCount();
    return a;
}

} // namespace

class TestIncrementalProcessor : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(openEmptyLibrary(901)); }

    void emptyChangeSetDoesNothing()
    {
        const Applied a = apply(QJsonObject{{"deletions", QJsonArray()}, {"scripts", "not an array"}});
        QVERIFY(a.ok);
        QVERIFY(a.progress.isEmpty());
        QCOMPARE(a.categoriesChanged + a.scriptsChanged + a.phrasesChanged, 0);
    }

    void deletionsBelowOneAreIgnored()
    {
        // Local-only phrases carry cloud id 0 (or none): a record without a
        // usable id must not reach them, and the records after it still apply.
        insertPhrase(QStringLiteral("本地短语"), 0);
        insertPhrase(QStringLiteral("旧短语"), QVariant());
        insertPhrase(QStringLiteral("云端短语"), 31);
        const int group = insertGroup(QStringLiteral("组"), 1);
        const int category = insertCategory(QStringLiteral("类"), group, 11);
        insertScript(category, QStringLiteral("无云端"), 0);
        insertScript(category, QStringLiteral("云端"), 21);
        const Applied a = apply(QJsonObject{
            {"deletions", QJsonArray{deletion("frequent_phrase", 0), deletion("frequent_phrase", -5),
                                     deletion("script", 0), deletion("frequent_phrase", QJsonValue::Null),
                                     deletion("Script", 21), deletion("frequent_phrase", 31), deletion("script", 21)}}});
        QVERIFY(a.ok);
        QCOMPARE(column(QStringLiteral("SELECT content FROM frequent_phrases ORDER BY id")),
                 QStringList({QStringLiteral("本地短语"), QStringLiteral("旧短语")}));
        QCOMPARE(column(QStringLiteral("SELECT title FROM scripts")), QStringList{QStringLiteral("无云端")});
        QCOMPARE(a.skipped, 0);
    }

    void deletionsCascadeAndSignal()
    {
        const int g1 = insertGroup(QStringLiteral("甲"), 1);
        const int g2 = insertGroup(QStringLiteral("乙"), 2);
        const int c1 = insertCategory(QStringLiteral("甲一"), g1, 11);
        const int c2 = insertCategory(QStringLiteral("甲二"), g1, 12);
        const int c3 = insertCategory(QStringLiteral("乙一"), g2, 13);
        insertScript(c1, QStringLiteral("s1"), 101);
        insertScript(c2, QStringLiteral("s2"), 102);
        insertScript(c3, QStringLiteral("s3"), 103);
        insertScript(c3, QStringLiteral("s4"), 104);

        Applied a = apply(QJsonObject{{"deletions", QJsonArray{deletion("category_group", 1)}}});
        QVERIFY(a.ok);
        QCOMPARE(count("category_groups"), 1);
        QCOMPARE(column(QStringLiteral("SELECT name FROM categories")), QStringList{QStringLiteral("乙一")});
        QCOMPARE(count("scripts"), 2);
        QCOMPARE(a.categoriesChanged, 1);
        QCOMPARE(a.scriptsChanged, 1);

        a = apply(QJsonObject{{"deletions", QJsonArray{deletion("category", 13)}}});
        QCOMPARE(count("categories"), 0);
        QCOMPARE(count("scripts"), 0);
        QCOMPARE(a.categoriesChanged, 1);

        // Absent records: categories and scripts stay silent, groups and
        // phrases still report a change.
        a = apply(QJsonObject{{"deletions", QJsonArray{deletion("category", 99), deletion("script", 99)}}});
        QCOMPARE(a.categoriesChanged + a.scriptsChanged, 0);
        a = apply(QJsonObject{{"deletions", QJsonArray{deletion("category_group", 99), deletion("frequent_phrase", 99)}}});
        QCOMPARE(a.categoriesChanged, 1);
        QCOMPARE(a.phrasesChanged, 1);
    }

    void deletionThenUpsertOfTheSameScriptKeepsIt()
    {
        const int category = insertCategory(QStringLiteral("类"), insertGroup(QStringLiteral("组"), 1), 11);
        insertScript(category, QStringLiteral("旧"), 21);
        const Applied a = apply(QJsonObject{{"deletions", QJsonArray{deletion("script", 21)}},
                                            {"scripts", QJsonArray{script(21, 11, QStringLiteral("新"))}}});
        QVERIFY(a.ok);
        QCOMPARE(column(QStringLiteral("SELECT title FROM scripts WHERE cloud_id = 21")), QStringList{QStringLiteral("新")});
    }

    void groupsAdoptTheDefaultGroupOnce()
    {
        const int local = insertGroup(QStringLiteral("默认分组"));
        const int category = insertCategory(QStringLiteral("本地分类"), local);
        insertGroup(QStringLiteral("已同步"), 7);
        const Applied a = apply(QJsonObject{
            {"category_groups",
             QJsonArray{QJsonObject{{"id", 7}, {"name", "已同步改名"}, {"sort_order", 3}},
                        QJsonObject{{"id", 8}, {"name", "  "}, {"short_name", " 短 "}, {"sort_order", 1}, {"team_id", 5}},
                        QJsonObject{{"id", 9}, {"name", "第三"}, {"sort_order", 2}}}}});
        QVERIFY(a.ok);
        // The first unknown group takes over the local default group (and its
        // categories); the next one is inserted.
        QCOMPARE(scalar(QStringLiteral("SELECT cloud_id FROM category_groups WHERE id = ?"), {local}).toInt(), 8);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM category_groups WHERE id = ?"), {local}).toString(),
                 QStringLiteral("默认分类"));
        QCOMPARE(scalar(QStringLiteral("SELECT short_name FROM category_groups WHERE id = ?"), {local}).toString(),
                 QStringLiteral("短"));
        QCOMPARE(scalar(QStringLiteral("SELECT team_id FROM category_groups WHERE id = ?"), {local}).toInt(), 5);
        QCOMPARE(scalar(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"), {category}).toInt(), local);
        QCOMPARE(count("category_groups"), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM category_groups WHERE cloud_id = 7")).toString(),
                 QStringLiteral("已同步改名"));
        QCOMPARE(a.categoriesChanged, 1);
    }

    void categoryGroupFallback_data()
    {
        QTest::addColumn<QString>("groups");   // local groups: name:cloudId:sortOrder, ...
        QTest::addColumn<QString>("expected");  // name of the group the category lands in
        QTest::addColumn<int>("groupCount");    // groups afterwards
        QTest::newRow("named default group first") << "甲:1:1,默认分类:-:5" << "默认分类" << 2;
        QTest::newRow("else the first group by order") << "乙:2:9,甲:1:3" << "甲" << 2;
        QTest::newRow("else a new default group") << "" << "默认分组" << 1;
    }

    void categoryGroupFallback()
    {
        QFETCH(QString, groups);
        QFETCH(QString, expected);
        QFETCH(int, groupCount);
        for (const QString &g : groups.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList f = g.split(QLatin1Char(':'));
            insertGroup(f[0], f[1] == QLatin1String("-") ? QVariant() : QVariant(f[1].toInt()), f[2].toInt());
        }
        const Applied a = apply(QJsonObject{
            {"categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "无主"}, {"group_id", 77}},
                                      QJsonObject{{"id", 12}, {"name", "也无主"}}}}});
        QVERIFY(a.ok);
        const QString sql = QStringLiteral("SELECT g.name FROM categories c JOIN category_groups g ON g.id = c.group_id "
                                           "WHERE c.cloud_id = ?");
        QCOMPARE(scalar(sql, {11}).toString(), expected);
        QCOMPARE(scalar(sql, {12}).toString(), expected);
        QCOMPARE(count("category_groups"), groupCount);
    }

    void categoryUpdateKeepsWhatTheCloudLeavesOut()
    {
        const int g1 = insertGroup(QStringLiteral("甲"), 1);
        const int g2 = insertGroup(QStringLiteral("乙"), 2);
        const int kept = insertCategory(QStringLiteral("保留"), g2, 11, 3);
        const int moved = insertCategory(QStringLiteral("移动"), g2, 12, 3);
        const Applied a = apply(QJsonObject{
            {"categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "保留改名"}, {"updated_at", "u"}},
                                      QJsonObject{{"id", 12}, {"name", "移动"}, {"group_id", 1}, {"team_id", QJsonValue::Null}}}}});
        QVERIFY(a.ok);
        QCOMPARE(scalar(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"), {kept}).toInt(), g2);
        QCOMPARE(scalar(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"), {kept}).toInt(), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM categories WHERE id = ?"), {kept}).toString(),
                 QStringLiteral("保留改名"));
        QCOMPARE(scalar(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"), {moved}).toInt(), g1);
        // A missing team_id keeps the local team; null is personal scope.
        QVERIFY(scalar(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"), {moved}).isNull());
    }

    void scriptColumns_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("update");   // applied to a row that exists (text colour "#111111")

        const QJsonValue none = QJsonValue(QJsonValue::Undefined);
        QTest::newRow("insert without text colour") << QJsonObject{{"text_color", none}} << "text_color" << "<null>" << false;
        QTest::newRow("update without text colour keeps it") << QJsonObject{{"text_color", none}} << "text_color" << "#111111" << true;
        QTest::newRow("update with empty text colour clears it") << QJsonObject{{"text_color", ""}} << "text_color" << "" << true;
        QTest::newRow("update with null text colour") << QJsonObject{{"text_color", QJsonValue::Null}} << "text_color" << "<null>" << true;
        QTest::newRow("team id missing") << QJsonObject{{"team_id", none}} << "team_id" << "<null>" << true;
        QTest::newRow("team id") << QJsonObject{{"team_id", 4}} << "team_id" << "4" << false;
        QTest::newRow("keywords")
            << QJsonObject{{"match_keywords", QStringLiteral("退款， 发货,  ,\n物流\r")}} << "match_keywords"
            << QStringLiteral("退款\n发货\n物流") << false;
        QTest::newRow("image names outside the images folder are dropped")
            << QJsonObject{{"image_files", QStringLiteral("0123456789abcdef0123456789abcdef.png|../../x.png|"
                                                          "C:\\Windows\\a.jpg|ABCDEF0123456789ABCDEF0123456789.JPG")}}
            << "image_files" << QStringLiteral("0123456789abcdef0123456789abcdef.png|ABCDEF0123456789ABCDEF0123456789.JPG")
            << false;
        {
            const QJsonObject text{{"type", 1}, {"value", QStringLiteral("你好")}};
            const QJsonObject stored{{"type", 2}, {"value", QStringLiteral("0123456789abcdef0123456789abcdef.png")}};
            const QJsonArray hostile{text, QJsonObject{{"type", 2}, {"value", QStringLiteral("../../x.png")}}, stored,
                                     QJsonObject{{"type", 2}, {"value", QStringLiteral("/home/u/.ssh/id_rsa")}}};
            const QString compact = QString::fromUtf8(QJsonDocument(QJsonArray{text, stored}).toJson(QJsonDocument::Compact));
            QTest::newRow("picture paths in the content are dropped")
                << QJsonObject{{"json_data", QString::fromUtf8(QJsonDocument(hostile).toJson(QJsonDocument::Compact))}}
                << "json_data" << QString::fromUtf8(QJsonDocument(QJsonArray{text, stored}).toJson(QJsonDocument::Indented))
                << false;
            QTest::newRow("content of stored names only is kept as sent")
                << QJsonObject{{"json_data", compact}} << "json_data" << compact << true;
        }
        QTest::newRow("attachment reduced to its file name")
            << QJsonObject{{"attachment_file", QStringLiteral("C:\\Users\\me\\secret.docx")}} << "attachment_file"
            << QStringLiteral("secret.docx") << true;
        QTest::newRow("attachment of dots only")
            << QJsonObject{{"attachment_file", QStringLiteral("/etc/..")}} << "attachment_file" << "" << false;
        QTest::newRow("sort order that is not a whole number") << QJsonObject{{"sort_order", 2.5}} << "sort_order" << "0" << false;
    }

    void scriptColumns()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        QFETCH(bool, update);
        const int category = insertCategory(QStringLiteral("类"), insertGroup(QStringLiteral("组"), 1), 11);
        if (update) {
            insertScript(category, QStringLiteral("旧"), 21, QStringLiteral("2020-01-01 00:00:00"), QStringLiteral("#111111"));
            exec(QStringLiteral("UPDATE scripts SET team_id = 9"));
        }
        const Applied a = apply(QJsonObject{{"scripts", QJsonArray{script(21, 11, QStringLiteral("标题"), extra)}}});
        QVERIFY(a.ok);
        QCOMPARE(a.skipped, 0);
        QCOMPARE(count("scripts"), 1);
        QCOMPARE(synctest::column(QStringLiteral("SELECT %1 FROM scripts").arg(column)), QStringList{expected});
    }

    void scriptsWithoutTheirCategoryAreSkippedAndCounted()
    {
        const int category = insertCategory(QStringLiteral("类"), insertGroup(QStringLiteral("组"), 1), 11);
        insertScript(category, QStringLiteral("已有"), 22);
        const Applied a = apply(QJsonObject{
            {"scripts", QJsonArray{script(21, 99, QStringLiteral("新，无分类")), script(22, 98, QStringLiteral("改，无分类")),
                                   script(23, 11, QStringLiteral("正常"))}}});
        QVERIFY(a.ok);
        QCOMPARE(a.skipped, 2);
        QCOMPARE(column(QStringLiteral("SELECT title FROM scripts ORDER BY id")),
                 QStringList({QStringLiteral("已有"), QStringLiteral("正常")}));
        QCOMPARE(a.scriptsChanged, 1);
    }

    void refusedRowsAreSkippedAndCounted()
    {
        const int category = insertCategory(QStringLiteral("类"), insertGroup(QStringLiteral("组"), 1), 11);
        Q_UNUSED(category);
        const Applied a = apply(QJsonObject{
            {"frequent_phrases", QJsonArray{QJsonObject{{"id", 42}, {"content", " 新的 "}, {"sort_order", 2}}}},
            {"scripts", QJsonArray{script(21, 11, QString(), {{"title", QJsonValue::Null}})}}});
        QVERIFY(a.ok);
        QCOMPARE(a.skipped, 1);
        QCOMPARE(column(QStringLiteral("SELECT content FROM frequent_phrases ORDER BY id")), QStringList{QStringLiteral("新的")});
        QCOMPARE(count("scripts"), 0);
    }

    // A local phrase that never reached the cloud holds the text a cloud
    // phrase arrives with: it is that phrase (texts are unique), as in the
    // full download, instead of a row that can never be written and fails
    // every later sync.
    void localOnlyPhraseOfTheSameTextIsTheCloudPhrase()
    {
        insertPhrase(QStringLiteral("重复"), 0);
        insertPhrase(QStringLiteral("改成这个"), QVariant());
        insertPhrase(QStringLiteral("旧文本"), 50);
        const Applied a = apply(QJsonObject{
            {"frequent_phrases", QJsonArray{QJsonObject{{"id", 41}, {"content", " 重复 "}, {"sort_order", 3}},
                                            QJsonObject{{"id", 50}, {"content", "改成这个"}, {"sort_order", 1}}}}});
        QVERIFY(a.ok);
        QCOMPARE(a.skipped, 0);
        QCOMPARE(column(QStringLiteral("SELECT content || '/' || cloud_id || '/' || sort_order FROM frequent_phrases "
                                       "ORDER BY content")),
                 QStringList({QStringLiteral("改成这个/50/1"), QStringLiteral("重复/41/3")}));
        // The next change set for the same phrase applies as usual.
        QCOMPARE(apply(QJsonObject{{"frequent_phrases", QJsonArray{QJsonObject{{"id", 41}, {"content", "重复"}}}}}).skipped, 0);
    }

    void progressInOrder()
    {
        insertGroup(QStringLiteral("组"), 1);
        const Applied a = apply(QJsonObject{{"deletions", QJsonArray{deletion("script", 5)}},
                                            {"category_groups", QJsonArray{QJsonObject{{"id", 1}, {"name", "组"}}}},
                                            {"categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "类"}, {"group_id", 1}}}},
                                            {"scripts", QJsonArray{script(21, 11, QStringLiteral("话术"))}},
                                            {"frequent_phrases", QJsonArray{QJsonObject{{"id", 41}, {"content", "好"}}}}});
        QVERIFY(a.ok);
        QCOMPARE(a.progress, QStringList({QStringLiteral("正在处理删除操作..."), QStringLiteral("正在同步一级分组..."),
                                          QStringLiteral("正在同步分类..."), QStringLiteral("正在同步话术..."),
                                          QStringLiteral("正在同步常用短语...")}));
    }
    // Applied in parts, down to a row per part, the change set leaves the
    // library, the counts and the signals as applied at once.
    void inPartsAsAtOnce_data()
    {
        QTest::addColumn<int>("rowLimit");
        QTest::newRow("a row per part") << 1;
        QTest::newRow("two rows per part") << 2;
        QTest::newRow("five rows per part") << 5;
    }
    void inPartsAsAtOnce()
    {
        QFETCH(int, rowLimit);
        QJsonArray scripts;
        for (int i = 0; i < 11; ++i)
            scripts.append(script(200 + i, i % 4 == 3 ? 99 : 11 + i % 2, QStringLiteral("话术 %1").arg(i)));
        scripts.append(script(101, 12, QStringLiteral("改"), {{"text_color", QJsonValue::Undefined}}));
        scripts.append(script(200, 11, QStringLiteral("再改")));
        const QJsonObject changeSet{
            {"deletions", QJsonArray{deletion("script", 102), deletion("category", 13), deletion("script", 0)}},
            {"category_groups", QJsonArray{QJsonObject{{"id", 1}, {"name", "组改名"}}, QJsonObject{{"id", 2}, {"name", "新组"}}}},
            {"categories", QJsonArray{QJsonObject{{"id", 11}, {"name", "类"}, {"group_id", 1}},
                                      QJsonObject{{"id", 12}, {"name", "新类"}, {"group_id", 2}}}},
            {"scripts", scripts},
            {"frequent_phrases", QJsonArray{QJsonObject{{"id", 41}, {"content", "好"}}, QJsonObject{{"id", 42}, {"content", "行"}}}}};
        const auto run = [&](bool inParts, QString *library, Applied *a) {
            QVERIFY(openEmptyLibrary(901));
            const int group = insertGroup(QStringLiteral("组"), 1);
            const int category = insertCategory(QStringLiteral("类"), group, 11);
            insertScript(category, QStringLiteral("旧"), 101);
            insertScript(category, QStringLiteral("要删"), 102);
            insertScript(insertCategory(QStringLiteral("要删的类"), group, 13), QStringLiteral("随类删"), 103);
            insertScript(category, QStringLiteral("本地"), 0);
            exec(QStringLiteral("UPDATE scripts SET text_color = '#00ff00' WHERE cloud_id = 101"));
            *a = inParts ? applyInParts(changeSet, rowLimit) : apply(changeSet);
            // By cloud ids and names: the local ids differ from run to run.
            *library = column(QStringLiteral(
                               "SELECT 'g:' || name || ':' || IFNULL(cloud_id, '-') FROM category_groups UNION ALL "
                               "SELECT 'c:' || c.name || ':' || IFNULL(c.cloud_id, '-') || ':' || IFNULL(g.cloud_id, '-') "
                               "FROM categories c LEFT JOIN category_groups g ON g.id = c.group_id UNION ALL "
                               "SELECT 's:' || s.title || ':' || IFNULL(s.plain_content, '-') || ':' || "
                               "IFNULL(s.cloud_id, '-') || ':' || IFNULL(c.cloud_id, '-') || ':' || "
                               "IFNULL(s.text_color, '-') || ':' || IFNULL(s.updated_at, '-') "
                               "FROM scripts s LEFT JOIN categories c ON c.id = s.category_id UNION ALL "
                               "SELECT 'p:' || content || ':' || IFNULL(cloud_id, '-') FROM frequent_phrases "
                               "ORDER BY 1"))
                           .join(QLatin1Char(','));
        };
        QString atOnce;
        QString inParts;
        Applied once;
        Applied parts;
        run(false, &atOnce, &once);
        run(true, &inParts, &parts);
        QVERIFY(once.ok);
        QVERIFY(parts.ok);
        QCOMPARE(inParts, atOnce);
        QVERIFY(atOnce.count(QLatin1Char(',')) >= 15);
        QCOMPARE(parts.skipped, once.skipped);
        QCOMPARE(once.skipped, 2);
        QCOMPARE(parts.progress, once.progress);
        QCOMPARE(parts.categoriesChanged, once.categoriesChanged);
        QCOMPARE(parts.scriptsChanged, once.scriptsChanged);
        QCOMPARE(parts.phrasesChanged, once.phrasesChanged);
    }

    // A large change set's scripts are read from the reply text one at a
    // time; the library ends as it would from the parsed array: updates and
    // inserts by cloud id, a script without its category skipped, escapes
    // decoded, elements that are no object read as empty objects.
    void scriptsFromTheReplyTextAsFromTheArray_data()
    {
        QTest::addColumn<QByteArray>("scripts");   // the change set's "scripts" array as text
        const auto text = [](const QJsonArray &a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); };
        QTest::newRow("new, updated, without category")
            << text({script(201, 11, QStringLiteral("新")),
                     script(101, 11, QStringLiteral("改"), {{"text_color", "#ff0000"}}),
                     script(202, 99, QStringLiteral("无分类"))});
        QByteArray mixed = text({script(203, 11, QStringLiteral("标\"题\n\t\u00e9"), {{"image_files", "a.png|b.png"}}),
                                 script(101, 11, QStringLiteral("再改"), {{"text_color", QJsonValue::Undefined}})});
        mixed.insert(1, "1,null,\"x\",[],");
        QTest::newRow("escapes, elements that are no object") << mixed;
        QTest::newRow("empty") << QByteArray("[]");
    }
    void scriptsFromTheReplyTextAsFromTheArray()
    {
        QFETCH(QByteArray, scripts);
        const auto run = [&](bool fromText, QStringList *rows, Applied *a) {
            QVERIFY(openEmptyLibrary(901));
            const int category = insertCategory(QStringLiteral("类"), insertGroup(QStringLiteral("组"), 1), 11);
            insertScript(category, QStringLiteral("旧"), 101);
            if (fromText) {
                const QByteArray reply = "{\"scripts\":" + scripts + "}";
                JsonListReader::Span span;
                QVERIFY(JsonListReader::locate(reply, {"scripts"}, &span));
                *a = apply(QJsonObject{{"scripts", QJsonValue::Null}}, reply, span);
            } else {
                *a = apply(QJsonObject{{"scripts", QJsonDocument::fromJson(scripts).array()}});
            }
            *rows = column(QStringLiteral("SELECT cloud_id || '|' || (SELECT cloud_id FROM categories c WHERE c.id = category_id)"
                                          " || '|' || title || '|' || plain_content"
                                          " || '|' || ifnull(text_color, '-') || '|' || image_files FROM scripts"
                                          " ORDER BY cloud_id"));
        };
        QStringList fromArray;
        QStringList fromText;
        Applied parsed;
        Applied read;
        run(false, &fromArray, &parsed);
        run(true, &fromText, &read);
        QCOMPARE(fromText, fromArray);
        QVERIFY(read.ok);
        QCOMPARE(read.skipped, parsed.skipped);
        QCOMPARE(read.scriptsChanged, parsed.scriptsChanged);
        QCOMPARE(read.progress, parsed.progress);
        QVERIFY(fromArray.size() >= 1);
    }
};

TIVRA_TEST_MAIN_CORE(TestIncrementalProcessor)
#include "tst_incrementalprocessor.moc"
