// The four renderings of a script: plain text, one-line text, HTML with file
// images and HTML with embedded images.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

Script withItems(const QJsonArray &items, const QString &plain = QString())
{
    Script s;
    s.jsonData = QString::fromUtf8(QJsonDocument(items).toJson());
    s.plainContent = plain;
    return s;
}

QJsonObject textItem(const QString &text)
{
    return {{QStringLiteral("type"), 1}, {QStringLiteral("value"), text}};
}

QJsonObject imageItem(const QString &name)
{
    return {{QStringLiteral("type"), 2}, {QStringLiteral("value"), name}};
}

QString storePicture(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return ImageFileManager::instance()->saveImageFromData(bytes, QString::fromLatin1(format));
}

// The embedded picture of an inline rendering: its MIME type and pixels.
QPair<QString, QImage> embedded(const QString &html)
{
    static const QRegularExpression re(QStringLiteral("src=\"data:([^;]+);base64,([^\"]+)\""));
    const QRegularExpressionMatch m = re.match(html);
    if (!m.hasMatch())
        return {};
    return {m.captured(1), QImage::fromData(QByteArray::fromBase64(m.captured(2).toLatin1()))};
}

const QString kFileStyle = QStringLiteral("max-width:120px;max-height:120px;vertical-align:middle;");

} // namespace

