// The script records of a large list, read one at a time from the reply text,
// give the writers the same values as the parsed objects: every field kind,
// keys given twice, escapes, and the checks on image and attachment names.

#include "cloud/sync/CloudDownloaderRecords.h"
#include "core/JsonListReader.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace CloudRecords;

namespace {

QByteArray reply(const QByteArray &element)
{
    return R"({"code": 200, "data": {"data": [)" + element + "]}}";
}

QVariantList valuesOf(const ScriptValues &v)
{
    return {v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, v.sortOrder, v.itemType, v.hotkey,
            v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt, v.cloudId, v.teamId};
}

// A value as the store would be handed it: its type, nullness and text.
QString describe(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString().isNull() ? QStringLiteral("NULL text") : QLatin1Char('"') + v.toString() + QLatin1Char('"');
    return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + (v.isNull() ? QStringLiteral("NULL") : v.toString());
}

QStringList described(const ScriptValues &v)
{
    QStringList out;
    for (const QVariant &value : valuesOf(v))
        out << describe(value);
    return out;
}

} // namespace

class TestScriptListReading : public QObject {
    Q_OBJECT

private slots:
    void fieldsFromTextMatchTheParsedObject_data();
    void fieldsFromTextMatchTheParsedObject();
    void badImageItemsAreDropped();
    void contentWithoutImageItems_data();
    void contentWithoutImageItems();
};

