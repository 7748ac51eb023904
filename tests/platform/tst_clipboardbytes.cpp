#include "support/TestEnvironment.h"

#include "platform/helpers/ClipboardBytes.h"
#include "platform/helpers/WindowsFormats.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace clipbytes = tivra::platform::clipbytes;

namespace {

QByteArray bytesOf(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

// The Windows clipboard formats as other programs read them, byte for byte.
class TestClipboardBytes : public QObject
{
    Q_OBJECT

private slots:
    // Of another program's formats ("13" a standard one, a name a registered
    // one), those a copy of its content keeps.
    void formatsToKeep_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("text and the forms made from it")
            << QStringList{"13", "1", "7", "16", "HTML Format", "Ole Private Data", "DataObject"}
            << QStringList{"13", "HTML Format"};
        QTest::newRow("picture with PNG: PNG only")
            << QStringList{"PNG", "8", "17", "2", "JFIF", "Object Descriptor"} << QStringList{"PNG", "JFIF"};
        QTest::newRow("picture without PNG: the DIB") << QStringList{"2", "17", "8", "14", "3"} << QStringList{"8"};
        QTest::newRow("only a DIBV5") << QStringList{"17", "2"} << QStringList{"17"};
        QTest::newRow("files and the shell's own forms")
            << QStringList{"15", "Shell IDList Array", "FileNameW", "Preferred DropEffect"}
            << QStringList{"15", "Preferred DropEffect"};
        QTest::newRow("the history's markers and private ranges")
            << QStringList{"13", "ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                           "CanUploadToCloudClipboard", "512", "128", "9"}
            << QStringList{"13"};
    }
    void formatsToKeep()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, kept);
        std::vector<clipbytes::OfferedFormat> formats;
        for (int i = 0; i < offered.size(); ++i) {
            bool number = false;
            const uint id = offered.at(i).toUInt(&number);
            formats.push_back(number ? clipbytes::OfferedFormat{id, {}}
                                     : clipbytes::OfferedFormat{0xC000u + uint(i), offered.at(i).toStdU16String()});
        }
        QStringList got;
        for (std::uint32_t format : clipbytes::formatsToKeep(formats))
            got << (format >= 0xC000 ? offered.at(int(format - 0xC000)) : QString::number(format));
        QCOMPARE(got, kept);
    }

