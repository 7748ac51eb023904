// The reader of large reply lists: which texts its check accepts (never one
// the JSON parser refuses), where it finds the list, and that what it reads
// from the text is what the parser reads.

#include "core/JsonListReader.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QByteArray reply(const QByteArray &list)
{
    return R"({"code": 200, "msg": "ok", "data": {"count": 2, "data": )" + list + R"(, "page": 1}})";
}

} // namespace

class TestJsonListReader : public QObject {
    Q_OBJECT

private slots:
    void locate_data();
    void locate();
    void elementsReadAsTheParserReadsThem_data();
    void elementsReadAsTheParserReadsThem();
    void membersInTextOrderWithDecodedKeys();
};

void TestJsonListReader::locate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("list");   // empty: refused
    QTest::addColumn<int>("count");

    QTest::newRow("list of objects") << reply(R"([{"id": 1}, {"id": 2, "t": "x"}])")
                                     << QByteArray(R"([{"id": 1}, {"id": 2, "t": "x"}])") << 2;
    QTest::newRow("empty list") << reply("[ ]") << QByteArray("[ ]") << 0;
    QTest::newRow("nested arrays count once") << reply("[[1, [2]], {}]") << QByteArray("[[1, [2]], {}]") << 2;
    QTest::newRow("escaped key") << QByteArray(R"({"d\u0061ta": {"data": [1]}})") << QByteArray("[1]") << 1;
    QTest::newRow("white space around") << QByteArray(" \r\n\t{\"data\":{\"data\":[true,false,null]}}\n ")
                                        << QByteArray("[true,false,null]") << 3;
    QTest::newRow("same key elsewhere") << QByteArray(R"({"x": {"data": 1}, "data": {"y": {"data": 2}, "data": []}})")
                                        << QByteArray("[]") << 0;

    QTest::newRow("no list") << QByteArray(R"({"data": {"count": 0}})") << QByteArray() << 0;
    QTest::newRow("list is null") << QByteArray(R"({"data": {"data": null}})") << QByteArray() << 0;
    QTest::newRow("data is an array") << QByteArray(R"({"data": [[1]]})") << QByteArray() << 0;
    QTest::newRow("top level array") << QByteArray(R"([{"data": {"data": []}}])") << QByteArray() << 0;
    QTest::newRow("key twice") << QByteArray(R"({"data": {"data": [1], "data": [2]}})") << QByteArray() << 0;
    QTest::newRow("outer key twice") << QByteArray(R"({"data": {"data": [1]}, "data": {}})") << QByteArray() << 0;
    QTest::newRow("truncated") << reply(R"([{"id": 1}, {"id": )").left(40) << QByteArray() << 0;
    QTest::newRow("broken element") << reply(R"([{"id": 1}, {"id" 2}])") << QByteArray() << 0;
    QTest::newRow("trailing comma") << reply("[1, 2,]") << QByteArray() << 0;
    QTest::newRow("garbage after") << reply("[1]") + "x" << QByteArray() << 0;
    QTest::newRow("two texts") << reply("[1]") + "{}" << QByteArray() << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + reply("[1]") << QByteArray() << 0;
    QTest::newRow("invalid UTF-8") << reply("[\"a\xC3\"]") << QByteArray() << 0;
    QTest::newRow("overlong UTF-8") << reply("[\"\xC0\xAF\"]") << QByteArray() << 0;
    QTest::newRow("UTF-8 surrogate") << reply("[\"\xED\xA0\x80\"]") << QByteArray() << 0;
    QTest::newRow("noncharacter") << reply("[\"\xEF\xBF\xBF\"]") << QByteArray() << 0;
    QTest::newRow("unknown escape") << reply(R"(["\x"])") << QByteArray() << 0;
    QTest::newRow("short unicode escape") << reply(R"(["\u12"])") << QByteArray() << 0;
    QTest::newRow("leading zero") << reply("[01]") << QByteArray() << 0;
    QTest::newRow("bare fraction") << reply("[1.]") << QByteArray() << 0;
    QTest::newRow("number overflow") << reply("[1e400]") << QByteArray() << 0;
    QTest::newRow("number underflow") << reply("[1e-400]") << QByteArray() << 0;
    QTest::newRow("bad literal") << reply("[nul]") << QByteArray() << 0;
    QTest::newRow("deep nesting") << reply(QByteArray(600, '[') + QByteArray(600, ']')) << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
}

void TestJsonListReader::locate()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, list);
    QFETCH(int, count);
    JsonListReader::Span span;
    const bool found = JsonListReader::locate(text, {"data", "data"}, &span);
    QCOMPARE(found, !list.isEmpty());
    if (!found) {
        QVERIFY(!span.isValid());
        return;
    }
    QCOMPARE(text.mid(span.begin, span.end - span.begin), list);
    QCOMPARE(span.count, qsizetype(count));
    // What the check accepts, the parser accepts, with the same list.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.object().value("data").toObject().value("data").toArray().size(), qsizetype(count));
}

