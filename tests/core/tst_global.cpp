#include "support/TestEnvironment.h"

#include "core/Global.h"
#include "core/KeywordMatch.h"
#include "core/Script.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

const char *const kDbWarning = "Global::getDatabasePath: 警告 - 尝试获取默认数据库路径，这可能是错误的调用";
const char *const kImagesWarning = "Global::getImagesPath: 警告 - 尝试获取默认图片路径，这可能是错误的调用";
const char *const kAttachmentsWarning =
    "Global::getAttachmentsPath: 警告 - 尝试获取默认附件路径，这可能是错误的调用";

// "start:length" pairs joined by ",", for readable failures.
QString rangesText(const QList<Global::MatchRange> &ranges)
{
    QStringList parts;
    for (const Global::MatchRange &r : ranges)
        parts.append(QStringLiteral("%1:%2").arg(r.first).arg(r.second));
    return parts.join(QLatin1Char(','));
}

QString span(const QString &color, const QString &inner)
{
    return QStringLiteral("<span style=\"color:%1;font-weight:600;\">").arg(color) + inner + QStringLiteral("</span>");
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestGlobal : public QObject
{
    Q_OBJECT

private:
    QString m_dataFolder;

    void clearDataFolder()
    {
        for (const QString &entry : entriesOf(m_dataFolder))
            QDir(m_dataFolder + QLatin1Char('/') + entry).removeRecursively();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Calvenor"));
        QCoreApplication::setApplicationName(QStringLiteral("话术助手"));
        m_dataFolder = Global::getAppDataPath();
    }

    void init() { clearDataFolder(); }

    // ---------------------------------------------------------------- paths

    void dataFolderFromLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");

        QTest::newRow("windows roaming")
            << "C:/Users/u/AppData/Roaming/Calvenor/AppName" << "C:/Users/u/AppData/Roaming/Calvenor/tivra";
        QTest::newRow("translated application name")
            << "/home/u/.local/share/Calvenor/话术助手" << "/home/u/.local/share/Calvenor/tivra";
        QTest::newRow("backslashes only") << "C:\\Users\\u\\Calvenor\\App" << "C:\\Users\\u\\Calvenor/tivra";
        QTest::newRow("no separator") << "appdata" << "appdata";
    }

    void dataFolderFromLocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(Global::dataFolderFromLocation(location), expected);
    }

    void dataFolderIgnoresApplicationName()
    {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(m_dataFolder, QFileInfo(location).absolutePath() + QStringLiteral("/tivra"));
        QVERIFY(QFileInfo(m_dataFolder).isDir());

        QCoreApplication::setApplicationName(QStringLiteral("Tivra English"));
        const QString again = Global::getAppDataPath();
        QCoreApplication::setApplicationName(QStringLiteral("话术助手"));
        QCOMPARE(again, m_dataFolder);
    }

    void perUserPaths()
    {
        const QString db = Global::getDatabasePath(42, QString());
        QCOMPARE(db, m_dataFolder + QStringLiteral("/user_42/tivra.db"));
        QVERIFY(QFileInfo(m_dataFolder + QStringLiteral("/user_42")).isDir());
        QVERIFY(!QFileInfo::exists(db)); // the database manager creates the file

        const QString images = Global::getImagesPath(42, QStringLiteral("alice"));
        QCOMPARE(images, m_dataFolder + QStringLiteral("/user_42/images"));
        QVERIFY(QFileInfo(images).isDir());
        QCOMPARE(Global::getImagesPath(42, QStringLiteral("alice")), images);

        const QString attachments = Global::getAttachmentsPath(42, QStringLiteral("alice"));
        QCOMPARE(attachments, m_dataFolder + QStringLiteral("/user_42/attachments"));
        QVERIFY(QFileInfo(attachments).isDir());

        // One account, one folder, whatever name the account layer reports.
        QCOMPARE(entriesOf(m_dataFolder), QStringList{QStringLiteral("user_42")});
    }

    void invalidUserIdGivesNoPath_data()
    {
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("userName");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("negative with a name") << -3 << QStringLiteral("alice");
    }

    void invalidUserIdGivesNoPath()
    {
        QFETCH(int, userId);
        QFETCH(QString, userName);
        QTest::ignoreMessage(QtWarningMsg, kDbWarning);
        QVERIFY(Global::getDatabasePath(userId, userName).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, kImagesWarning);
        QVERIFY(Global::getImagesPath(userId, userName).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, kAttachmentsWarning);
        QVERIFY(Global::getAttachmentsPath(userId, userName).isEmpty());
        QVERIFY(Global::userFolderName(userId, userName).isEmpty());
        QVERIFY(entriesOf(m_dataFolder).isEmpty());
    }

    // A user name comes from the cloud or from registration: it must never
    // decide where files go.
    void hostileUserNamesStayInTheAccountFolder_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::newRow("parent escape") << "../../x";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\..\\..\\b";
        QTest::newRow("drive letter") << "C:";
        QTest::newRow("absolute windows path") << "C:\\Windows\\System32";
        QTest::newRow("absolute unix path") << "/etc";
        QTest::newRow("reserved device name") << "CON";
        QTest::newRow("trailing dot and blank") << "bob. ";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") + QChar(0);
        QTest::newRow("another account's id") << "42";
        QTest::newRow("looks like another folder") << "7/../user_42";
        QTest::newRow("chinese") << "小王";
        QTest::newRow("very long") << QString(1000, QLatin1Char('x'));
    }

    void hostileUserNamesStayInTheAccountFolder()
    {
        QFETCH(QString, userName);
        const QString userFolder = m_dataFolder + QStringLiteral("/user_7");
        QCOMPARE(Global::userFolderName(7, userName), QStringLiteral("user_7"));
        QCOMPARE(Global::getDatabasePath(7, userName), userFolder + QStringLiteral("/tivra.db"));
        QCOMPARE(Global::getImagesPath(7, userName), userFolder + QStringLiteral("/images"));
        QCOMPARE(Global::getAttachmentsPath(7, userName), userFolder + QStringLiteral("/attachments"));

        QCOMPARE(entriesOf(m_dataFolder), QStringList{QStringLiteral("user_7")});
        QCOMPARE(entriesOf(userFolder), (QStringList{QStringLiteral("attachments"), QStringLiteral("images")}));
        // Nothing appeared beside the data folder either.
        QCOMPARE(entriesOf(QFileInfo(m_dataFolder).absolutePath()), QStringList{QStringLiteral("tivra")});
    }

    void accountsNeverShareAFolder()
    {
        // Account 7 named "42" and account 42 without a name used to meet in one folder.
        QVERIFY(Global::getDatabasePath(7, QStringLiteral("42")) != Global::getDatabasePath(42, QString()));
        QCOMPARE(Global::userFolderName(7, QStringLiteral("alice")), QStringLiteral("user_7"));
    }

    // ---------------------------------------------------------------- text

    void splitKeywords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blanks and a tab") << "  退货\t运费 " << QStringList{"退货", "运费"};
        QTest::newRow("line feeds") << "a\n\n b" << QStringList{"a", "b"};
        QTest::newRow("only blanks") << " \t\n " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("commas are not blanks") << "a,b" << QStringList{"a,b"};
    }

    void splitKeywords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(Global::splitKeywords(text), expected);
    }

    void splitTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all four separators") << "a, b，c\r\n,,d" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("semicolon stays inside") << "a；b" << QStringList{"a；b"};
        QTest::newRow("ideographic comma and blanks stay inside") << " a、b c ;d " << QStringList{"a、b c ;d"};
        QTest::newRow("duplicates and order kept") << "运费,价格\n运费" << QStringList{"运费", "价格", "运费"};
        QTest::newRow("only separators and blanks") << " , ，\n\r " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void splitTags()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(Global::splitTags(text), expected);
    }

    void joinTags()
    {
        QCOMPARE(Global::joinTags(QStringLiteral(", ,,")), QString());
        QCOMPARE(Global::joinTags(QStringLiteral("价格，运费\r\n 包邮 ")), QStringLiteral("价格\n运费\n包邮"));
        // The stored form reads back unchanged.
        const QString stored = Global::joinTags(QStringLiteral("a,b"));
        QCOMPARE(Global::joinTags(stored), stored);
    }

    void findMatchRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("expected");
        QTest::newRow("overlapping keywords merge") << "Hello World" << QStringList{"o w", "WORLD"} << "4:7";
        QTest::newRow("touching occurrences merge") << "aaaa" << QStringList{"aa"} << "0:4";
        QTest::newRow("odd occurrence count") << "aaa" << QStringList{"aa"} << "0:2";
        QTest::newRow("touching keywords merge") << "abcd" << QStringList{"cd", "ab"} << "0:4";
        QTest::newRow("contained range folds in") << "abcdef" << QStringList{"bcde", "cd"} << "1:4";
        QTest::newRow("separate ranges sorted") << "退款和退货" << QStringList{"货", "退"} << "0:1,3:2";
        QTest::newRow("keyword trimmed") << "a b" << QStringList{" B "} << "2:1";
        QTest::newRow("only blank keywords") << "abc" << QStringList{" ", ""} << "";
        QTest::newRow("no keywords") << "abc" << QStringList{} << "";
        QTest::newRow("empty text") << "" << QStringList{"a"} << "";
        QTest::newRow("no occurrence") << "abc" << QStringList{"x"} << "";
        // Lower-casing U+0130 yields two code units; positions must still be the text's own.
        QTest::newRow("length-changing case") << QString(QChar(0x130)) + "STANBUL" << QStringList{"stan"} << "1:4";
    }

    void findMatchRanges()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QFETCH(QString, expected);
        QCOMPARE(rangesText(Global::findMatchRanges(text, keywords)), expected);
    }

    void highlightHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("expected");
        const QString red = QStringLiteral("#F56C6C");
        QTest::newRow("text around the match escaped") << "a<b" << QStringList{"b"} << "a&lt;" + span(red, "b");
        QTest::newRow("no match is escaped whole") << "x & y" << QStringList{"z"} << "x &amp; y";
        QTest::newRow("empty text") << "" << QStringList{"z"} << "";
        QTest::newRow("match itself escaped") << "a<b>" << QStringList{"<B>"} << "a" + span(red, "&lt;b&gt;");
        QTest::newRow("original case kept, two matches")
            << "Refund & 退款" << QStringList{"refund", "退款"}
            << span(red, "Refund") + " &amp; " + span(red, "退款");
        QTest::newRow("length-changing case") << QString(QChar(0x130)) + "x<" << QStringList{"X<"}
                                              << QString(QChar(0x130)) + span(red, "x&lt;");
    }

    void highlightHtml()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QFETCH(QString, expected);
        QCOMPARE(Global::highlightHtml(text, keywords, QStringLiteral("#F56C6C")), expected);
    }

    void highlightHtmlColour_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("expected");
        const QString bold = QStringLiteral("<span style=\"font-weight:600;\">b</span>");
        QTest::newRow("hex") << "#1a2B3c" << span("#1a2B3c", "b");
        QTest::newRow("short hex") << "#f00" << span("#f00", "b");
        QTest::newRow("name") << "red" << span("red", "b");
        QTest::newRow("attribute break-out") << "red\" onmouseover=\"x" << bold;
        QTest::newRow("style injection") << "red;background:url(x)" << bold;
        QTest::newRow("tag break-out") << "\"><img src=x>" << bold;
        QTest::newRow("unknown name") << "notacolour" << bold;
        QTest::newRow("empty") << "" << bold;
    }
    void highlightHtmlColour()
    {
        QFETCH(QString, colour);
        QFETCH(QString, expected);
        QCOMPARE(Global::highlightHtml(QStringLiteral("b"), {QStringLiteral("b")}, colour), expected);
    }

    void textToContentJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("blank line kept") << "a\n\nb" << QStringList{"a", "\n", "\n", "b"};
        QTest::newRow("final line feed") << "a\n" << QStringList{"a", "\n"};
        QTest::newRow("only a line feed") << "\n" << QStringList{"\n"};
        QTest::newRow("carriage return stays in the line") << "a\r\nb" << QStringList{"a\r", "\n", "b"};
        QTest::newRow("separator is plain text") << "一#分段#二" << QStringList{"一#分段#二"};
    }

    void textToContentJson()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        const QString json = Global::textToContentJson(text);
        QVERIFY(json.contains(QLatin1Char('\n'))); // indented form
        Script s;
        s.jsonData = json;
        QStringList got;
        QString joined;
        for (const QJsonValue &v : s.contentItems()) {
            QCOMPARE(v.toObject().value("type").toInt(), 1);
            got.append(v.toObject().value("value").toString());
            joined += got.last();
        }
        QCOMPARE(got, values);
        QCOMPARE(joined, text);
    }

    void normalizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("eleven") << "第⑪条" << "第11条";
        QTest::newRow("ends of the range") << "①②⑨⑩⑳" << "1291020";
        QTest::newRow("outside the range") << "⓪㉑⑴1" << "⓪㉑⑴1";
        QTest::newRow("plain") << "abc" << "abc";
    }

    void normalizeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Global::normalizeText(text), expected);
    }

    void keepAlnumAndCjk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed") << "Hello, 世界! 123_-" << "Hello世界123";
        QTest::newRow("full-width forms dropped") << "ＡＢ１，" << "";
        QTest::newRow("block edges") << QString(QChar(0x4E00)) + QChar(0x9FFF) + QChar(0x4DFF) + QChar(0xA000)
                                     << QString(QChar(0x4E00)) + QChar(0x9FFF);
        QTest::newRow("other ideographs and scripts") << "〇㐀é𠀀" << "";
        QTest::newRow("empty") << "" << "";
    }

    void keepAlnumAndCjk()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Global::keepAlnumAndCjk(text), expected);
    }

    // ---------------------------------------------------------------- keyword flags

    void matchKeywordFlags_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty query") << "退款" << "退款" << "退款" << "" << 0;
        QTest::newRow("blank query") << "退款" << "退款" << "退款" << " \t" << 0;
        QTest::newRow("title only") << "退款流程" << "请联系客服" << "" << "退款" << 1;
        QTest::newRow("title and content") << "退款流程" << "七天无理由退款" << "" << "退款" << 3;
        QTest::newRow("case ignored") << "refund policy" << "" << "" << "Refund" << 1;
        QTest::newRow("term contains a tag") << "" << "" << "价格,运费" << "运费多少" << 4;
        QTest::newRow("tag contains the term") << "" << "" << "价格,运费" << "运" << 4;
        QTest::newRow("one-character tag must contain the term") << "" << "" << "a" << "abc" << 0;
        QTest::newRow("two-character tag inside the term") << "" << "" << "ab" << "xabc" << 4;
        QTest::newRow("tag case ignored") << "" << "" << "VIP" << "vip会员" << 4;
        QTest::newRow("stored tag form") << "" << "" << "价格\n运费" << "运费" << 4;
        QTest::newRow("padded tag among empty ones") << "" << "" << " ，, 运费 \r\n" << "运费多少" << 4;
        QTest::newRow("terms combine") << "退款" << "" << "运费" << "退款 运费" << 5;
        QTest::newRow("union, not sum") << "退款 运费" << "" << "" << "退款 运费" << 1;
        QTest::newRow("no match") << "退款" << "说明" << "价格" << "发票" << 0;
    }

    void matchKeywordFlags()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, keywords);
        QFETCH(QString, query);
        QFETCH(int, expected);
        Script s;
        s.title = title;
        s.plainContent = content;
        s.matchKeywords = keywords;
        QCOMPARE(::matchKeywordFlags(s, query), expected);
    }
};

TIVRA_TEST_MAIN_CORE(TestGlobal)
#include "tst_global.moc"
