#include "support/TestEnvironment.h"

#include "core/ScriptSegmentUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject text(const QString &value)
{
    return {{QStringLiteral("type"), 1}, {QStringLiteral("value"), value}};
}

QJsonObject image(const QString &value)
{
    return {{QStringLiteral("type"), 2}, {QStringLiteral("value"), value}};
}

QString toJson(const QJsonArray &items)
{
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
}

// "text|image,image" for one segment, after checking that its three content
// forms agree: the items are the text (when not empty) then the images, and
// imageFiles lists the same images with a final bar.
QString describe(const Script &segment)
{
    const QStringList images = segment.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QJsonArray expectedItems;
    if (!segment.plainContent.isEmpty())
        expectedItems.append(text(segment.plainContent));
    for (const QString &name : images)
        expectedItems.append(image(name));
    const bool consistent = segment.contentItems() == expectedItems
                            && (images.isEmpty() ? segment.imageFiles.isEmpty()
                                                 : segment.imageFiles == images.join(QLatin1Char('|')) + '|');
    return (consistent ? QString() : QStringLiteral("INCONSISTENT:")) + segment.plainContent + QLatin1Char('|')
           + images.join(QLatin1Char(','));
}

QStringList describeAll(const QList<Script> &segments)
{
    QStringList out;
    for (const Script &s : segments)
        out.append(describe(s));
    return out;
}

Script richSource()
{
    Script s;
    s.id = 31;
    s.categoryId = 4;
    s.title = QStringLiteral("分段话术");
    s.color = QStringLiteral("#EAF3FC");
    s.textColor = QStringLiteral("#2B3140");
    s.sortOrder = 9;
    s.itemType = 0;
    s.hotkey = QStringLiteral("Ctrl+Shift+1");
    s.matchKeywords = QStringLiteral("发货");
    s.attachmentFile = QStringLiteral("/files/price.pdf");
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.updatedAt = s.createdAt;
    s.cloudId = 900;
    s.cloudCategoryId = 40;
    s.teamId = 3;
    s.clientRequestId = QStringLiteral("9b2d3e8c-4a56-4f0e-9a57-3c8f2b1e7d10");
    return s;
}

} // namespace

class TestSegments : public QObject
{
    Q_OBJECT

private slots:
    void exactTextOperations()
    {
        const QString sep = ScriptSegmentUtils::separator;
        QCOMPARE(sep, QStringLiteral("#分段#"));
        QCOMPARE(ScriptSegmentUtils::splitText(QStringLiteral("a#分段#")), (QStringList{"a", ""}));
        QCOMPARE(ScriptSegmentUtils::splitText(QStringLiteral("#分段##分段#")), (QStringList{"", "", ""}));
        QCOMPARE(ScriptSegmentUtils::splitText(QStringLiteral("a#分段 #b")), QStringList{"a#分段 #b"});
        QVERIFY(ScriptSegmentUtils::isBlankSegment(QStringLiteral(" \n\t")));
        QVERIFY(!ScriptSegmentUtils::isBlankSegment(QStringLiteral(" x ")));

        Script s;
        s.jsonData = toJson({text(QStringLiteral("a#分段#b"))});
        QVERIFY(!ScriptSegmentUtils::containsSeparator(s)); // only the plain content counts
        s.plainContent = QStringLiteral("a#分段#b");
        QVERIFY(ScriptSegmentUtils::containsSeparator(s));
    }

    void scriptWithoutSeparatorIsSentWhole()
    {
        Script s = richSource();
        s.plainContent = QStringLiteral("没有分隔");
        s.jsonData = toJson({text(s.plainContent), image(QStringLiteral("a.png"))});
        s.imageFiles = QStringLiteral("a.png|");
        const QList<Script> segments = ScriptSegmentUtils::splitScript(s);
        QCOMPARE(segments.size(), 1);
        const Script &only = segments.first();
        QCOMPARE(only.id, s.id);
        QCOMPARE(only.textColor, s.textColor);
        QCOMPARE(only.hotkey, s.hotkey);
        QCOMPARE(only.attachmentFile, s.attachmentFile);
        QCOMPARE(only.jsonData, s.jsonData);
        QCOMPARE(only.cloudId, s.cloudId);
        QCOMPARE(only.clientRequestId, s.clientRequestId);
    }

    void splitScript_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("imageFiles");
        QTest::addColumn<QStringList>("expected");

