#include "support/FakeDesktopFixtures.h"
#include "support/FullDisk.h"
#include "support/PictureWriteWatch.h"
#include "support/TestEnvironment.h"

#include "storage/ImageFileManager.h"
#include "ui/editor/ImagePasteTextEdit.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QRandomGenerator>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Exposes the protected insertion for drops and arbitrary MIME data.
class Edit : public ImagePasteTextEdit
{
public:
    using ImagePasteTextEdit::insertFromMimeData;
};

QStringList storedNames(const QString &html)
{
    QStringList names;
    // The document keeps the src of an image (the stored file's URL), not its
    // data-filename attribute.
    static const QRegularExpression re(QStringLiteral("<img src=\"([^\"]+)\""));
    auto it = re.globalMatch(html);
    while (it.hasNext())
        names << QUrl(it.next().captured(1)).fileName();
    return names;
}

// A picture whose encodings do not shrink below ~100 KB.
QImage noise(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    return image;
}

int imageCount(QTextEdit &edit)
{
    return edit.document()->toPlainText().count(QChar(0xFFFC));
}

} // namespace

class TestImagePaste : public QObject
{
    Q_OBJECT

    FakePlatform fake;
    ScopedPlatform use{fake};
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(7, QStringLiteral("editor"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
    }

    void init()
    {
        fake.setRegisteredPng(QByteArray());
        QGuiApplication::clipboard()->clear();
    }

    void thumbnailSizes_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(119, 67);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(120, 90);
        QTest::newRow("100x300") << QSize(100, 300) << QSize(40, 120);
        QTest::newRow("121x50") << QSize(121, 50) << QSize(118, 49);
        QTest::newRow("120x120") << QSize(120, 120) << QSize(120, 120);
        QTest::newRow("thin keeps a pixel") << QSize(1000, 8) << QSize(120, 1);
    }
    void thumbnailSizes()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, shown);
        QCOMPARE(ImagePasteTextEdit::thumbnailSize(image), shown);
    }

    // A browser copy: the clipboard's raw PNG wins over short HTML.
    void rawPngBeforeShortHtml()
    {
        const QByteArray png = encode(picture(300, 200, Qt::red), "PNG");
        fake.setRegisteredPng(png);
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<img src=\"https://example.com/a.png\">"));
        data->setText(QStringLiteral("alt"));
        QGuiApplication::clipboard()->setMimeData(data);
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.paste();
        QCOMPARE(spy.count(), 1);
        const QString name = spy.at(0).at(0).toString();
        QVERIFY(ImageFileManager::isStoredImageName(name));
        QVERIFY(ImageFileManager::instance()->imageExists(name));
        QCOMPARE(storedNames(edit.toHtml()), QStringList{name});
        QVERIFY(edit.toHtml().contains("width=\"120\" height=\"80\""));
        QVERIFY(!edit.toPlainText().contains("alt"));
    }

    // Rich HTML (800+ characters) is handled first; its data: image is
    // stored, its file and web images are never read and are dropped.
    void longHtmlDoesNotReadLocalFiles()
    {
        fake.setRegisteredPng(encode(picture(10, 10, Qt::blue), "PNG"));
        const QString secretPath = files.filePath("secret dir/photo.png");
        QDir().mkpath(files.filePath("secret dir"));
        QVERIFY(picture(50, 50, Qt::green).save(secretPath));
        const QByteArray embedded = encode(picture(40, 30, Qt::yellow), "PNG");
        QString html = QStringLiteral("<p>%1</p><img src=\"file:///%2\" alt=x><img src=\"data:image/png;base64,%3\">"
                                      "<img src='https://example.com/x.png'>")
                           .arg(QString(900, QChar('a')), QString(secretPath).replace(' ', "%20"),
                                QString::fromLatin1(embedded.toBase64()));
        auto *data = new QMimeData;
        data->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(data);
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.paste();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(imageCount(edit), 1);
        const QString out = edit.toHtml();
        QVERIFY(!out.contains(secretPath) && !out.contains("secret%20dir"));
        QVERIFY(!out.contains("example.com"));
        QVERIFY(out.contains(QString(900, QChar('a'))));
        // The file's picture never reached the store.
        const QByteArray secretBytes = [&] { QFile f(secretPath); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const QString secretName = QString::fromLatin1(QCryptographicHash::hash(secretBytes, QCryptographicHash::Md5).toHex()) + ".png";
        QVERIFY(!ImageFileManager::instance()->imageExists(secretName));
    }

    // HTML with web images only: nothing stored, the text goes in as plain text.
    void htmlWithWebImagesFallsBackToText()
    {
        auto *data = new QMimeData;
        data->setHtml(QStringLiteral("<b>你好</b><img src=\"https://example.com/a.png\">"));
        data->setText(QStringLiteral("你好 <b>"));
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.insertFromMimeData(data);
        delete data;
        QCOMPARE(spy.count(), 0);
        QCOMPARE(edit.toPlainText(), QStringLiteral("你好 <b>"));
        QVERIFY(!edit.toHtml().contains("font-weight:700"));
    }

    // A file list: only image files that decode are stored; a text file, a
    // renamed non-image and an empty file are not, and no text follows.
    void fileUrls()
    {
        const QString png = files.filePath("Shot.PNG");
        QVERIFY(picture(200, 100, Qt::cyan).save(png, "PNG"));
        const QString text = files.filePath("notes.txt");
        const QString fakeImage = files.filePath("config.jpg");
        const QString empty = files.filePath("empty.png");
        for (const QString &p : {text, fakeImage}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("user=admin\npassword=x\n");
        }
        QFile(empty).open(QIODevice::WriteOnly);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(fakeImage), QUrl::fromLocalFile(empty),
                       QUrl::fromLocalFile(png), QUrl(QStringLiteral("file://server/share/x.png"))});
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.insertFromMimeData(data);
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).toString().endsWith(".png", Qt::CaseInsensitive));
        QCOMPARE(imageCount(edit), 1);
        QVERIFY(!edit.toPlainText().contains("notes"));

        // Only the refused files: the chain goes on to the text.
        auto *refused = new QMimeData;
        refused->setUrls({QUrl::fromLocalFile(fakeImage), QUrl::fromLocalFile(empty)});
        Edit other;
        QSignalSpy otherSpy(&other, &ImagePasteTextEdit::imageInserted);
        other.insertFromMimeData(refused);
        QCOMPARE(otherSpy.count(), 0);
        QCOMPARE(imageCount(other), 0);
        delete data;
        delete refused;
    }

    // Encoded image formats beat the decoded bitmap; a bitmap alone is stored as PNG.
    void imageData_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("png") << "image/png" << encode(picture(30, 20, Qt::red), "PNG") << "png";
        QTest::newRow("jpeg") << "image/jpeg" << encode(picture(30, 20, Qt::red), "JPG") << "jpg";
        QTest::newRow("named by content") << "application/x-qt-windows-mime;value=\"Foo\""
                                          << encode(picture(30, 20, Qt::red), "BMP") << "png"; // the store re-encodes BMP
        QTest::newRow("bitmap only") << "" << QByteArray() << "png";
    }
    void imageData()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, suffix);
        auto *data = new QMimeData;
        data->setImageData(picture(30, 20, Qt::darkGreen));
        if (!format.isEmpty())
            data->setData(format, bytes);
        data->setText(QStringLiteral("never"));
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.insertFromMimeData(data);
        QCOMPARE(spy.count(), 1);
        QVERIFY2(spy.at(0).at(0).toString().endsWith("." + suffix), qPrintable(spy.at(0).at(0).toString()));
        QVERIFY(!edit.toPlainText().contains("never"));
        QVERIFY(edit.toHtml().contains("width=\"30\" height=\"20\""));
        delete data;
    }

    // Every way a picture is pasted writes it off the GUI thread; a picture
    // the disk refuses is not put into the text.
    void pastedPicturesAreWrittenOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fits");
        for (const bool fits : {true, false}) {
            const char *tail = fits ? "" : ", disk full";
            QTest::addRow("raw png%s", tail) << "raw" << fits;
            QTest::addRow("bitmap%s", tail) << "bitmap" << fits;
            QTest::addRow("html data uri%s", tail) << "html" << fits;
        }
    }
    void pastedPicturesAreWrittenOffTheGuiThread()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fits);
        static quint32 seed = 1;
        const QImage image = noise(220, 220, ++seed);
        const QByteArray png = encode(image, "PNG");
        QVERIFY(png.size() > 100000 && png.size() < 2 * 1024 * 1024);
        QMimeData data;
        if (kind == QLatin1String("raw")) {
            // The clipboard's registered PNG beside its text.
            fake.setRegisteredPng(png);
            auto *copied = new QMimeData;
            copied->setText(QStringLiteral("alt"));
            QGuiApplication::clipboard()->setMimeData(copied);
        } else if (kind == QLatin1String("bitmap")) {
            data.setImageData(image);
        } else {
            data.setHtml(QStringLiteral("<p>a</p><img src=\"data:image/png;base64,%1\">")
                             .arg(QString::fromLatin1(png.toBase64())));
        }
        const QDir folder(ImageFileManager::instance()->getImageDirectory());
        const QStringList before = folder.entryList(QDir::Files);

        tivra::test::PictureWriteWatch watch;
        Edit edit;
        {
            // Room for no picture of this size when the disk is full.
            tivra::test::FullDisk full{fits ? RLIM_INFINITY : 50000};
            QVERIFY(full.isActive());
            if (kind == QLatin1String("raw"))
                edit.paste();
            else
                edit.insertFromMimeData(&data);
        }
        const QStringList written = watch.sortedNames();
        QVERIFY(!written.isEmpty());
        QVERIFY(!watch.anyOnGuiThread());
        const QStringList names = storedNames(edit.toHtml());
        if (!fits) {
            QCOMPARE(imageCount(edit), 0);
            QCOMPARE(folder.entryList(QDir::Files), before);
            return;
        }
        QCOMPARE(imageCount(edit), 1);
        QCOMPARE(names.size(), 1);
        QVERIFY(written.contains(names.first()));
        QVERIFY(ImageFileManager::instance()->imageExists(names.first()));
    }

    // A drop never inserts the clipboard's picture.
    void dropDoesNotReadClipboard()
    {
        fake.setRegisteredPng(encode(picture(10, 10, Qt::red), "PNG"));
        auto *data = new QMimeData;
        data->setText(QStringLiteral("dropped"));
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.insertFromMimeData(data);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(edit.toPlainText(), QStringLiteral("dropped"));
        delete data;
    }

    void rawBlockWithoutSignatureIsAbsent()
    {
        fake.setRegisteredPng(QByteArray("GIF89a-not-a-png"));
        auto *data = new QMimeData;
        data->setText(QStringLiteral("text"));
        QGuiApplication::clipboard()->setMimeData(data);
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.paste();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(edit.toPlainText(), QStringLiteral("text"));
    }

    // Every way pasted HTML can name an outside resource: with or without a
    // data: picture of its own, nothing but the stored picture remains, and
    // the body's document refuses to load anything else.
    void pastedHtmlLoadsNoResources_data()
    {
        QTest::addColumn<bool>("withOwnPicture");
        QTest::addColumn<QString>("format");
        QTest::newRow("HTML only") << false << "text/html";
        QTest::newRow("HTML with a data: picture") << true << "text/html";
        QTest::newRow("Qt rich text") << false << "application/x-qrichtext";
    }

    void pastedHtmlLoadsNoResources()
    {
        QFETCH(bool, withOwnPicture);
        QFETCH(QString, format);
        const QString secretPath = files.filePath("bg/secret.png");
        QDir().mkpath(files.filePath("bg"));
        QVERIFY(picture(20, 20, Qt::green).save(secretPath));
        const QString secret = QUrl::fromLocalFile(secretPath).toString();
        QString html = QStringLiteral(
                           "<link rel=\"stylesheet\" href=\"%1.css\"><style>p { background-image: url(%1) }</style>"
                           "<p>正文</p><img src=\"%1\"><table background=\"%1\"><tr>"
                           "<td style=\"background-image:url('%1')\">格</td>"
                           "<td background='https://example.com/t.png'>网</td></tr></table>"
                           "<p style=\"background:u&#114;l(%1)\">编码</p>")
                           .arg(secret);
        if (withOwnPicture)
            html += QStringLiteral("<img src=\"data:image/png;base64,%1\">")
                        .arg(QString::fromLatin1(encode(picture(30, 20, Qt::yellow), "PNG").toBase64()));
        auto *data = new QMimeData;
        data->setData(format, html.toUtf8());
        Edit edit;
        QSignalSpy spy(&edit, &ImagePasteTextEdit::imageInserted);
        edit.insertFromMimeData(data);
        delete data;
        QCOMPARE(spy.count(), withOwnPicture ? 1 : 0);
        QCOMPARE(imageCount(edit), withOwnPicture ? 1 : 0);
        const QString out = edit.toHtml();
        QVERIFY2(!out.contains(QStringLiteral("secret")) && !out.contains(QStringLiteral("example.com")),
                 qPrintable(out));
        for (const char *text : {"正文", "格", "网", "编码"})
            QVERIFY2(edit.toPlainText().contains(QString::fromUtf8(text)), text);

        // Whatever reached the document, it loads no file of its own accord;
        // the stored picture still loads.
        const QVariant loaded = edit.document()->resource(QTextDocument::ImageResource, QUrl(secret));
        QVERIFY(loaded.toByteArray().isEmpty() && loaded.value<QImage>().isNull());
        if (withOwnPicture) {
            const QString name = spy.at(0).at(0).toString();
            const QUrl own(ImageFileManager::instance()->getImageUrl(name));
            QVERIFY(!edit.document()->resource(QTextDocument::ImageResource, own).isNull());
        }
    }

    void customFormatFallsBackToTextEdit()
    {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("application/x-custom"), "abc");
        // Markdown would name pictures the document could load.
        data->setData(QStringLiteral("text/markdown"), "![x](file:///etc/secret.png) abc");
        Edit edit;
        edit.insertFromMimeData(data);
        QCOMPARE(edit.toPlainText(), QString());
        QVERIFY(!edit.toHtml().contains(QStringLiteral("secret")));
        delete data;
    }
};

TIVRA_TEST_MAIN(TestImagePaste)
#include "tst_imagepaste.moc"