    void dropFiles_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("one ascii path") << QStringList{QStringLiteral("C:\\a.txt")};
        QTest::newRow("chinese name") << QStringList{QStringLiteral("C:\\资料\\报价单.xlsx")};
        QTest::newRow("two names") << QStringList{QStringLiteral("D:\\图片\\一.png"), QStringLiteral("D:\\b.jpg")};
        QTest::newRow("outside the BMP") << QStringList{QStringLiteral("C:\\\U0001F600.txt")};
    }
    void dropFiles()
    {
        QFETCH(QStringList, paths);
        std::vector<std::u16string> names;
        QByteArray expected("\x14\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\x01\0\0\0", 20);
        for (const QString &path : paths) {
            names.emplace_back(reinterpret_cast<const char16_t *>(path.utf16()), path.size());
            expected += utf16le(path) + QByteArray(2, '\0');
        }
        expected += QByteArray(2, '\0');
        const QByteArray bytes = bytesOf(clipbytes::dropFiles(names));
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
        int units = 0;
        for (const QString &path : paths)
            units += path.size() + 1;
        QCOMPARE(bytes.size(), 20 + 2 * units + 2);
    }

    void chineseNameUnits()
    {
        // 资 is U+8D44: low byte first.
        const QByteArray bytes = bytesOf(clipbytes::dropFiles({u"资"}));
        QCOMPARE(bytes.mid(20).toHex(), QByteArray("448d00000000"));
    }

    void unicodeText()
    {
        QCOMPARE(bytesOf(clipbytes::unicodeText(u"你好 hello")).toHex(' '),
                 (utf16le(QStringLiteral("你好 hello")) + QByteArray(2, '\0')).toHex(' '));
        QCOMPARE(bytesOf(clipbytes::unicodeText(u"")).size(), 2);
    }

    void cfHtmlOffsets_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::newRow("ascii") << QStringLiteral("<b>hi</b>");
        QTest::newRow("chinese, three bytes a character") << QStringLiteral("<p>你好，<b>世界</b></p>");
        QTest::newRow("picture tag") << QStringLiteral("文字<img src=\"file:///C:/a.png\">");
        QTest::newRow("empty") << QString();
    }
    void cfHtmlOffsets()
    {
        QFETCH(QString, fragment);
        const QByteArray utf8 = fragment.toUtf8();
        const QByteArray doc = QByteArray::fromStdString(clipbytes::cfHtmlEnvelope(utf8.toStdString()));
        auto offset = [&](const char *key) {
            const QRegularExpression re(QStringLiteral("%1:(\\d{10})\\r\\n").arg(QLatin1String(key)));
            const auto match = re.match(QString::fromLatin1(doc.left(200)));
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        const int startHtml = offset("StartHTML");
        const int endHtml = offset("EndHTML");
        const int startFragment = offset("StartFragment");
        const int endFragment = offset("EndFragment");
        QVERIFY(doc.startsWith("Version:0.9\r\n"));
        // Byte offsets, not character offsets: the fragment is exactly what lies between them.
        QCOMPARE(doc.mid(startFragment, endFragment - startFragment), utf8);
        QCOMPARE(endHtml, doc.size());
        QVERIFY(doc.mid(startHtml).startsWith("<html><body>"));
        QVERIFY(doc.left(startFragment).endsWith("<!--StartFragment-->"));
        QVERIFY(doc.mid(endFragment).startsWith("<!--EndFragment-->"));
    }

    // What a program reading the Windows clipboard finds of each kind of the
    // program's own writes: the formats in order ("+" a picture's or a
    // file's), the first block's bytes.
    void windowsBlocks_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QByteArray>("firstBytes");
        const QByteArray envelope = QByteArray::fromStdString(clipbytes::cfHtmlEnvelope("<b>hi</b>"));
        const QString local = QStringLiteral("/tmp/截图.png");
        QTest::newRow("text") << "text" << QStringList{"13"} << bytesOf(clipbytes::unicodeText(u"您好"));
        QTest::newRow("text and image") << "text+image" << QStringList{"13", "8+", "PNG+"}
                                        << bytesOf(clipbytes::unicodeText(u"您好"));
        QTest::newRow("local file and text")
            << "file+text" << QStringList{"15+", "13"}
            << bytesOf(clipbytes::dropFiles({std::u16string(reinterpret_cast<const char16_t *>(local.utf16()),
                                                            std::size_t(local.size()))}));
        QTest::newRow("an address") << "address" << QStringList{"UniformResourceLocatorW"}
                                    << bytesOf(clipbytes::unicodeText(u"https://example.com/a"));
        QTest::newRow("bare HTML is put in its envelope") << "html" << QStringList{"HTML Format"} << envelope;
        QTest::newRow("an envelope goes as it is") << "envelope" << QStringList{"HTML Format"} << envelope;
        QTest::newRow("a native format by its name") << "native" << QStringList{"HTML Format"} << envelope;
        QTest::newRow("the own-write marks are left to the backend") << "marks" << QStringList{} << QByteArray();
        QTest::newRow("other types under their own names")
            << "other" << QStringList{"application/rtf", "image/gif+"} << QByteArray("{\\rtf1 hi}");
    }
    void windowsBlocks()
    {
        QFETCH(QString, write);
        QFETCH(QStringList, formats);
        QFETCH(QByteArray, firstBytes);
        const QByteArray envelope = QByteArray::fromStdString(clipbytes::cfHtmlEnvelope("<b>hi</b>"));
        QMimeData data;
        QStringList leftOut;
        if (write.startsWith(QLatin1String("text")))
            data.setText(QStringLiteral("您好"));
        if (write == QLatin1String("text+image")) {
            QImage image(2, 1, QImage::Format_ARGB32);
            image.fill(Qt::red);
            data.setImageData(image);
        }
        if (write == QLatin1String("file+text")) {
            data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/截图.png"))});
            data.setText(QStringLiteral("您好"));
        }
        if (write == QLatin1String("address"))
            data.setUrls({QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("https://example.com/b"))});
        if (write == QLatin1String("html"))
            data.setHtml(QStringLiteral("<b>hi</b>"));
        if (write == QLatin1String("envelope"))
            data.setData(QStringLiteral("text/html"), envelope);
        if (write == QLatin1String("native"))
            data.setData(QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\""), envelope);
        if (write == QLatin1String("marks")) {
            data.setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""),
                         QByteArray(4, '\0'));
            leftOut << QStringLiteral("CanIncludeInClipboardHistory");
        }
        if (write == QLatin1String("other")) {
            data.setData(QStringLiteral("application/rtf"), "{\\rtf1 hi}");
            data.setData(QStringLiteral("image/gif"), "GIF89a");
        }
        const QList<tivra::platform::WindowsBlock> blocks = tivra::platform::windowsBlocksOf(data, leftOut);
        QStringList got;
        for (const auto &block : blocks)
            got << (block.name.isEmpty() ? QString::number(block.format) : block.name) + (block.picture ? "+" : "");
        QCOMPARE(got, formats);
        if (!blocks.isEmpty())
            QCOMPARE(blocks.first().bytes.toHex(' '), firstBytes.toHex(' '));
    }

    // The image as readers take it: a bottom-up DIB of B, G, R, A bytes after
    // its 40-byte header, and the same image as PNG.
    void windowsImage()
    {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.setPixel(0, 0, 0xFF102030u);
        image.setPixel(1, 0, 0xFF405060u);
        image.setPixel(0, 1, 0x80708090u);
        image.setPixel(1, 1, 0xFFA0B0C0u);
        QMimeData data;
        data.setImageData(image);
        const QList<tivra::platform::WindowsBlock> blocks = tivra::platform::windowsBlocksOf(data);
        QCOMPARE(blocks.size(), 2);
        const QByteArray dib = blocks[0].bytes;
        QCOMPARE(dib.size(), 40 + 16);
        QCOMPARE(dib.left(16).toHex(' '), QByteArray("28 00 00 00 02 00 00 00 02 00 00 00 01 00 20 00"));
        // The bottom row first.
        QCOMPARE(dib.mid(40).toHex(' '), QByteArray("90 80 70 80 c0 b0 a0 ff 30 20 10 ff 60 50 40 ff"));
        QImage png;
        QVERIFY(png.loadFromData(blocks[1].bytes, "PNG"));
        QCOMPARE(png.convertToFormat(QImage::Format_ARGB32).pixel(0, 1), 0x80708090u);

        // An opaque picture (a screenshot) goes as the DIB alone: nothing is
        // encoded on the writer's thread for it.
        QMimeData opaque;
        opaque.setImageData(image.convertToFormat(QImage::Format_RGB32));
        const QList<tivra::platform::WindowsBlock> opaqueBlocks = tivra::platform::windowsBlocksOf(opaque);
        QCOMPARE(opaqueBlocks.size(), 1);
        QCOMPARE(opaqueBlocks[0].bytes.size(), 40 + 16);
    }
};

TIVRA_TEST_MAIN_CORE(TestClipboardBytes)
#include "tst_clipboardbytes.moc"
