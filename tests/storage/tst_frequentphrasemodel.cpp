// Frequent phrases: text rules, local-first writes mirrored to the cloud, and
// the undo of a change whose cloud request fails.

#include "support/FakeSync.h"
#include "support/TestEnvironment.h"

#include "CategoryFixtures.h"
#include "storage/DatabaseManager.h"
#include "storage/FrequentPhraseModel.h"

#include <ctime>

using namespace categorytest;
using tivra::test::FakeFrequentPhraseSyncHandler;
using tivra::test::FakeSyncService;

namespace {

const int kUser = 31;
const int kOtherUser = 32;

QStringList phrases()
{
    return column(QStringLiteral("SELECT content FROM frequent_phrases ORDER BY sort_order, id"));
}

QStringList orders()
{
    return column(QStringLiteral("SELECT content || ':' || sort_order FROM frequent_phrases ORDER BY sort_order, id"));
}

int seed(const QString &content, int sortOrder, int cloudId = 0)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, created_at, updated_at) "
                             "VALUES (?, ?, ?, '2020-01-01 00:00:00', '2020-01-02 00:00:00')"));
    q.addBindValue(cloudId);
    q.addBindValue(content);
    q.addBindValue(sortOrder);
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

QString row(int id)
{
    return value(QStringLiteral("SELECT content || '|' || cloud_id || '|' || sort_order || '|' || created_at || '|' || "
                                "updated_at FROM frequent_phrases WHERE id = ?"),
                 {id})
        .toString();
}

// Both signals of the model, in the order they came.
struct SignalLog
{
    explicit SignalLog(FrequentPhraseModel &model)
    {
        QObject::connect(&model, &FrequentPhraseModel::frequentPhrasesChanged, [this]() { events << QStringLiteral("changed"); });
        QObject::connect(&model, &FrequentPhraseModel::frequentPhraseSyncFailed,
                         [this](const QString &message) { events << QStringLiteral("failed:") + message; });
    }
    QStringList events;
};

} // namespace

class TestFrequentPhraseModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone other than UTC, so a local-time write shows up as a fault.
        qputenv("TZ", "CST-8");
        tzset();
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
    }

    void init()
    {
        QVERIFY(reopenAccount(kUser));
        QVERIFY(exec(QStringLiteral("DELETE FROM frequent_phrases")));
    }

    // Stored in UTC like the column default, read back as the same instant.
    void timesAreUtc()
    {
        FrequentPhraseModel model(DatabaseManager::instance());
        QVERIFY(model.addFrequentPhrase(QStringLiteral("时区")));
        for (const char *column : {"created_at", "updated_at"}) {
            QSqlQuery q(DatabaseManager::instance()->database());
            QVERIFY(q.exec(QStringLiteral("SELECT abs(strftime('%s', %1) - strftime('%s', 'now')) FROM frequent_phrases")
                               .arg(QLatin1String(column))));
            QVERIFY(q.next());
            QVERIFY2(q.value(0).toInt() < 3600, qPrintable(QLatin1String(column) + QStringLiteral(" off by ") + q.value(0).toString()));
        }
        const QList<FrequentPhrase> phrases = model.getAllFrequentPhrases();
        QCOMPARE(phrases.size(), 1);
        QVERIFY(qAbs(phrases.first().createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
    }

    // ---- Text rules ----

    void normalisation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");

        QTest::newRow("blanks and a zero-width space")
            << QStringLiteral("  早上好\u200B欢迎  ") << QStringLiteral("早上好 欢迎");
        QTest::newRow("tab and line feed") << QStringLiteral("a\tb\nc") << QStringLiteral("a b c");
        QTest::newRow("byte order mark and joiners") << QStringLiteral("\uFEFFhi\u200D\u200Cthere")
                                                    << QStringLiteral("hi there");
        QTest::newRow("delete character") << QStringLiteral("x\u007Fy") << QStringLiteral("x y");
        QTest::newRow("inner runs") << QStringLiteral("多个   空格") << QStringLiteral("多个 空格");
    }

    void normalisation()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QCOMPARE(FrequentPhraseModel::normalizePhraseText(input), stored);
        FrequentPhraseModel model(DatabaseManager::instance());
        QVERIFY(model.addFrequentPhrase(input));
        QCOMPARE(phrases(), QStringList{stored});
    }

    void validation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedError");  // empty: accepted

        const QString tooLong = QStringLiteral("短语长度不能超过 40 个字符");
        const QString astral = QStringLiteral("😀");
        QTest::newRow("empty") << QString() << QStringLiteral("短语不能为空");
        QTest::newRow("only invisible characters") << QStringLiteral(" \u200B\t ") << QStringLiteral("短语不能为空");
        QTest::newRow("40 characters") << QString(40, QChar(0x5B57)) << QString();
        QTest::newRow("41 characters") << QString(41, QChar(0x5B57)) << tooLong;
        QTest::newRow("40 code points outside the BMP") << astral.repeated(40) << QString();
        QTest::newRow("41 code points outside the BMP") << astral.repeated(41) << tooLong;
        QTest::newRow("40 after trimming") << QStringLiteral("  ") + QString(40, QLatin1Char('a')) + QStringLiteral("  ")
                                           << QString();
    }

    void validation()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedError);
        FrequentPhraseModel model(DatabaseManager::instance());
        QCOMPARE(model.addFrequentPhrase(text), expectedError.isEmpty());
        QCOMPARE(model.lastError(), expectedError);
        QCOMPARE(count(QStringLiteral("frequent_phrases")), expectedError.isEmpty() ? 1 : 0);

        // Updates follow the same rules.
        QVERIFY(exec(QStringLiteral("DELETE FROM frequent_phrases")));
        const int id = seed(QStringLiteral("原文"), 9);
        QCOMPARE(model.updateFrequentPhrase(id, text), expectedError.isEmpty());
        QCOMPARE(model.lastError(), expectedError);
    }

    void uniqueness()
    {
        FrequentPhraseModel model(DatabaseManager::instance());
        QVERIFY(model.addFrequentPhrase(QStringLiteral("你好")));
        QVERIFY(!model.addFrequentPhrase(QStringLiteral(" 你好\u200B")));
        QCOMPARE(model.lastError(), QStringLiteral("该短语已存在"));
        QVERIFY(model.addFrequentPhrase(QStringLiteral("您好")));
        QCOMPARE(phrases(), (QStringList{QStringLiteral("你好"), QStringLiteral("您好")}));

        const int id = value(QStringLiteral("SELECT id FROM frequent_phrases WHERE content = '你好'")).toInt();
        QVERIFY(model.updateFrequentPhrase(id, QStringLiteral("你好")));  // its own text
        QVERIFY(!model.updateFrequentPhrase(id, QStringLiteral("您好")));
        QCOMPARE(model.lastError(), QStringLiteral("该短语已存在"));
        QVERIFY(!model.updateFrequentPhrase(id + 100, QStringLiteral("别的")));
        QCOMPARE(model.lastError(), QStringLiteral("未找到要更新的短语"));
        QVERIFY(!model.deleteFrequentPhrase(id + 100));
        QCOMPARE(model.lastError(), QStringLiteral("未找到要删除的短语"));
        QVERIFY(!model.moveFrequentPhraseUp(id + 100));
        QCOMPARE(model.lastError(), QStringLiteral("未找到要移动的短语"));
    }

    // ---- Local-only set-ups ----

    void localOnly_data()
    {
        QTest::addColumn<bool>("serviceWithoutHandler");
        QTest::newRow("no sync service") << false;
        QTest::newRow("service without phrase handler") << true;
    }

    void localOnly()
    {
        QFETCH(bool, serviceWithoutHandler);
        FakeSyncService service;
        service.dropPhraseHandler();
        FrequentPhraseModel model(DatabaseManager::instance());
        if (serviceWithoutHandler)
            model.setSyncService(&service);
        SignalLog log(model);

        seed(QStringLiteral("有云端"), 1, 55);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("甲")));
        const int id = value(QStringLiteral("SELECT id FROM frequent_phrases WHERE content = '甲'")).toInt();
        QVERIFY(model.updateFrequentPhrase(id, QStringLiteral("乙")));
        QVERIFY(model.moveFrequentPhraseUp(id));
        QCOMPARE(phrases(), (QStringList{QStringLiteral("乙"), QStringLiteral("有云端")}));
        QVERIFY(model.deleteFrequentPhrase(id));
        QCOMPARE(phrases(), QStringList{QStringLiteral("有云端")});
        QVERIFY(!model.hasPendingOperations());
        QCOMPARE(log.events, QStringList(4, QStringLiteral("changed")));
    }

    // ---- The handler refuses the request ----

    void refusedRequestIsUndoneAtOnce()
    {
        FakeSyncService service;
        service.phrases()->ready = false;
        service.phrases()->notReadyError = QStringLiteral("用户未登录");
        const int synced = seed(QStringLiteral("甲"), 1, 55);
        const int other = seed(QStringLiteral("乙"), 2, 56);
        const QString syncedRow = row(synced);
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        SignalLog log(model);

        QVERIFY(!model.addFrequentPhrase(QStringLiteral("丙")));
        QCOMPARE(model.lastError(), QStringLiteral("用户未登录"));
        QVERIFY(!model.updateFrequentPhrase(synced, QStringLiteral("改")));
        QCOMPARE(model.lastError(), QStringLiteral("用户未登录"));
        QCOMPARE(row(synced), syncedRow);
        QVERIFY(!model.deleteFrequentPhrase(synced));
        QCOMPARE(row(synced), syncedRow);  // back under its own id
        QVERIFY(!model.moveFrequentPhraseUp(other));
        QCOMPARE(model.lastError(), QStringLiteral("用户未登录"));
        QCOMPARE(phrases(), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        QVERIFY(!model.hasPendingOperations());
        // Only the move had shown its change (and then the undo); no failure
        // is announced for a refusal, the caller has it in lastError.
        QCOMPARE(log.events, (QStringList{QStringLiteral("changed"), QStringLiteral("changed")}));
    }

    // ---- The cloud answers later ----

    void laterFailureUndoes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");

        QTest::newRow("add") << "add" << "网络超时" << QStringLiteral("新增常用短语已撤销：网络超时");
        QTest::newRow("add, no reason") << "add" << "" << QStringLiteral("新增常用短语已撤销：云端同步失败");
        QTest::newRow("update") << "update" << "网络超时" << QStringLiteral("修改常用短语已撤销：网络超时");
        QTest::newRow("delete") << "delete" << "短语不存在" << QStringLiteral("短语不存在");
        QTest::newRow("delete, no reason") << "delete" << "" << QStringLiteral("常用短语云端删除失败，已恢复本地数据");
        QTest::newRow("move") << "move" << "网络超时" << QStringLiteral("常用短语排序已撤销：网络超时");
    }

    void laterFailureUndoes()
    {
        QFETCH(QString, operation);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        const int a = seed(QStringLiteral("甲"), 1, 55);
        const int b = seed(QStringLiteral("乙"), 2, 56);
        const QStringList rowsBefore = {row(a), row(b)};
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);

        bool ok = false;
        if (operation == QLatin1String("add"))
            ok = model.addFrequentPhrase(QStringLiteral("丙"));
        else if (operation == QLatin1String("update"))
            ok = model.updateFrequentPhrase(a, QStringLiteral("改"));
        else if (operation == QLatin1String("delete"))
            ok = model.deleteFrequentPhrase(a);
        else
            ok = model.moveFrequentPhraseDown(a);
        QVERIFY(ok);
        QVERIFY(model.hasPendingOperations());
        QVERIFY(phrases() != (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));

        SignalLog log(model);
        service.phrases()->completeNext(false, reason);
        QCOMPARE(log.events, (QStringList{QStringLiteral("changed"), QStringLiteral("failed:") + message}));
        QCOMPARE((QStringList{row(a), row(b)}), rowsBefore);
        QCOMPARE(count(QStringLiteral("frequent_phrases")), 2);
        QVERIFY(!model.hasPendingOperations());
    }

    void successWritesServerValues()
    {
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("新短语")));
        const int id = value(QStringLiteral("SELECT id FROM frequent_phrases")).toInt();
        QCOMPARE(service.phrases()->pending.size(), 1);
        const FrequentPhrase sent = service.phrases()->pending.first().phrase;
        QCOMPARE(sent.id, id);
        QCOMPARE(sent.sortOrder, 1);
        QCOMPARE(sent.clientRequestId.size(), 36);
        QVERIFY(model.isPhraseSyncing(id));

        service.phrases()->completeNext(true);
        QVERIFY(!model.hasPendingOperations());
        QCOMPARE(row(id), QStringLiteral("新短语|700|1|2026-01-01 10:00:00|2026-01-01 10:00:00"));
    }

    void reorderSuccessTakesServerOrder()
    {
        const int a = seed(QStringLiteral("a"), 1, 55);
        seed(QStringLiteral("b"), 2, 56);
        const int c = seed(QStringLiteral("c"), 3);  // never synchronised
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.moveFrequentPhraseDown(a));
        QCOMPARE(orders(), (QStringList{QStringLiteral("b:1"), QStringLiteral("a:2"), QStringLiteral("c:3")}));
        QCOMPARE(service.phrases()->pending.first().phrases.size(), 3);

        service.phrases()->completeNext(true);
        QCOMPARE(orders(), (QStringList{QStringLiteral("b:1"), QStringLiteral("a:2"), QStringLiteral("c:3")}));
        QCOMPARE(row(a).section(QLatin1Char('|'), 4), QStringLiteral("2026-01-01 10:00:00"));
        // A phrase the server does not know keeps its own time.
        QVERIFY(row(c).section(QLatin1Char('|'), 4) != QStringLiteral("2026-01-01 10:00:00"));
    }

    void changesWaitForTheirAnswer()
    {
        const int other = seed(QStringLiteral("别的"), 1, 56);
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("甲")));
        const int id = value(QStringLiteral("SELECT id FROM frequent_phrases WHERE content = '甲'")).toInt();

        QVERIFY(!model.updateFrequentPhrase(id, QStringLiteral("乙")));
        QCOMPARE(model.lastError(), QStringLiteral("该短语正在同步，请稍后重试"));
        QVERIFY(!model.deleteFrequentPhrase(id));
        QCOMPARE(model.lastError(), QStringLiteral("该短语正在同步，请稍后重试"));
        QVERIFY(!model.moveFrequentPhraseDown(other));
        QCOMPARE(model.lastError(), QStringLiteral("常用短语正在同步，请稍后重试"));
        QVERIFY(model.updateFrequentPhrase(other, QStringLiteral("别的2")));  // another phrase is free

        service.phrases()->completeAll(true);
        QVERIFY(model.updateFrequentPhrase(id, QStringLiteral("乙")));
    }

    void moveRenumbersDensely()
    {
        seed(QStringLiteral("a"), 5);
        const int b = seed(QStringLiteral("b"), 5);
        const int c = seed(QStringLiteral("c"), 9);
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);

        const int first = value(QStringLiteral("SELECT MIN(id) FROM frequent_phrases")).toInt();
        QVERIFY(!model.moveFrequentPhraseUp(first));
        QVERIFY(model.lastError().isEmpty());
        QVERIFY(!model.moveFrequentPhraseDown(c));
        QVERIFY(model.lastError().isEmpty());

        QVERIFY(model.moveFrequentPhraseDown(b));
        QCOMPARE(orders(), (QStringList{QStringLiteral("a:1"), QStringLiteral("c:2"), QStringLiteral("b:3")}));
        // No phrase has a cloud copy: nothing to tell the cloud.
        QVERIFY(service.phrases()->pending.isEmpty());
        QVERIFY(!model.hasPendingOperations());
    }

    void deleteOfLocalPhraseCompletesAtOnce()
    {
        const int id = seed(QStringLiteral("本地"), 1, 0);
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        SignalLog log(model);
        QVERIFY(model.deleteFrequentPhrase(id));
        QVERIFY(!model.hasPendingOperations());
        QCOMPARE(count(QStringLiteral("frequent_phrases")), 0);
        QCOMPARE(log.events, QStringList{QStringLiteral("changed")});
    }

    void answerAfterAccountSwitchIsIgnored()
    {
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("甲")));

        QVERIFY(DatabaseManager::instance()->reopenForUser(kOtherUser));
        QVERIFY(exec(QStringLiteral("DELETE FROM frequent_phrases")));
        seed(QStringLiteral("别人的"), 1);
        SignalLog log(model);
        service.phrases()->completeNext(false, QStringLiteral("网络超时"));
        QVERIFY(log.events.isEmpty());
        QCOMPARE(phrases(), QStringList{QStringLiteral("别人的")});
        QVERIFY(!model.hasPendingOperations());

        QVERIFY(DatabaseManager::instance()->reopenForUser(kUser));
        QCOMPARE(phrases(), QStringList{QStringLiteral("甲")});
    }

    // ---- Changes whose answer can no longer arrive ----

    void newServiceUndoesWaitingChanges()
    {
        const int a = seed(QStringLiteral("甲"), 1, 55);
        FakeSyncService first;
        FakeSyncService second;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&first);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("新")));
        QVERIFY(model.updateFrequentPhrase(a, QStringLiteral("改")));

        SignalLog log(model);
        model.setSyncService(&second);
        QCOMPARE(phrases(), QStringList{QStringLiteral("甲")});
        QVERIFY(!model.hasPendingOperations());
        QCOMPARE(log.events, (QStringList{QStringLiteral("changed"),
                                          QStringLiteral("failed:修改常用短语已撤销：同步服务已切换"),
                                          QStringLiteral("failed:新增常用短语已撤销：同步服务已切换")}));

        // A late answer through the old handler changes nothing.
        first.phrases()->completeAll(true);
        QCOMPARE(phrases(), QStringList{QStringLiteral("甲")});
        QCOMPARE(log.events.size(), 3);

        // The same service again keeps what waits.
        QVERIFY(model.addFrequentPhrase(QStringLiteral("再来")));
        model.setSyncService(&second);
        QVERIFY(model.hasPendingOperations());
        second.phrases()->completeAll(true);
        QVERIFY(!model.hasPendingOperations());
        QCOMPARE(value(QStringLiteral("SELECT cloud_id FROM frequent_phrases WHERE content = '再来'")).toInt(), 700);
    }

    void droppedHandlerUndoesWaitingChanges()
    {
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.addFrequentPhrase(QStringLiteral("新")));
        SignalLog log(model);

        service.dropPhraseHandler();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(log.events, (QStringList{QStringLiteral("changed"),
                                          QStringLiteral("failed:新增常用短语已撤销：同步服务已切换")}));
        QCOMPARE(count(QStringLiteral("frequent_phrases")), 0);
        QVERIFY(!model.hasPendingOperations());
        QVERIFY(model.addFrequentPhrase(QStringLiteral("本地")));  // local only from now on
        QVERIFY(!model.hasPendingOperations());
    }

    void failedMoveKeepsLaterTextEdits()
    {
        const int a = seed(QStringLiteral("a"), 1, 55);
        const int b = seed(QStringLiteral("b"), 2, 56);
        FakeSyncService service;
        FrequentPhraseModel model(DatabaseManager::instance());
        model.setSyncService(&service);
        QVERIFY(model.moveFrequentPhraseDown(a));
        QVERIFY(model.updateFrequentPhrase(a, QStringLiteral("a2")));

        service.phrases()->completeNext(false, QStringLiteral("网络超时"));  // the move
        QCOMPARE(orders(), (QStringList{QStringLiteral("a2:1"), QStringLiteral("b:2")}));
        service.phrases()->completeNext(true);  // the text edit
        QCOMPARE(row(a).section(QLatin1Char('|'), 0, 1), QStringLiteral("a2|55"));
        QCOMPARE(row(b).section(QLatin1Char('|'), 0, 1), QStringLiteral("b|56"));
    }
};

TIVRA_TEST_MAIN_CORE(TestFrequentPhraseModel)
#include "tst_frequentphrasemodel.moc"