        const QString sep = QStringLiteral("#分段#");
        QTest::newRow("items: pieces of one segment are joined, blank segment dropped")
            << "one" + sep + "twothree" + sep + sep + "four"
            << toJson({text("one" + sep + "two"), image("x.png"), text("three" + sep + sep + "four")}) << "x.png|"
            << QStringList{"one|", "twothree|x.png", "four|"};
        QTest::newRow("items: separator only") << sep << toJson({text(sep)}) << "" << QStringList{};
        QTest::newRow("items: ends trimmed, inner blanks kept")
            << "x" + sep << toJson({text("  a  b \n" + sep + "\n c ")}) << "" << QStringList{"a  b|", "c|"};
        QTest::newRow("items: images after the last cut form their own segment")
            << "hi" + sep << toJson({text("hi" + sep), image("p.png"), image("q.png")}) << "p.png|q.png|"
            << QStringList{"hi|", "|p.png,q.png"};
        QTest::newRow("items: images before a cut stay with the text before it")
            << sep << toJson({image("p.png"), text(sep + "after")}) << "p.png|"
            << QStringList{"|p.png", "after|"};
        QTest::newRow("items: other types and empty image names skipped")
            << sep
            << toJson({text("a" + sep + "b"), QJsonObject{{"type", 3}, {"value", "z"}}, image(""),
                       QJsonObject{{"value", "no type"}}})
            << "" << QStringList{"a|", "b|"};
        QTest::newRow("items: block form is read too")
            << sep << R"({"blocks":[{"type":"text","content":"a#分段#b"},{"type":"image","file_name":"p.png"}]})"
            << "" << QStringList{"a|", "b|p.png"};
        QTest::newRow("fallback: images go with the last part") << "one" + sep + "two"
                                                                << "[]" << "p.png|q.png|"
                                                                << QStringList{"one|", "two|p.png,q.png"};
        QTest::newRow("fallback: blank last part drops its images")
            << "one" + sep << "[]" << "p.png" << QStringList{"one|"};
        QTest::newRow("fallback: unreadable items") << " one " + sep + sep + "\ntwo" << "{oops" << ""
                                                    << QStringList{"one|", "two|"};
        QTest::newRow("fallback: nothing but blanks") << " " + sep + " " << "[]" << "" << QStringList{};
    }

    void splitScript()
    {
        QFETCH(QString, plain);
        QFETCH(QString, json);
        QFETCH(QString, imageFiles);
        QFETCH(QStringList, expected);

        Script s = richSource();
        s.plainContent = plain;
        s.jsonData = json;
        s.imageFiles = imageFiles;
        const QList<Script> segments = ScriptSegmentUtils::splitScript(s);
        QCOMPARE(describeAll(segments), expected);

        for (qsizetype i = 0; i < segments.size(); ++i) {
            const Script &seg = segments.at(i);
            QCOMPARE(seg.id, 0);
            QCOMPARE(seg.categoryId, s.categoryId);
            QCOMPARE(seg.title, s.title);
            QCOMPARE(seg.color, s.color);
            QVERIFY(seg.textColor.isEmpty());
            QVERIFY(seg.hotkey.isEmpty());
            QVERIFY(seg.matchKeywords.isEmpty());
            QVERIFY(seg.clientRequestId.isEmpty());
            QVERIFY(!seg.createdAt.isValid());
            QCOMPARE(seg.cloudId, 0);
            QCOMPARE(seg.cloudCategoryId, 0);
            QCOMPARE(seg.teamId, 0);
            QCOMPARE(seg.sortOrder, 0);
            QVERIFY(!seg.isTemporary);
            // The attachment travels with the last message only.
            QCOMPARE(seg.attachmentFile, i + 1 == segments.size() ? s.attachmentFile : QString());
        }
    }

    void segmentScript_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("text then images") << " Hi " << QStringList{"p.png", "", "q.png"}
                                          << QStringList{"Hi|", "|p.png,q.png"};
        QTest::newRow("no images") << "Hi" << QStringList{} << QStringList{};
        QTest::newRow("blank text") << " \n " << QStringList{"p.png"} << QStringList{};
        QTest::newRow("holds a separator") << "a#分段#b" << QStringList{"p.png"} << QStringList{};
    }

    void segmentScript()
    {
        QFETCH(QString, plain);
        QFETCH(QStringList, images);
        QFETCH(QStringList, expected);

        Script s = richSource();
        s.plainContent = plain;
        const QList<Script> segments = ScriptSegmentUtils::segmentScript(s, images);
        QCOMPARE(describeAll(segments), expected);
        for (const Script &seg : segments) {
            QVERIFY(seg.attachmentFile.isEmpty());
            QCOMPARE(seg.title, s.title);
        }
    }

    void segmentContentIsBuiltFresh()
    {
        Script source = richSource();
        source.jsonData = toJson({text(QStringLiteral("旧内容")), image(QStringLiteral("old.png"))});
        const Script seg = ScriptSegmentUtils::makeSegmentScript(source, QString(), QStringList{});
        QCOMPARE(seg.contentItems(), QJsonArray());
        QVERIFY(seg.imageFiles.isEmpty());
        // The stored form is the indented one, like every content the program writes.
        QCOMPARE(seg.jsonData, toJson({}));
    }
};

TIVRA_TEST_MAIN_CORE(TestSegments)
#include "tst_segments.moc"
