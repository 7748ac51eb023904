#include "support/TestEnvironment.h"

#include "core/Category.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

QString compact(const QJsonArray &items)
{
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
}

QJsonArray parsedArray(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isArray() ? doc.array() : QJsonArray();
}

} // namespace

// Carries records through a queued connection, as the store's workers do.
class RecordEmitter : public QObject
{
    Q_OBJECT
signals:
    void scriptsReady(const QList<Script> &scripts);
    void categoriesReady(const QList<Category> &categories);
    void phrasesReady(const QList<FrequentPhrase> &phrases);
};

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaultScriptHasNoContent()
    {
        const Script s;
        QCOMPARE(s.id, 0);
        QCOMPARE(s.jsonData, QStringLiteral("[]"));
        QVERIFY(s.contentItems().isEmpty());
        QVERIFY(s.imageFiles.isEmpty());
        QVERIFY(!s.createdAt.isValid());
        QVERIFY(!s.updatedAt.isValid());
        QVERIFY(!s.isTemporary);
        QVERIFY(!s.hasImagesComputed);
    }

    void contentItems_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");

        QTest::newRow("not json") << "{oops" << "[]";
        QTest::newRow("empty text") << "" << "[]";
        QTest::newRow("empty object") << "{}" << "[]";
        QTest::newRow("scalar") << "42" << "[]";
        QTest::newRow("blocks not a list") << R"({"blocks":"x"})" << "[]";
        QTest::newRow("array kept as is, odd elements too")
            << R"([{"type":1,"value":"a"},{"type":3,"value":"v"},5])"
            << R"([{"type":1,"value":"a"},{"type":3,"value":"v"},5])";
        QTest::newRow("block form: trimmed kinds, untouched text, trimmed names")
            << R"({"blocks":[{"type":" Paragraph ","content":" hi "},{"type":"image","file_name":"   "},)"
               R"({"type":"image","file_name":" a.png "},{"type":"video","content":"x"},7]})"
            << R"([{"type":1,"value":" hi "},{"type":2,"value":"a.png"}])";
        QTest::newRow("block form: empty text still an item")
            << R"({"blocks":[{"type":"TEXT"},{"type":"text","content":"第二段"}]})"
            << R"([{"type":1,"value":""},{"type":1,"value":"第二段"}])";
        QTest::newRow("block form: empty list") << R"({"blocks":[]})" << "[]";
    }

    void contentItems()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        Script s;
        s.jsonData = json;
        QCOMPARE(compact(s.contentItems()), expected);
    }

    void appendTextBlock_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("fresh") << "[]" << "你好\n#分段#x" << R"([{"type":1,"value":"你好\n#分段#x"}])";
        QTest::newRow("block form rewritten as array, converted items first")
            << R"({"blocks":[{"type":"image","file_name":"p.png"}]})" << "t"
            << R"([{"type":2,"value":"p.png"},{"type":1,"value":"t"}])";
        QTest::newRow("bad json is discarded") << "{oops" << "t" << R"([{"type":1,"value":"t"}])";
    }

    void appendTextBlock()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Script s;
        s.jsonData = json;
        s.plainContent = QStringLiteral("unchanged");
        s.appendTextBlock(text);
        QCOMPARE(compact(parsedArray(s.jsonData)), expected);
        QCOMPARE(s.plainContent, QStringLiteral("unchanged"));
        QVERIFY(s.imageFiles.isEmpty());
        // Writers produce the indented form.
        QVERIFY(s.jsonData.contains(QLatin1Char('\n')));
    }

    void emptyAppendsChangeNothing()
    {
        Script s;
        s.jsonData = QStringLiteral("{oops");
        s.imageFiles = QStringLiteral("a.png");
        s.appendTextBlock(QString());
        s.appendImageBlock(QString());
        s.addImageFile(QString());
        QCOMPARE(s.jsonData, QStringLiteral("{oops"));
        QCOMPARE(s.imageFiles, QStringLiteral("a.png"));
    }

    void appendImageBlockKeepsItemsAndNamesInStep()
    {
        Script s;
        s.appendTextBlock(QStringLiteral("看图"));
        s.appendImageBlock(QStringLiteral("a.png"));
        s.appendImageBlock(QStringLiteral("a.png"));
        QCOMPARE(compact(s.contentItems()),
                 QStringLiteral(R"([{"type":1,"value":"看图"},{"type":2,"value":"a.png"},{"type":2,"value":"a.png"}])"));
        // The same picture shown twice is still one file.
        QCOMPARE(s.imageFiles, QStringLiteral("a.png|"));
    }

    void addImageFile_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("after");

        QTest::newRow("first name gets a final bar") << "" << "a.png" << "a.png|";
        QTest::newRow("second name") << "a.png|" << "b.png" << "a.png|b.png|";
        QTest::newRow("known name") << "a.png|b.png|" << "a.png" << "a.png|b.png|";
        QTest::newRow("case matters") << "a.png|b.png|" << "A.png" << "a.png|b.png|A.png|";
        QTest::newRow("known name without final bar") << "a.png" << "a.png" << "a.png";
        QTest::newRow("other writer's form is normalised") << "|a.png||" << "b.png" << "a.png|b.png|";
        QTest::newRow("prefix of a known name is new") << "ab.png|" << "b.png" << "ab.png|b.png|";
    }

    void addImageFile()
    {
        QFETCH(QString, before);
        QFETCH(QString, name);
        QFETCH(QString, after);
        Script s;
        s.imageFiles = before;
        s.addImageFile(name);
        QCOMPARE(s.imageFiles, after);
    }

    void hasImagesIsCachedPerRecord()
    {
        Script original;
        Script copyBeforeFirstCall = original;

        QVERIFY(!original.hasImages());
        original.addImageFile(QStringLiteral("a.png"));
        QVERIFY(!original.hasImages()); // answer kept for the record's life

        // A copy carries the cache with it.
        Script copyAfter = original;
        QVERIFY(copyAfter.hasImagesComputed);
        QVERIFY(!copyAfter.hasImages());

        copyBeforeFirstCall.addImageFile(QStringLiteral("a.png"));
        QVERIFY(copyBeforeFirstCall.hasImages());
    }

    void scriptCopiesAreIndependentAndMovesEmptyTheSource()
    {
        Script a;
        a.id = 5;
        a.title = QStringLiteral("退款流程");
        a.plainContent = QStringLiteral("内容");
        a.clientRequestId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        a.createdAt = QDateTime::currentDateTimeUtc();

        Script b = a;
        b.title = QStringLiteral("改");
        QCOMPARE(a.title, QStringLiteral("退款流程"));

        Script c = std::move(a);
        QCOMPARE(c.id, 5);
        QCOMPARE(c.plainContent, QStringLiteral("内容"));
        QCOMPARE(c.clientRequestId, b.clientRequestId);
        QVERIFY(a.title.isEmpty());
        QVERIFY(a.plainContent.isEmpty());

        Script d;
        d = std::move(c);
        QCOMPARE(d.title, QStringLiteral("退款流程"));
        QVERIFY(c.title.isEmpty());
    }

    void categoryRecordsDefaultsAndValueSemantics()
    {
        const Category c;
        QCOMPARE(c.id, 0);
        QCOMPARE(c.groupId, 0);
        QVERIFY(c.name.isEmpty());
        QVERIFY(c.color.isEmpty());
        QVERIFY(!c.createdAt.isValid());
        QVERIFY(!c.updatedAt.isValid());
        QVERIFY(c.clientRequestId.isEmpty());

        CategoryGroup g;
        g.name = QStringLiteral("默认分组");
        CategoryGroup copy = g;
        copy.name = QStringLiteral("售后");
        QCOMPARE(g.name, QStringLiteral("默认分组"));

        FrequentPhrase p;
        p.content = QStringLiteral("稍等");
        FrequentPhrase moved(std::move(p));
        QCOMPARE(moved.content, QStringLiteral("稍等"));
        QVERIFY(p.content.isEmpty());
        FrequentPhrase assigned;
        assigned = std::move(moved);
        QVERIFY(moved.content.isEmpty());
    }

    void recordsAreKnownByName()
    {
        registerRecordMetaTypes();
        for (const char *name : {"Script", "QList<Script>", "Category", "QList<Category>", "FrequentPhrase",
                                 "QList<FrequentPhrase>"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);

        Script s;
        s.title = QStringLiteral("t");
        const QVariant v = QVariant::fromValue(s);
        QCOMPARE(v.typeName(), "Script");
        QCOMPARE(v.value<Script>().title, QStringLiteral("t"));
    }

    void recordsTravelThroughQueuedSignals()
    {
        RecordEmitter emitter;
        QThread worker;
        emitter.moveToThread(&worker);
        worker.start();

        QList<Script> gotScripts;
        QList<Category> gotCategories;
        QList<FrequentPhrase> gotPhrases;
        QObject receiver;
        connect(&emitter, &RecordEmitter::scriptsReady, &receiver,
                [&](const QList<Script> &l) { gotScripts = l; }, Qt::QueuedConnection);
        connect(&emitter, &RecordEmitter::categoriesReady, &receiver,
                [&](const QList<Category> &l) { gotCategories = l; }, Qt::QueuedConnection);
        connect(&emitter, &RecordEmitter::phrasesReady, &receiver,
                [&](const QList<FrequentPhrase> &l) { gotPhrases = l; }, Qt::QueuedConnection);

        QMetaObject::invokeMethod(&emitter, [&emitter] {
            Script s;
            s.id = 7;
            s.isTemporary = true;
            Category c;
            c.name = QStringLiteral("售前");
            FrequentPhrase p;
            p.content = QStringLiteral("好的");
            emit emitter.scriptsReady({s});
            emit emitter.categoriesReady({c});
            emit emitter.phrasesReady({p});
        });

        QTRY_COMPARE(gotPhrases.size(), 1);
        worker.quit();
        worker.wait();
        QCOMPARE(gotScripts.size(), 1);
        QCOMPARE(gotScripts.first().id, 7);
        QVERIFY(gotScripts.first().isTemporary);
        QCOMPARE(gotCategories.first().name, QStringLiteral("售前"));
        QCOMPARE(gotPhrases.first().content, QStringLiteral("好的"));
    }
};

TIVRA_TEST_MAIN_CORE(TestRecords)
#include "tst_records.moc"
