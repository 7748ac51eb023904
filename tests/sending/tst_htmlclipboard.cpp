// Clipboard data built from scripts: the CF_HTML envelopes (their offsets
// must land on the markers in the UTF-8 bytes, also for Chinese text), the
// HTML of text and pictures, and the plain text and file URLs.

#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"

#include "core/Script.h"
#include "platform/fake/FakePlatform.h"
#include "sending/HtmlClipboardHelper.h"
#include "storage/ImageFileManager.h"

#include <QFile>
#include <QMimeData>
#include <QScopedPointer>

using namespace HtmlClipboardHelper;
using tivra::platform::testing::FakePlatform;
using tivra::platform::ScopedPlatform;
using tivra::test::storeImage;

namespace {

struct Envelope
{
    qint64 startHtml = -1, endHtml = -1, startFragment = -1, endFragment = -1;
};

Envelope parseHeader(const QByteArray &bytes)
{
    using tivra::test::cfHtmlOffset;
    Envelope e;
    e.startHtml = cfHtmlOffset(bytes, "StartHTML");
    e.endHtml = cfHtmlOffset(bytes, "EndHTML");
    e.startFragment = cfHtmlOffset(bytes, "StartFragment");
    e.endFragment = cfHtmlOffset(bytes, "EndFragment");
    return e;
}

} // namespace

class TestHtmlClipboard : public QObject
{
    Q_OBJECT

    FakePlatform fake;
    ScopedPlatform use{fake};

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(12, QStringLiteral("html"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
    }

    void envelopes_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("ascii") << QStringLiteral("<p>ab</p>");
        QTest::newRow("chinese") << QStringLiteral("<p>您好，欢迎光临</p>");
        QTest::newRow("mixed lines") << QStringLiteral("<p>订单 #42</p><p></p><p>谢谢 &amp; 再见</p>");
        QTest::newRow("four-byte") << QStringLiteral("<p>\U0001F600好</p>");
        QTest::newRow("empty") << QString();
    }

    // Every offset is a byte offset into the UTF-8 envelope: slicing the bytes
    // at StartFragment..EndFragment gives back the HTML exactly, and the
    // markers sit right before and at those offsets.
    void envelopes()
    {
        QFETCH(QString, html);
        const QByteArray htmlBytes = html.toUtf8();

        const QByteArray doc = buildCfHtmlDocument(html).toUtf8();
        QVERIFY(doc.startsWith("Version:0.9\r\n"));
        Envelope d = parseHeader(doc);
        QCOMPARE(d.startHtml, 105);
        QCOMPARE(d.endHtml, qint64(doc.size()));
        QCOMPARE(d.startFragment, 141);
        QCOMPARE(d.endFragment, 141 + htmlBytes.size());
        QCOMPARE(doc.mid(d.startFragment, d.endFragment - d.startFragment), htmlBytes);
        QVERIFY(doc.mid(d.endFragment).startsWith("<!--EndFragment-->"));
        QVERIFY(doc.mid(d.startHtml).startsWith("<html>"));

        const QByteArray frag = buildCfHtmlFragment(html).toUtf8();
        Envelope f = parseHeader(frag);
        QCOMPARE(f.startHtml, 0);
        QCOMPARE(f.endHtml, qint64(frag.size()));
        QCOMPARE(f.endHtml, 125 + htmlBytes.size() + 18);
        QCOMPARE(f.startFragment, 125);
        QCOMPARE(frag.mid(f.startFragment, f.endFragment - f.startFragment), htmlBytes);
        QVERIFY(frag.mid(f.endFragment).startsWith("<!--EndFragment-->"));
    }

