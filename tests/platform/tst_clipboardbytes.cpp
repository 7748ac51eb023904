#include "support/TestEnvironment.h"

#include "platform/helpers/ClipboardBytes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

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
};

TIVRA_TEST_MAIN_CORE(TestClipboardBytes)
#include "tst_clipboardbytes.moc"