// Elements read from the text, one at a time, against the parser's.
void TestJsonListReader::elementsReadAsTheParserReadsThem_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("plain text") << QByteArray(R"("退款 refund")");
    QTest::newRow("empty text") << QByteArray(R"("")");
    QTest::newRow("escapes") << QByteArray(R"("a\"b\\c\/d\b\f\n\r\t")");
    QTest::newRow("unicode escapes") << QByteArray(R"("\u9000\u6b3e \u0000 \u00e9")");
    QTest::newRow("surrogate pair escaped") << QByteArray(R"("\ud83d\ude00 x")");
    QTest::newRow("lone surrogate escaped") << QByteArray(R"("a\ud800b")");
    QTest::newRow("four-byte UTF-8") << QByteArray("\"\xF0\x9F\x98\x80\"");
    QTest::newRow("raw control character") << QByteArray("\"a\tb\"");
    QTest::newRow("integer") << QByteArray("12345");
    QTest::newRow("negative zero") << QByteArray("-0");
    QTest::newRow("fraction") << QByteArray("-12.5e-3");
    QTest::newRow("rounds to two") << QByteArray("1.9999999999999999");
    QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234567890");
    QTest::newRow("int32 edge") << QByteArray("2147483648");
    QTest::newRow("object") << QByteArray(R"({"a": [1, {"b": "}"}], "c": "]"})");
    QTest::newRow("array") << QByteArray(R"([1, "[", {"x": null}])");
    QTest::newRow("literals") << QByteArray("true");
}

void TestJsonListReader::elementsReadAsTheParserReadsThem()
{
    QFETCH(QByteArray, element);
    const QByteArray text = reply("[" + element + ", " + element + "]");
    JsonListReader::Span span;
    QVERIFY(JsonListReader::locate(text, {"data", "data"}, &span));
    const QJsonArray parsed =
        QJsonDocument::fromJson(text).object().value("data").toObject().value("data").toArray();
    QCOMPARE(parsed.size(), 2);
    JsonListReader reader(text, span);
    JsonListReader::Value value;
    int n = 0;
    while (reader.next(&value)) {
        const QJsonValue expected = parsed.at(n++);
        switch (value.type) {
        case JsonListReader::Value::String: {
            QVERIFY(expected.isString());
            const QString s = JsonListReader::toString(value);
            QCOMPARE(s, expected.toString());
            QCOMPARE(s.isNull(), expected.toString().isNull());
            QByteArray utf8;
            if (JsonListReader::toUtf8(value, &utf8))
                QCOMPARE(utf8, expected.toString().toUtf8());
            else
                QVERIFY(element.contains("\\ud800"));   // only a lone surrogate has no UTF-8
            break;
        }
        case JsonListReader::Value::Number: {
            double d = 0;
            QVERIFY(JsonListReader::toDouble(value, &d));
            QVERIFY(expected.isDouble());
            QCOMPARE(d, expected.toDouble());
            break;
        }
        case JsonListReader::Value::Object: {
            QVERIFY(expected.isObject());
            QCOMPARE(QJsonDocument::fromJson(value.text.toByteArray()).object(), expected.toObject());
            break;
        }
        case JsonListReader::Value::Array:
            QVERIFY(expected.isArray());
            QCOMPARE(QJsonDocument::fromJson(value.text.toByteArray()).array(), expected.toArray());
            break;
        case JsonListReader::Value::True:
            QCOMPARE(expected, QJsonValue(true));
            break;
        default:
            QFAIL("unexpected value type");
        }
    }
    QCOMPARE(n, 2);
}

void TestJsonListReader::membersInTextOrderWithDecodedKeys()
{
    const QByteArray text = reply(R"([{"id": 7, "t\u0069tle": "a", "id": 8, "\ud800": 1, "x": {"y": [1]}}])");
    JsonListReader::Span span;
    QVERIFY(JsonListReader::locate(text, {"data", "data"}, &span));
    JsonListReader reader(text, span);
    JsonListReader::Value element;
    QVERIFY(reader.next(&element));
    QCOMPARE(element.type, JsonListReader::Value::Object);
    JsonListReader::Members members(element);
    QByteArrayView key;
    JsonListReader::Value value;
    QStringList seen;
    while (members.next(&key, &value))
        seen << QString::fromUtf8(key) + QLatin1Char('=') + QString::fromUtf8(value.text);
    QCOMPARE(seen, (QStringList{"id=7", "title=a", "id=8", "\\ud800=1", "x={\"y\": [1]}"}));
    QVERIFY(!reader.next(&element));
}

TIVRA_TEST_MAIN_CORE(TestJsonListReader)
#include "tst_jsonlistreader.moc"
