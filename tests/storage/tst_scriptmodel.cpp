// Script model: row reader, reads, single-script writes and the order of
// their local and cloud steps, deletes through the sync service.

#include "support/TestEnvironment.h"

#include "ScriptFixtures.h"
#include "cloud/sync/ScriptSyncHandler.h"
#include "storage/ScriptModel.h"
#include "storage/StoreTimestamps.h"
#include "support/FakeSync.h"

#include <QSignalSpy>
#include <QTimeZone>

using namespace scripttest;
using tivra::test::FakeScriptSyncHandler;
using tivra::test::FakeSyncService;

class TestScriptModel : public QObject
{
    Q_OBJECT

private:
    DatabaseManager *m_db = nullptr;

private slots:
    void init()
    {
        m_db = openFreshAccount(11);
        addCategory(QStringLiteral("c1"), 301);  // id 1
        addCategory(QStringLiteral("c2"), 0);    // id 2
    }

    // ---------------------------------------------------------------- reads

    void rowReaderDefaultsAndNulls()
    {
        ScriptModel model(m_db);
        const int id = addRow({});
        exec(QStringLiteral("UPDATE scripts SET json_data = NULL, cloud_id = NULL, team_id = NULL WHERE id = %1").arg(id));
        const Script s = model.getScriptById(id);
        QCOMPARE(s.id, id);
        QCOMPARE(s.jsonData, QString());  // NULL reads empty, not "[]"
        QCOMPARE(s.cloudId, 0);
        QCOMPARE(s.teamId, 0);
        QVERIFY(!s.isTemporary);
        QVERIFY(s.createdAt.isValid());

        const Script none = model.getScriptById(9999);
        QCOMPARE(none.id, 0);
        QCOMPARE(none.jsonData, QStringLiteral("[]"));
    }