    void workedExample()
    {
        const QByteArray doc = buildCfHtmlDocument(QStringLiteral("<p>ab</p>")).toUtf8();
        QVERIFY(doc.contains("StartHTML:0000000105\r\nEndHTML:0000000186\r\n"
                             "StartFragment:0000000141\r\nEndFragment:0000000150\r\n"));
        const QByteArray frag = buildCfHtmlFragment(QStringLiteral("<p>ab</p>")).toUtf8();
        QVERIFY(frag.contains("StartHTML:0000000000\r\nEndHTML:0000000152\r\n"
                              "StartFragment:0000000125\r\nEndFragment:0000000134\r\n"));
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain wins") << QStringLiteral(" 你好 ") << QStringLiteral("[{\"type\":1,\"value\":\"x\"}]")
                                    << QStringLiteral("你好");
        QTest::newRow("items joined")
            << QString()
            << QStringLiteral("[{\"type\":1,\"value\":\"ab\"},{\"type\":2,\"value\":\"p.png\"},{\"type\":1,\"value\":\"cd\"}]")
            << QStringLiteral("abcd");
        QTest::newRow("object replacement") << QStringLiteral(" x\uFFFCy ") << QStringLiteral("[]") << QStringLiteral("xy");
        QTest::newRow("nothing") << QString() << QStringLiteral("[]") << QString();
    }

    void plainText()
    {
        QFETCH(QString, plain);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        Script s;
        s.plainContent = plain;
        s.jsonData = json;
        QCOMPARE(scriptPlainText(s), expected);
        QScopedPointer<QMimeData> data(createPlainTextMimeData(s));
        QCOMPARE(data.isNull(), expected.isEmpty());
        if (data)
            QCOMPARE(data->text(), expected);
    }

    void paragraphsAndTags()
    {
        const QString stored = storeImage({4, 4}, qRgb(10, 20, 30));
        QVERIFY(!stored.isEmpty());
        const QString missing = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        const QString html = buildParagraphHtml(QStringLiteral("a<b\n\n第三"), {stored, missing, QString()});
        QVERIFY2(html.startsWith(QStringLiteral("<p>a&lt;b</p><p></p><p>第三</p><img src=\"file://")), qPrintable(html));
        QCOMPARE(html.count(QStringLiteral("<img ")), 1);
        QVERIFY(html.contains(QStringLiteral("data-filename=\"%1\"").arg(stored)));
        QVERIFY(buildImageTag(missing).isEmpty());
        // A path is not a stored name: no tag, nothing read.
        QVERIFY(buildImageTag(ImageFileManager::instance()->resolveImagePath(stored)).isEmpty());
    }

    void scriptMimeData()
    {
        const QString stored = storeImage({4, 4}, qRgb(200, 0, 0));
        const QString missing = QStringLiteral("fedcba9876543210fedcba9876543210.png");

        Script picturesOnly;
        picturesOnly.imageFiles = stored + QStringLiteral("||") + missing;
        QScopedPointer<QMimeData> html(createScriptHtmlMimeData(picturesOnly));
        QVERIFY(html);
        QCOMPARE(html->text(), QStringLiteral("图片内容"));
        const QByteArray envelope = html->data(QStringLiteral("text/html"));
        QVERIFY(envelope.startsWith("Version:0.9"));
        QVERIFY(!envelope.contains("<p>"));
        QCOMPARE(envelope.count("<img "), 1);

        QScopedPointer<QMimeData> urls(createImageUrlsMimeData(picturesOnly));
        QVERIFY(urls);
        QCOMPARE(urls->urls().size(), 1);
        QCOMPARE(urls->urls().first().toLocalFile(), ImageFileManager::instance()->resolveImagePath(stored));

        Script missingOnly;
        missingOnly.imageFiles = missing;
        QVERIFY(!createScriptHtmlMimeData(missingOnly));
        QVERIFY(!createImageUrlsMimeData(missingOnly));

        Script empty;
        QVERIFY(!createScriptHtmlMimeData(empty));
        QVERIFY(!createPlainTextMimeData(empty));
        QVERIFY(!createImageUrlsMimeData(empty));

        QScopedPointer<QMimeData> textOnly(createHtmlMimeData(QString(), QStringLiteral("t")));
        QVERIFY(textOnly);
        QCOMPARE(textOnly->text(), QStringLiteral("t"));
        QVERIFY(!textOnly->hasFormat(QStringLiteral("text/html")));
        QVERIFY(!createHtmlFragmentMimeData(QString(), QStringLiteral("t")));
    }
};

TIVRA_TEST_MAIN(TestHtmlClipboard)
#include "tst_htmlclipboard.moc"