class TestRendering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(31, QString());
    }

    void cleanPlainText()
    {
        Script s;
        s.plainContent = QStringLiteral("  hello\u200Bworld\uFFFC \n");
        QCOMPARE(ScriptModel::cleanPlainText(s), QStringLiteral("helloworld"));
        s.plainContent = QStringLiteral("\uFEFFa\u200C\u200Db\uFFFD\u2060c\u00AD　");
        QCOMPARE(ScriptModel::cleanPlainText(s), QStringLiteral("ab\u2060c\u00AD"));
    }

    void sanitizeFollowsSingleLineSetting()
    {
        Script s;
        s.plainContent = QStringLiteral("\r\n第一行\r\n第二行\n第三行\r第四\u200B行\n\n");
        AppSettings::instance().setScriptSingleLineDisplay(true);
        QCOMPARE(ScriptModel::sanitizeText(s), QStringLiteral("第一行 第二行 第三行 第四行"));
        AppSettings::instance().setScriptSingleLineDisplay(false);
        QCOMPARE(ScriptModel::sanitizeText(s), QStringLiteral("第一行\r\n第二行\n第三行\r第四行"));
        AppSettings::instance().setScriptSingleLineDisplay(true);
    }

    void htmlTextAndImages()
    {
        const QString missing = QStringLiteral("0123456789abcdef0123456789abcdef.png");
        const Script s = withItems({textItem(QStringLiteral("a<b\nc")), imageItem(missing)});
        QCOMPARE(ScriptModel::contentToHtml(s, false), QStringLiteral("a&lt;b<br>c"));
        const QString url = ImageFileManager::instance()->getImageUrl(missing);
        QVERIFY(url.startsWith(QLatin1String("file:///")));
        QCOMPARE(ScriptModel::contentToHtml(s, true),
                 QStringLiteral("a&lt;b<br>c<img src=\"%1\" style=\"%2\" data-filename=\"%3\" />")
                     .arg(url, kFileStyle, missing));
        QCOMPARE(ScriptModel::contentToHtmlInline(s), QStringLiteral("a&lt;b<br>c[图片:%1]").arg(missing));
    }

    void fallsBackToPlainContent()
    {
        const QString image = storePicture(QImage(4, 4, QImage::Format_RGB32), "png");
        const Script onlyImages = withItems({imageItem(image)}, QStringLiteral("x & y\nz"));
        QCOMPARE(ScriptModel::contentToHtml(onlyImages, false), QStringLiteral("x &amp; y<br>z"));

        Script empty;
        empty.plainContent = QStringLiteral("1 < 2\n3");
        QCOMPARE(ScriptModel::contentToHtml(empty, true), QStringLiteral("1 &lt; 2<br>3"));
        QCOMPARE(ScriptModel::contentToHtmlInline(empty), QStringLiteral("1 &lt; 2\n3"));

        Script broken;
        broken.jsonData = QStringLiteral("{not json");
        broken.plainContent = QStringLiteral("\"q\"");
        QCOMPARE(ScriptModel::contentToHtml(broken, true), QStringLiteral("&quot;q&quot;"));
    }

    void otherItemTypesContributeNothing()
    {
        QJsonArray items;
        items.append(QJsonObject{{QStringLiteral("type"), 3}, {QStringLiteral("value"), QStringLiteral("three")}});
        items.append(QJsonObject{{QStringLiteral("value"), QStringLiteral("untyped")}});
        items.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("1")}, {QStringLiteral("value"), QStringLiteral("text type")}});
        items.append(textItem(QStringLiteral("kept")));
        const Script s = withItems(items);
        QCOMPARE(ScriptModel::contentToHtml(s, true), QStringLiteral("kept"));
        QCOMPARE(ScriptModel::contentToHtmlInline(s), QStringLiteral("kept"));
    }

    void inlineSizesAndFormats_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("embeddedSize");
        QTest::addColumn<QString>("mime");
        QTest::newRow("wide picture shrunk") << QSize(4000, 1000) << false << QByteArray("jpg") << QSize(240, 60)
                                             << QStringLiteral("image/jpeg");
        QTest::newRow("tall picture shrunk") << QSize(300, 600) << false << QByteArray("png") << QSize(120, 240)
                                             << QStringLiteral("image/jpeg");
        QTest::newRow("small picture kept") << QSize(100, 50) << false << QByteArray("jpg") << QSize(100, 50)
                                            << QStringLiteral("image/jpeg");
        QTest::newRow("alpha embedded as png") << QSize(30, 20) << true << QByteArray("png") << QSize(30, 20)
                                               << QStringLiteral("image/png");
    }

    void inlineSizesAndFormats()
    {
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(QByteArray, format);
        QFETCH(QSize, embeddedSize);
        QFETCH(QString, mime);
        QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(200, 10, 10, 120) : QColor(10, 200, 10));
        const QString name = storePicture(image, format.constData());
        QVERIFY(!name.isEmpty());
        const QString html = ScriptModel::contentToHtmlInline(withItems({textItem(QStringLiteral("t")), imageItem(name)}));
        QVERIFY(html.startsWith(QLatin1String("t<img src=\"data:")));
        QVERIFY(html.endsWith(QStringLiteral("\" style=\"%1\" />").arg(kFileStyle)));
        const auto picture = embedded(html);
        QCOMPARE(picture.first, mime);
        QCOMPARE(picture.second.size(), embeddedSize);
    }

    void unreadableImageFallsBack()
    {
        const QString name = QStringLiteral("fedcba9876543210fedcba9876543210.jpg");
        QVERIFY(ImageFileManager::instance()->saveImageWithOriginalName(QByteArrayLiteral("garbage"), name));
        QCOMPARE(ScriptModel::contentToHtmlInline(withItems({imageItem(name)})), QStringLiteral("[图片:%1]").arg(name));
    }

    void hostileNamesAreEscapedAndNeverRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("attribute breakout") << QStringLiteral("x\" onerror=\"alert(1).png");
        QTest::newRow("markup") << QStringLiteral("<script>x</script>.png");
        QTest::newRow("parent path") << QStringLiteral("../../secret.png");
    }

    void hostileNamesAreEscapedAndNeverRead()
    {
        QFETCH(QString, name);
        const Script s = withItems({imageItem(name)});
        const QString html = ScriptModel::contentToHtml(s, true);
        QCOMPARE(html, QStringLiteral("<img src=\"\" style=\"%1\" data-filename=\"%2\" />")
                           .arg(kFileStyle, name.toHtmlEscaped()));
        QCOMPARE(ScriptModel::contentToHtmlInline(s), QStringLiteral("[图片:%1]").arg(name.toHtmlEscaped()));
    }

    void absolutePathInContentIsNotEmbedded()
    {
        // Content may come from the cloud or a team: a path to a real local
        // picture must not be read into the HTML.
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = QDir::tempPath() + QStringLiteral("/tivra_render_secret.png");
        QVERIFY(image.save(path));
        const Script s = withItems({imageItem(path)});
        QCOMPARE(ScriptModel::contentToHtmlInline(s), QStringLiteral("[图片:%1]").arg(path));
        QVERIFY(!ScriptModel::contentToHtml(s, true).contains(QLatin1String("file://")));
        QFile::remove(path);
    }
};

TIVRA_TEST_MAIN_GUI(TestRendering)
#include "tst_rendering.moc"