    // Stamps are read without a time-zone lookup per row and give what the
    // plain conversion gives: the same instant, date and time of day, or the
    // same invalid value, also at daylight-saving changes (gaps, repeated
    // hours, a half-hour change) and for text of another form.
    void storeStampsReadAsBefore_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("stamp");
        const QList<QPair<QByteArray, QStringList>> table = {
            {"Asia/Shanghai", {QStringLiteral("2024-05-01 10:20:30"), QStringLiteral("2024-05-01T23:59:59"),
                               QStringLiteral("1970-01-01 00:00:00"), QStringLiteral("2038-01-19 03:14:08")}},
            {"America/New_York",
             {QStringLiteral("2024-03-10 01:59:59"), QStringLiteral("2024-03-10 02:00:00"),
              QStringLiteral("2024-03-10 02:30:00"), QStringLiteral("2024-03-10 03:00:00"),
              QStringLiteral("2024-11-03 00:59:59"), QStringLiteral("2024-11-03 01:00:00"),
              QStringLiteral("2024-11-03 01:30:00"), QStringLiteral("2024-11-03 02:00:00"),
              QStringLiteral("2024-07-04 12:00:00")}},
            {"Europe/Berlin", {QStringLiteral("2024-03-31 02:30:00"), QStringLiteral("2024-10-27 02:30:00"),
                               QStringLiteral("2024-10-27 03:30:00"), QStringLiteral("2024-12-24 18:00:00")}},
            {"Australia/Lord_Howe", {QStringLiteral("2024-04-07 01:45:00"), QStringLiteral("2024-10-06 02:15:00")}},
            {"UTC", {QStringLiteral("2024-02-29 12:00:00"), QStringLiteral("2023-02-29 12:00:00"),
                     QStringLiteral("2024-13-01 00:00:00"), QStringLiteral("2024-05-01 24:00:00"),
                     QStringLiteral("2024-05-01 10:00:00Z"), QStringLiteral("2024-05-01T10:00:00.123"),
                     QStringLiteral("2024-05-01"), QString(), QStringLiteral("2024-05-01 1a:00:00"),
                     QStringLiteral("0000-01-01 00:00:00")}},
        };
        for (const auto &zone : table) {
            for (const QString &stamp : zone.second)
                QTest::newRow(qPrintable(QString::fromLatin1(zone.first) + QLatin1Char(' ') + stamp))
                    << zone.first << stamp;
        }
    }

    void storeStampsReadAsBefore()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, stamp);
        const QByteArray previousZone = qgetenv("TZ");
        qputenv("TZ", zone);
        StoreTimestamps::forgetOffsets();
        // Twice: the first reading looks the hour up, the second reuses it;
        // a neighbour in the same hour goes first.
        if (stamp.size() == 19)
            StoreTimestamps::localFromColumn(QVariant(stamp.left(14) + QStringLiteral("00:00")));
        for (int pass = 0; pass < 2; ++pass) {
            const QDateTime before = QVariant(stamp).toDateTime();
            const QDateTime read = StoreTimestamps::localFromColumn(QVariant(stamp));
            QCOMPARE(read.isValid(), before.isValid());
            if (before.isValid()) {
                QCOMPARE(read.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
                QCOMPARE(read.date(), before.date());
                QCOMPARE(read.time(), before.time());
                QCOMPARE(read, before);
            }
        }
        // A NULL column stays a null date-time.
        QVERIFY(StoreTimestamps::localFromColumn(QVariant()).isNull());
        StoreTimestamps::forgetOffsets();
        if (previousZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previousZone);
    }

    // What the script list reads: the list columns, nothing else, and the
    // same values for them as the whole row.
    void listReadKeepsTheListColumns()
    {
        ScriptModel model(m_db);
        Row r;
        r.title = QStringLiteral("标题");
        r.plain = QStringLiteral("内容");
        r.keywords = QStringLiteral("退款");
        r.hotkey = QStringLiteral("Ctrl+1");
        r.color = QStringLiteral("#FF0000");
        r.cloudId = 77;
        const int id = addRow(r);
        exec(QStringLiteral("UPDATE scripts SET updated_at = '2024-06-01 08:09:10', image_files = 'a.png|', "
                            "attachment_file = 'f.pdf' WHERE id = %1").arg(id));
        const Script whole = model.getScriptsByCategory(1).value(0);
        const Script listed = model.getListScriptsByCategory(1).value(0);
        QCOMPARE(listed.id, id);
        QCOMPARE(listed.title, whole.title);
        QCOMPARE(listed.plainContent, whole.plainContent);
        QCOMPARE(listed.imageFiles, whole.imageFiles);
        QCOMPARE(listed.color, whole.color);
        QCOMPARE(listed.hotkey, whole.hotkey);
        QCOMPARE(listed.attachmentFile, whole.attachmentFile);
        QCOMPARE(listed.cloudId, whole.cloudId);
        QCOMPARE(listed.sortOrder, whole.sortOrder);
        QCOMPARE(listed.updatedAt, whole.updatedAt);
        QCOMPARE(listed.updatedAt.time(), QTime(8, 9, 10));
        QVERIFY(listed.jsonData.isEmpty());
        QVERIFY(listed.matchKeywords.isEmpty());
        QVERIFY(listed.createdAt.isNull());

        // The bookmarks of a category, in list order, and nothing else.
        Row mark;
        mark.itemType = 1;
        mark.sortOrder = 5;
        const int later = addRow(mark);
        mark.sortOrder = 0;
        const int earlier = addRow(mark);
        mark.categoryId = 2;
        addRow(mark);
        QCOMPARE(idsOf(model.getBookmarksByCategory(1)), (QList<int>{earlier, later}));
    }

    void keywordsNormalisedOnRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("mixed separators") << QStringLiteral("退款,发票，物流\r\n 售后 ") << QStringLiteral("退款\n发票\n物流\n售后");
        QTest::newRow("blanks and commas") << QStringLiteral(" , ，\n") << QString();
        QTest::newRow("already one per line") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
    }

    void keywordsNormalisedOnRead()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        ScriptModel model(m_db);
        Row r;
        r.keywords = stored;
        QCOMPARE(model.getScriptById(addRow(r)).matchKeywords, read);
    }

    void readOrders()
    {
        ScriptModel model(m_db);
        exec(QStringLiteral("DELETE FROM sqlite_sequence"));
        // ids 1.. with these sort orders and titles, category 1 unless noted
        Row r;
        r.sortOrder = 2; r.title = QStringLiteral("a"); const int a = addRow(r);
        r.sortOrder = 1; r.title = QStringLiteral("z"); const int z = addRow(r);
        r.sortOrder = 1; r.title = QStringLiteral("b"); const int b = addRow(r);
        r.categoryId = 2; r.sortOrder = 0; r.title = QStringLiteral("other"); const int other = addRow(r);

        // Category pages: sort order, then id (titles play no part).
        QCOMPARE(idsOf(model.getScriptsByCategory(1)), (QList<int>{z, b, a}));
        // The whole table: sort order, then title, then id.
        QCOMPARE(idsOf(model.getAllScripts()), (QList<int>{other, b, z, a}));
        QCOMPARE(idsOf(model.getScriptsByCategoryPaged(1, 1, 2)), (QList<int>{a}));
        QCOMPARE(idsOf(model.getScriptsByCategoryPaged(1, 0, 2)), (QList<int>{b, z}));
        QCOMPARE(model.getScriptCountByCategory(1), 3);
        QCOMPARE(model.getScriptCountByCategory(5), 0);
    }

    void lessBySortOrder()
    {
        Script minus, zero, first, second;
        minus.sortOrder = -1; minus.id = 9;
        zero.sortOrder = 0; zero.id = 1;
        first.sortOrder = 3; first.id = 2; first.title = QStringLiteral("z");
        second.sortOrder = 3; second.id = 5; second.title = QStringLiteral("a");
        QVERIFY(ScriptModel::lessBySortOrder(minus, zero));
        QVERIFY(!ScriptModel::lessBySortOrder(zero, minus));
        QVERIFY(ScriptModel::lessBySortOrder(first, second));
        QVERIFY(!ScriptModel::lessBySortOrder(second, first));
    }

    void hotkeyReads()
    {
        ScriptModel model(m_db);
        Row r;
        r.hotkey = QStringLiteral("Ctrl+1"); r.title = QStringLiteral("b"); r.plain = QStringLiteral("body");
        r.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"body\"}]");
        const int first = addRow(r);
        r.title = QStringLiteral("a"); const int second = addRow(r);
        r.hotkey = QStringLiteral("ctrl+1"); r.title = QStringLiteral("c"); const int lower = addRow(r);
        addRow({});  // no hotkey

        QVERIFY(model.getScriptsByHotkey(QString()).isEmpty());
        QCOMPARE(idsOf(model.getScriptsByHotkey(QStringLiteral("Ctrl+1"))), (QList<int>{first, second}));

        const QList<Script> all = model.getHotkeyScripts();
        QCOMPARE(idsOf(all), (QList<int>{second, first, lower}));  // by title
        QCOMPARE(all.first().hotkey, QStringLiteral("Ctrl+1"));
        QCOMPARE(all.first().categoryId, 1);
        QCOMPARE(all.first().plainContent, QString());
        QCOMPARE(all.first().jsonData, QStringLiteral("[]"));
    }

    void keywordScriptsByCategory()
    {
        ScriptModel model(m_db);
        Row r;
        r.keywords = QStringLiteral("  "); addRow(r);
        r.keywords = QStringLiteral("退款"); const int withTags = addRow(r);
        r.itemType = 1; addRow(r);  // bookmark rows never carry keywords
        QCOMPARE(idsOf(model.getKeywordScriptsByCategory(1)), QList<int>{withTags});
    }

    void localIdByCloudId()
    {
        ScriptModel model(m_db);
        Row r;
        r.cloudId = 77;
        const int id = addRow(r);
        QCOMPARE(model.getLocalIdByCloudId(77), id);
        QCOMPARE(model.getLocalIdByCloudId(78), 0);
        QCOMPARE(model.getLocalIdByCloudId(0), 0);
        QCOMPARE(model.getLocalIdByCloudId(-3), 0);
    }

    void deleteScriptLocal()
    {
        ScriptModel model(m_db);
        const int id = addRow({});
        QVERIFY(!model.deleteScriptLocal(id + 100));
        // Only in a transaction of its own: inside a caller's, which may
        // still roll back, it refuses (the cloud delete retries it later).
        QVERIFY(m_db->beginTransaction());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("runOwnWrite")));
        QVERIFY(!model.deleteScriptLocal(id));
        QVERIFY(m_db->rollbackTransaction());
        QCOMPARE(count(), 1);
        QVERIFY(model.deleteScriptLocal(id));
        QCOMPARE(count(), 0);
    }

    void syncLink()
    {
        ScriptModel model(m_db);
        QCOMPARE(model.currentSyncTeamId(), 0);
        QTest::ignoreMessage(QtWarningMsg, "ScriptModel::getLastCloudIdFromSync - SyncService未设置");
        QCOMPARE(model.getLastCloudIdFromSync(), 0);

        FakeSyncService sync;
        model.setSyncService(&sync);
        QVERIFY(model.hasSyncService());
        QCOMPARE(sync.scripts()->scriptModel(), &model);
        FakeScriptSyncHandler::SaveResult result;
        result.cloudId = 555;
        result.teamId = 12;
        sync.scripts()->nextSaves << result;
        QVERIFY(sync.saveScriptToCloud(Script()));
        QCOMPARE(model.getLastCloudIdFromSync(), 555);
        QCOMPARE(model.currentSyncTeamId(), 12);

        // Detaching clears only the model's pointer; the handler keeps its link.
        model.setSyncService(nullptr);
        QVERIFY(!model.hasSyncService());
        QCOMPARE(sync.scripts()->scriptModel(), &model);
    }

    void handlerLinkIsGuarded()
    {
        FakeSyncService sync;
        {
            ScriptModel model(m_db);
            model.setSyncService(&sync);
        }
        QCOMPARE(sync.scripts()->scriptModel(), nullptr);
    }

    // --------------------------------------------------------------- inserts

    void addScriptBindsNormalisedValues()
    {
        ScriptModel model(m_db);
        Script s;
        s.categoryId = 1;
        s.title = QStringLiteral("标题");
        s.matchKeywords = QStringLiteral(" 退款 ,发票，\n\n物流 ");
        s.teamId = 0;
        QVERIFY(model.addScript(s));
        QCOMPARE(value(QStringLiteral("SELECT match_keywords FROM scripts")).toString(), QStringLiteral("退款\n发票\n物流"));
        QVERIFY(value(QStringLiteral("SELECT team_id FROM scripts")).isNull());
        QCOMPARE(value(QStringLiteral("SELECT cloud_id FROM scripts")).toInt(), 0);
        QVERIFY(!value(QStringLiteral("SELECT cloud_id FROM scripts")).isNull());
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts")).toInt(), 301);

        // Picture items naming a path instead of a stored image never reach the row.
        s.jsonData = QStringLiteral(R"([{"type":1,"value":"看图"},{"type":2,"value":"../../../etc/passwd"},)"
                                    R"({"type":2,"value":"0123456789abcdef0123456789abcdef.png"}])");
        QVERIFY(model.addScript(s));
        Script stored;
        stored.jsonData = value(QStringLiteral("SELECT json_data FROM scripts ORDER BY id DESC LIMIT 1")).toString();
        const QJsonArray items = stored.contentItems();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(1).toObject().value(QStringLiteral("value")).toString(),
                 QStringLiteral("0123456789abcdef0123456789abcdef.png"));
        exec(QStringLiteral("DELETE FROM scripts WHERE json_data LIKE '%看图%'"));

        s.categoryId = 42;  // no such category
        s.teamId = 5;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("无法获取分类云端ID")));
        QVERIFY(model.addScript(s));
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts WHERE category_id = 42")).toInt(), 0);
        QCOMPARE(value(QStringLiteral("SELECT team_id FROM scripts WHERE category_id = 42")).toInt(), 5);
    }

    void localOnlyInserts()
    {
        ScriptModel model(m_db);
        Script s;
        s.categoryId = 1;
        s.cloudId = 9;  // the separately given cloud id wins
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无效的云端ID")));
        QVERIFY(!model.addScriptLocalOnly(s, 0));
        QCOMPARE(count(), 0);

        QVERIFY(model.addScriptLocalOnlyWithServerTime(s, 700, QStringLiteral("2025-03-04 05:06:07"),
                                                        QStringLiteral("2025-03-05 05:06:07")));
        QCOMPARE(value(QStringLiteral("SELECT cloud_id FROM scripts")).toInt(), 700);
        QCOMPARE(value(QStringLiteral("SELECT created_at FROM scripts")).toString(), QStringLiteral("2025-03-04 05:06:07"));
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts")).toInt(), 301);

        // Either time missing: both columns get the current time.
        QVERIFY(model.addScriptLocalOnlyWithServerTime(s, 701, QString(), QStringLiteral("2025-03-05 05:06:07")));
        const QString created = value(QStringLiteral("SELECT created_at FROM scripts WHERE cloud_id = 701")).toString();
        QVERIFY(created.startsWith(QString::number(QDate::currentDate().year())));
        QCOMPARE(value(QStringLiteral("SELECT updated_at FROM scripts WHERE cloud_id = 701")).toString(), created);
    }

    void insertAtPositionOpensGapInOneUnit()
    {
        ScriptModel model(m_db);
        Row r;
        r.sortOrder = 1; const int s1 = addRow(r);
        r.sortOrder = 2; const int s2 = addRow(r);
        r.sortOrder = 5; const int s5 = addRow(r);

        QVERIFY(model.insertScriptAtPosition(1, QStringLiteral("free"), QStringLiteral("x"), QString(), 3, 0));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE id IN (%1,%2,%3) ORDER BY id").arg(s1).arg(s2).arg(s5)),
                 (QList<int>{1, 2, 5}));

        QVERIFY(model.insertScriptAtPosition(1, QStringLiteral("taken"), QStringLiteral("x"), QStringLiteral("#fff"), 2, 0));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE id IN (%1,%2,%3) ORDER BY id").arg(s1).arg(s2).arg(s5)),
                 (QList<int>{1, 3, 6}));
        QCOMPARE(value(QStringLiteral("SELECT sort_order FROM scripts WHERE title = 'taken'")).toInt(), 2);
        QVERIFY(value(QStringLiteral("SELECT text_color FROM scripts WHERE title = 'taken'")).isNull());

        // A failing insert leaves the other rows where they were.
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON scripts WHEN NEW.title = 'boom' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("insertScriptAtPosition - 插入失败")));
        QVERIFY(!model.insertScriptAtPosition(1, QStringLiteral("boom"), QStringLiteral("x"), QString(), 1, 0));
        QCOMPARE(ints(QStringLiteral("SELECT sort_order FROM scripts WHERE id IN (%1,%2,%3) ORDER BY id").arg(s1).arg(s2).arg(s5)),
                 (QList<int>{1, 3, 6}));
    }

    void insertAtPositionKeepsTextAndImages()
    {
        ScriptModel model(m_db);
        const QString image = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        Script source;
        source.plainContent = QStringLiteral("a<b\nc & \"d\"");
        source.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"a<b\\nc & \\\"d\\\"\"},{\"type\":2,\"value\":\"%1\"},"
                                         "{\"type\":1,\"value\":\"tail\"}]").arg(image);
        QVERIFY(model.insertScriptAtPosition(2, QStringLiteral("copy"), ScriptModel::contentToHtml(source, true),
                                             QString(), 1, 0));
        const Script copy = model.getScriptById(value(QStringLiteral("SELECT id FROM scripts WHERE title = 'copy'")).toInt());
        QCOMPARE(copy.plainContent, QStringLiteral("a<b\nc & \"d\"tail"));
        const QJsonArray items = copy.contentItems();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("a<b\nc & \"d\""));
        QCOMPARE(items.at(1).toObject().value(QStringLiteral("type")).toInt(), 2);
        QCOMPARE(items.at(1).toObject().value(QStringLiteral("value")).toString(), image);
        QCOMPARE(copy.imageFiles, image + QLatin1Char('|'));

        // Text only: the content items are the plain text's.
        Script plain;
        plain.plainContent = QStringLiteral("x &amp; y\nz");
        QVERIFY(model.insertScriptAtPosition(2, QStringLiteral("text"), ScriptModel::contentToHtml(plain, false),
                                             QString(), 2, 0));
        const Script text = model.getScriptById(value(QStringLiteral("SELECT id FROM scripts WHERE title = 'text'")).toInt());
        QCOMPARE(text.plainContent, QStringLiteral("x &amp; y\nz"));
        QCOMPARE(text.jsonData, Global::textToContentJson(QStringLiteral("x &amp; y\nz")));
        QCOMPARE(text.imageFiles, QString());
    }

    // --------------------------------------------------------------- updates

    void updateScriptLocalThenCloud()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        Row r;
        r.cloudId = 88;
        r.teamId = 4;
        const int id = addRow(r);

        Script edit = model.getScriptById(id);
        edit.title = QStringLiteral("new title");
        edit.matchKeywords = QStringLiteral("a，b");
        QVERIFY(model.updateScript(edit));
        QCOMPARE(sync.scripts()->saves.size(), 1);
        // The cloud gets the row as stored after the local write.
        QCOMPARE(sync.scripts()->saves.first().first.title, QStringLiteral("new title"));
        QCOMPARE(sync.scripts()->saves.first().first.matchKeywords, QStringLiteral("a\nb"));
        QVERIFY(!sync.scripts()->saves.first().second);
        QCOMPARE(value(QStringLiteral("SELECT team_id FROM scripts")).toInt(), 4);  // untouched
        QVERIFY(model.lastError().isEmpty());
    }

    void updateScriptRefusedByCloudIsNotSuccess()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        Row r;
        r.cloudId = 88;
        const int id = addRow(r);
        FakeScriptSyncHandler::SaveResult refused;
        refused.accept = false;
        refused.error = QStringLiteral("服务器拒绝");
        sync.scripts()->nextSaves << refused;

        Script edit = model.getScriptById(id);
        edit.title = QStringLiteral("kept locally");
        QTest::ignoreMessage(QtCriticalMsg, "ScriptModel::updateScript - 云端同步失败!");
        QTest::ignoreMessage(QtWarningMsg, "ScriptModel::updateScript - 云端同步失败，但本地已保存");
        QVERIFY(!model.updateScript(edit));
        QVERIFY(model.lastError().contains(QStringLiteral("服务器拒绝")));
        QCOMPARE(model.getScriptById(id).title, QStringLiteral("kept locally"));
    }

    void updateScriptEdgeCases()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);

        Script unknown;
        unknown.id = 4242;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("无法找到要修改的话术")));
        QVERIFY(!model.updateScript(unknown));
        QVERIFY(sync.scripts()->saves.isEmpty());

        // A record without a cloud id does not detach the row from its cloud copy.
        Row r;
        r.cloudId = 88;
        const int id = addRow(r);
        Script edit = model.getScriptById(id);
        edit.cloudId = 0;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("保留已存储的云端ID")));
        QVERIFY(model.updateScript(edit));
        QCOMPARE(value(QStringLiteral("SELECT cloud_id FROM scripts")).toInt(), 88);
        QCOMPARE(sync.scripts()->saves.last().first.cloudId, 88);

        // Without a sync service the local update is the whole operation.
        model.setSyncService(nullptr);
        edit.title = QStringLiteral("offline");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("保留已存储的云端ID")));
        QTest::ignoreMessage(QtWarningMsg, "ScriptModel::updateScript - SyncService未设置，跳过云端同步");
        QVERIFY(model.updateScript(edit));
        QCOMPARE(model.getScriptById(id).title, QStringLiteral("offline"));
    }

    void updateScriptLocalOnly()
    {
        ScriptModel model(m_db);
        Row r;
        r.cloudId = 5;
        const int id = addRow(r);
        exec(QStringLiteral("UPDATE scripts SET cloud_category_id = 301"));

        Script s = model.getScriptById(id);
        s.title = QStringLiteral("moved");
        s.cloudCategoryId = 0;  // keeps the stored cloud category id
        s.teamId = 0;
        QVERIFY(model.updateScriptLocalOnly(s, QStringLiteral("2024-01-02 03:04:05")));
        QCOMPARE(value(QStringLiteral("SELECT updated_at FROM scripts")).toString(), QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts")).toInt(), 301);
        QVERIFY(value(QStringLiteral("SELECT team_id FROM scripts")).isNull());

        s.cloudCategoryId = 302;
        QVERIFY(model.updateScriptLocalOnly(s));
        QCOMPARE(value(QStringLiteral("SELECT cloud_category_id FROM scripts")).toInt(), 302);
        // Without a time: now, on the same (UTC) clock as CURRENT_TIMESTAMP.
        QDateTime stored = QDateTime::fromString(value(QStringLiteral("SELECT updated_at FROM scripts")).toString(),
                                                 QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        stored.setTimeZone(QTimeZone::utc());
        QVERIFY(qAbs(stored.secsTo(QDateTime::currentDateTimeUtc())) < 120);

        s.id = 999;  // no row: nothing changes, no error
        QVERIFY(model.updateScriptLocalOnly(s));
        QCOMPARE(count(), 1);
    }

    void hotkeyGoesToCloudFirst()
    {
        ScriptModel model(m_db);
        Row r;
        r.cloudId = 3;
        r.hotkey = QStringLiteral("F1");
        const int id = addRow(r);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SyncService未设置，无法云端更新")));
        QVERIFY(!model.updateScriptHotkey(id, QStringLiteral("F2")));

        FakeSyncService sync;
        model.setSyncService(&sync);
        FakeScriptSyncHandler::SaveResult refused;
        refused.accept = false;
        sync.scripts()->nextSaves << refused;
        QTest::ignoreMessage(QtWarningMsg, "ScriptModel::updateScriptHotkey - 云端更新失败");
        QVERIFY(!model.updateScriptHotkey(id, QStringLiteral("F2")));
        QCOMPARE(model.getScriptById(id).hotkey, QStringLiteral("F1"));
        QCOMPARE(sync.scripts()->saves.last().first.hotkey, QStringLiteral("F2"));

        QVERIFY(model.updateScriptHotkey(id, QStringLiteral("F3")));
        QCOMPARE(model.getScriptById(id).hotkey, QStringLiteral("F3"));
        QVERIFY(model.updateScriptHotkey(id, QString()));
        QCOMPARE(model.getScriptById(id).hotkey, QString());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("话术不存在")));
        QVERIFY(!model.updateScriptHotkey(id + 50, QStringLiteral("F4")));
    }

    void hotkeyIgnoresAccountSwitchDuringWait()
    {
        // Account 12 has a row with the same local id as account 11's.
        openFreshAccount(12);
        addCategory(QStringLiteral("b"));
        const int otherId = addRow({});
        m_db = openFreshAccount(11);
        addCategory(QStringLiteral("c1"), 301);
        const int id = addRow({});
        QCOMPARE(id, otherId);

        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        sync.scripts()->duringSave = [this]() { QVERIFY(m_db->reopenForUser(12)); };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("用户已切换")));
        QVERIFY(!model.updateScriptHotkey(id, QStringLiteral("Ctrl+9")));
        QCOMPARE(model.getScriptById(otherId).hotkey, QString());
        QCOMPARE(m_db->currentUserId(), 12);
    }

    // --------------------------------------------------------------- deletes

    void deleteWithoutSyncService()
    {
        ScriptModel model(m_db);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        QSignalSpy failed(&model, &ScriptModel::scriptDeleteFailed);
        QVERIFY(!model.deleteScript(12345));
        QCOMPARE(deleted.size() + failed.size(), 0);

        const int local = addRow({});  // never synced: still needs the service
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SyncService未设置")));
        QVERIFY(!model.deleteScript(local));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("同步服务未可用"));
        QCOMPARE(count(), 1);
    }

    void deleteNeverSyncedRowAtOnce()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        Row r;
        r.categoryId = 2;
        const int id = addRow(r);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("脏数据兜底")));
        QVERIFY(model.deleteScript(id));
        QCOMPARE(count(), 0);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.first(), (QList<QVariant>{id, 2}));
        QVERIFY(sync.scripts()->deletes.isEmpty());
    }

    void deleteWaitsForCloudConfirmation()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        Row r;
        r.cloudId = 900; const int id = addRow(r);
        r.cloudId = 901; r.sortOrder = 7; const int neighbour = addRow(r);

        QVERIFY(model.deleteScript(id));
        QCOMPARE(sync.scripts()->deletes, (QList<QPair<int, int>>{{id, 900}}));
        QCOMPARE(count(), 2);  // nothing local until the cloud confirms
        QVERIFY(deleted.isEmpty());

        QJsonArray affected;
        affected.append(QJsonObject{{QStringLiteral("cloud_id"), 901}, {QStringLiteral("sort_order"), 1}});
        sync.scripts()->completeDelete(900, true, QString(), affected);
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.first(), (QList<QVariant>{id, 1}));
        QCOMPARE(count(), 1);
        QCOMPARE(model.getScriptById(neighbour).sortOrder, 1);
    }

    void refusedCloudDeleteKeepsRow()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        QSignalSpy failed(&model, &ScriptModel::scriptDeleteFailed);
        Row r;
        r.cloudId = 902;
        const int id = addRow(r);
        sync.scripts()->deleteMode = FakeScriptSyncHandler::DeleteMode::Fail;
        sync.scripts()->deleteError = QStringLiteral("操作失败，请稍后重试");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("收到云端删除失败通知")));
        QVERIFY(model.deleteScript(id));
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().first().toString(), QStringLiteral("操作失败，请稍后重试"));
        QCOMPARE(count(), 1);
    }

    void callbacksWithoutLocalRow()
    {
        ScriptModel model(m_db);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        QSignalSpy failed(&model, &ScriptModel::scriptDeleteFailed);
        model.onCloudDeleteSuccess(4444);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("收到云端删除失败通知")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("本地无对应记录")));
        model.onCloudDeleteFailed(0, QStringLiteral("x"));
        QCOMPARE(deleted.size() + failed.size(), 0);
    }

    void localCleanupFailureIsRetriedAndHidden()
    {
        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        Row r;
        r.cloudId = 903;
        r.title = QStringLiteral("退款说明");
        const int id = addRow(r);
        exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON scripts BEGIN SELECT RAISE(ABORT, 'busy'); END"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除话术失败")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除话术失败")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除话术失败")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("云端已删但本地清理失败")));
        model.onCloudDeleteSuccess(903);
        // Retries run on timers: had they run in the caller, the final report
        // would already be here.
        QVERIFY2(deleted.isEmpty(), "retries must not block the caller");
        QVERIFY(deleted.wait(2000));
        QCOMPARE(deleted.first(), (QList<QVariant>{id, 1}));
        QCOMPARE(count(), 1);
        // The row the cloud deleted no longer shows up in the search ...
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("删除话术失败")));
        QVERIFY(model.searchScripts(QStringLiteral("退款")).isEmpty());

        // ... and goes for good once the database lets it.
        exec(QStringLiteral("DROP TRIGGER keep"));
        model.clearScriptCache();
        QVERIFY(model.searchScripts(QStringLiteral("退款")).isEmpty());
        QCOMPARE(count(), 0);
    }

    void deleteCallbackAfterAccountSwitchIsIgnored()
    {
        openFreshAccount(12);
        addCategory(QStringLiteral("b"));
        Row other;
        other.cloudId = 904;  // same cloud id in the other account's file
        addRow(other);
        m_db = openFreshAccount(11);
        addCategory(QStringLiteral("c1"), 301);
        Row r;
        r.cloudId = 904;
        const int id = addRow(r);

        ScriptModel model(m_db);
        FakeSyncService sync;
        model.setSyncService(&sync);
        QSignalSpy deleted(&model, &ScriptModel::scriptDeleted);
        QVERIFY(model.deleteScript(id));
        QVERIFY(m_db->reopenForUser(12));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("用户已切换")));
        sync.scripts()->completeDelete(904, true);
        // Runs the posted callback; the expected warning proves it ran.
        QCoreApplication::sendPostedEvents();
        QVERIFY(deleted.isEmpty());
        QCOMPARE(count(), 1);
    }

    void modelGoneBeforeCallback()
    {
        FakeSyncService sync;
        Row r;
        r.cloudId = 905;
        const int id = addRow(r);
        {
            ScriptModel model(m_db);
            model.setSyncService(&sync);
            QVERIFY(model.deleteScript(id));
        }
        sync.scripts()->completeDelete(905, true);
        QCoreApplication::sendPostedEvents();  // the posted callback finds no model and does nothing
        QCOMPARE(count(), 1);
    }

    void categoryDeleteAndCounts()
    {
        ScriptModel model(m_db);
        Row r;
        r.sortOrder = 3; addRow(r); addRow(r);
        r.categoryId = 2; addRow(r);
        QVERIFY(model.isSortOrderOccupied(1, 3));
        QVERIFY(!model.isSortOrderOccupied(1, 4));
        QCOMPARE(model.getTotalScriptCount(), 3);
        QVERIFY(model.deleteScriptsByCategoryLocalOnly(1));
        QVERIFY(model.deleteScriptsByCategoryLocalOnly(1));  // nothing left: still true
        QCOMPARE(model.getTotalScriptCount(), 1);

        QTest::ignoreMessage(QtWarningMsg, "ScriptModel::syncScriptToCloud - SyncService未设置");
        QVERIFY(!model.syncScriptToCloud(Script()));
        FakeSyncService sync;
        model.setSyncService(&sync);
        QVERIFY(model.syncScriptToCloud(Script()));
        QCOMPARE(sync.scripts()->saves.size(), 1);
    }
};

TIVRA_TEST_MAIN_CORE(TestScriptModel)
#include "tst_scriptmodel.moc"
