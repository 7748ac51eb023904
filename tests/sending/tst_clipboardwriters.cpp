// The content writers beyond plain text: what each puts on the clipboard, the
// read-back checks that catch a clipboard another program took, and the
// CF_HTML and RTF bodies.

#include "support/TestEnvironment.h"

#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::Fault;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::FaultWhen;

namespace {

QImage solid(QRgb color, int size = 6)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

qint64 headerValue(const QByteArray &bytes, const char *key)
{
    const QRegularExpression re(QStringLiteral("%1:(\\d{10})\\r\\n").arg(QLatin1String(key)));
    const auto m = re.match(QString::fromLatin1(bytes.left(105)));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class TestClipboardWriters : public QObject
{
    Q_OBJECT

    FakePlatform fake;
    ScopedPlatform use{fake};
    QTemporaryDir dir;
    QClipboard *cb = nullptr;

    QString writeImageFile(const QString &name, const char *format)
    {
        const QString path = dir.filePath(name);
        solid(qRgb(0, 128, 255)).save(path, format);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        cb = QGuiApplication::clipboard();
    }

    void init()
    {
        fake.clearFaults();
        cb->clear();
    }

    // Another program writes the clipboard right after ours: the writers that
    // read back report it, so no send pastes the other program's content.
    void takenByAnotherProgram_data()
    {
        QTest::addColumn<int>("writer");
        QTest::newRow("setText") << 0;
        QTest::newRow("setImage") << 1;
        QTest::newRow("setFiles") << 2;
    }

    void takenByAnotherProgram()
    {
        QFETCH(int, writer);
        ClipboardManager manager;
        const QString file = writeImageFile(QStringLiteral("taken.png"), "PNG");
        auto write = [&] {
            switch (writer) {
            case 0: return manager.setText(QStringLiteral("您好"));
            case 1: return manager.setImage(solid(qRgb(1, 2, 3)));
            default: return manager.setFiles({file});
            }
        };
        QVERIFY(write());
        fake.setFault(Fault::ClipboardTakenAfterWrite, 0, 0, FaultWhen::always());
        QVERIFY(!write());
    }

    void imageFileContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("upper-case PNG") << QStringLiteral("a.PNG") << QByteArray("PNG") << QStringLiteral("image/png") << true;
        QTest::newRow("jpeg") << QStringLiteral("b.jpeg") << QByteArray("JPEG") << QStringLiteral("image/jpeg") << true;
        QTest::newRow("bmp") << QStringLiteral("c.bmp") << QByteArray("BMP") << QStringLiteral("image/bmp") << true;
        QTest::newRow("other ending") << QStringLiteral("d.webp") << QByteArray("PNG") << QStringLiteral("image/jpeg") << true;
        QTest::newRow("not an image") << QStringLiteral("e.gif") << QByteArray() << QStringLiteral("image/gif") << false;
    }

    void imageFileContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QString, mime);
        QFETCH(bool, decoded);
        QString path;
        if (format.isEmpty()) {
            path = dir.filePath(name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        } else {
            path = writeImageFile(name, format.constData());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();

        ClipboardManager manager;
        QCOMPARE(manager.setTextAndImageFile(QStringLiteral("看图"), path), true);
        const QMimeData *data = cb->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), QStringLiteral("看图"));
        QCOMPARE(data->data(mime), bytes);
        QCOMPARE(data->hasImage(), decoded);
        QVERIFY(ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature({path}), 3000));
    }

    void verifiedWritersFailOnEmptyContent()
    {
        ClipboardManager manager;
        // Neither text nor a readable picture: nothing to read back.
        QVERIFY(!manager.setTextAndImageFile(QString(), dir.filePath(QStringLiteral("missing.png"))));
        QVERIFY(!manager.setContentForQQDesktop(QString(), dir.filePath(QStringLiteral("missing.png"))));
        QVERIFY(!manager.setTextAndImageVerified(QString(), QImage()));
        QVERIFY(manager.setTextAndImageVerified(QStringLiteral("x"), QImage()));
        QVERIFY(manager.setTextAndImageVerified(QString(), solid(qRgb(9, 9, 9))));
        QVERIFY(cb->mimeData()->hasImage());
    }

    void loneLineBreak()
    {
        ClipboardManager manager;
        cb->setText(QStringLiteral("user's own"));
        QVERIFY(manager.setTextImageAndHtml(QString(), QStringLiteral("\r\n"), QImage()));
        QVERIFY(manager.hasPendingShiftEnter());
        QVERIFY(cb->text().isEmpty());
        // With HTML the line break is written, and the flag is cleared.
        QVERIFY(manager.setTextImageAndHtml(QStringLiteral("<b>x</b>"), QStringLiteral("\n"), QImage()));
        QVERIFY(!manager.hasPendingShiftEnter());
        QVERIFY(manager.setTextAndImages(QStringLiteral("\n"), {}));
        QVERIFY(manager.hasPendingShiftEnter());
        QVERIFY(manager.setTextAndImages(QStringLiteral("\n"), {solid(qRgb(4, 4, 4)), solid(qRgb(5, 5, 5))}));
        QVERIFY(!manager.hasPendingShiftEnter());
        QCOMPARE(cb->image().pixel(0, 0), qRgb(4, 4, 4));
    }

    void cfHtmlEnvelope_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("ascii") << QStringLiteral("<b>hi</b>");
        QTest::newRow("chinese") << QStringLiteral("<p>亲，已为您发货</p>");
        QTest::newRow("empty") << QString();
    }

    void cfHtmlEnvelope()
    {
        QFETCH(QString, html);
        const QByteArray bytes = ClipboardManager::cfHtmlEnvelope(html).toUtf8();
        QVERIFY(bytes.startsWith("Version:1.0\r\n"));
        QCOMPARE(headerValue(bytes, "StartHTML"), 105);
        QCOMPARE(headerValue(bytes, "EndHTML"), qint64(bytes.size()));
        QCOMPARE(headerValue(bytes, "StartFragment"), 152);
        const qint64 end = headerValue(bytes, "EndFragment");
        QCOMPARE(bytes.mid(152, end - 152), html.toUtf8());
        QVERIFY(bytes.mid(end).startsWith("<!--EndFragment-->"));
        QVERIFY(bytes.mid(105).startsWith("<!DOCTYPE html>"));

        ClipboardManager manager;
        QVERIFY(manager.setTextImageAndHtml(html, QStringLiteral("t"), solid(qRgb(7, 7, 7))));
        if (!html.isEmpty())
            QCOMPARE(cb->mimeData()->data(QStringLiteral("text/html")), bytes);
    }

    void rtfBody()
    {
        QCOMPARE(ClipboardManager::rtfBody(QStringLiteral("a{b}\\c\n好")),
                 QByteArray("{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052\\plain "
                            "a\\{b\\}\\\\c\\par \\u22909?}"));
        ClipboardManager manager;
        QVERIFY(manager.setTextImageAndRtf(QString(), QStringLiteral("x"), solid(qRgb(1, 1, 1))));
        QVERIFY(cb->mimeData()->hasFormat(QStringLiteral("application/rtf")));
        QVERIFY(manager.setTextImageAndRtf(QString(), QStringLiteral("x"), QImage()));
        QVERIFY(!cb->mimeData()->hasFormat(QStringLiteral("application/rtf")));
    }
};

TIVRA_TEST_MAIN(TestClipboardWriters)
#include "tst_clipboardwriters.moc"