void TestScriptListReading::fieldsFromTextMatchTheParsedObject_data()
{
    QTest::addColumn<QByteArray>("script");
    const QByteArray image = "0123456789abcdef0123456789abcdef.png";
    QTest::newRow("ordinary") << QByteArray(R"({"id": 11, "category_id": 3, "title": "退款", "plain_content": "亲亲",
        "json_data": "[{\"type\": 1, \"value\": \"亲亲\"}]", "image_files": "", "color": "#fff", "text_color": null,
        "sort_order": 4, "item_type": 0, "hotkey": "", "match_keywords": "退款", "attachment_file": null,
        "created_at": "2024-01-01 00:00:00", "updated_at": "2024-01-02 00:00:00", "team_id": null})");
    QTest::newRow("missing fields") << QByteArray(R"({"id": 12})");
    QTest::newRow("wrong kinds") << QByteArray(R"({"id": "12", "title": 5, "sort_order": "3", "item_type": 1.5,
        "team_id": "7", "match_keywords": ["a"], "image_files": {"files": []}, "json_data": 3, "color": true})");
    QTest::newRow("numbers at the edges") << QByteArray(R"({"id": 2147483648, "sort_order": -2147483648,
        "item_type": 2.0, "team_id": 1e3, "category_id": -0})");
    QTest::newRow("keys given twice") << QByteArray(R"({"id": 1, "title": "first", "id": 2, "title": "second"})");
    QTest::newRow("escaped keys and texts") << QByteArray(R"({"t\u0069tle": "a\nb\u00e9\ud83d\ude00",
        "plain_content": "\"quoted\"", "hotkey": "Ctrl+\/"})");
    QTest::newRow("keywords to split") << QByteArray(R"({"match_keywords": " a, b，c\n\r d "})");
    QTest::newRow("keywords empty") << QByteArray(R"({"match_keywords": ""})");
    QTest::newRow("keywords of spaces") << QByteArray(R"({"match_keywords": "  "})");
    QTest::newRow("image names kept and dropped")
        << QByteArray(R"({"image_files": ")" + image + R"(|../x.png| )" + image + R"( "})");
    QTest::newRow("image item with a bad name") << QByteArray(
        R"({"json_data": "[{\"type\": 1, \"value\": \"t\"}, {\"type\": 2, \"value\": \"../../etc/passwd\"}]"})");
    QTest::newRow("image item, type written as 2.0") << QByteArray(
        R"({"json_data": "[{\"type\": 2.0, \"value\": \"C:\\\\x.png\"}]"})");
    QTest::newRow("image item, type given twice") << QByteArray(
        R"({"json_data": "[{\"type\": 1, \"value\": \"x.png\", \"type\": 2}]"})");
    QTest::newRow("image item with a good name") << QByteArray(
        R"({"json_data": "[{\"type\": 2, \"value\": \")" + image + R"(\"}]"})");
    QTest::newRow("block form with a bad image") << QByteArray(
        R"({"json_data": "{\"blocks\": [{\"type\": \"image\", \"file_name\": \"/tmp/x.png\"}]}"})");
    QTest::newRow("content that is not JSON") << QByteArray(R"({"json_data": "[{\"type\": 2,"})");
    QTest::newRow("empty content") << QByteArray(R"({"json_data": "", "title": ""})");
    QTest::newRow("content with a lone surrogate")
        << QByteArray(R"({"json_data": "[{\"type\": 1, \"value\": \"a\ud800\"}]"})");
    QTest::newRow("content given twice") << QByteArray(R"({"json_data": "[]", "json_data": null})");
    QTest::newRow("attachment with folders") << QByteArray(R"({"attachment_file": "C:\\docs\\a.pdf"})");
    QTest::newRow("not an object") << QByteArray(R"("text")");
}

void TestScriptListReading::fieldsFromTextMatchTheParsedObject()
{
    QFETCH(QByteArray, script);
    const QByteArray text = reply(script);
    JsonListReader::Span span;
    QVERIFY(JsonListReader::locate(text, {"data", "data"}, &span));
    JsonListReader reader(text, span);
    JsonListReader::Value element;
    QVERIFY(reader.next(&element));
    ScriptFields fromText;
    readScriptFields(element, &fromText);

    const QJsonObject parsed = QJsonDocument::fromJson(text)
                                   .object()
                                   .value("data")
                                   .toObject()
                                   .value("data")
                                   .toArray()
                                   .at(0)
                                   .toObject();
    QCOMPARE(described(scriptValues(fromText)), described(scriptValues(parsed)));
    QCOMPARE(toInt(fromText.categoryId), toInt(parsed.value("category_id")));
    QCOMPARE(describe(toText(fromText.textColor)), describe(toText(parsed.value("text_color"))));
}

void TestScriptListReading::badImageItemsAreDropped()
{
    const QByteArray text = reply(
        R"({"json_data": "[{\"type\": 1, \"value\": \"t\"}, {\"type\": 2, \"value\": \"../../x.png\"}]"})");
    JsonListReader::Span span;
    QVERIFY(JsonListReader::locate(text, {"data", "data"}, &span));
    JsonListReader reader(text, span);
    JsonListReader::Value element;
    QVERIFY(reader.next(&element));
    ScriptFields fields;
    readScriptFields(element, &fields);
    const QJsonArray items = QJsonDocument::fromJson(scriptValues(fields).jsonData.toString().toUtf8()).array();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).toObject().value("value").toString(), QStringLiteral("t"));
}

void TestScriptListReading::contentWithoutImageItems_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("mayHoldImages");
    QTest::newRow("text items") << QByteArray(R"([{"type": 1, "value": "a"}, {"type": 1}])") << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("non-object items") << QByteArray(R"([2, "type", [{"type": 2}]])") << false;
    QTest::newRow("image item") << QByteArray(R"([{"type": 2, "value": "a"}])") << true;
    QTest::newRow("image type as 2e0") << QByteArray(R"([{"type": 2e0}])") << true;
    QTest::newRow("last type counts") << QByteArray(R"([{"type": 2, "type": 1}])") << false;
    QTest::newRow("escaped key") << QByteArray(R"([{"typ\u0065": 2}])") << true;
    QTest::newRow("block form") << QByteArray(R"({"blocks": []})") << true;
    QTest::newRow("not JSON") << QByteArray("[{") << true;
    QTest::newRow("plain text") << QByteArray("hello") << true;
}

void TestScriptListReading::contentWithoutImageItems()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, mayHoldImages);
    QCOMPARE(contentMayHoldImages(content), mayHoldImages);
}

TIVRA_TEST_MAIN_CORE(TestScriptListReading)
#include "tst_scriptlistreading.moc"
