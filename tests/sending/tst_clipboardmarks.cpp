// The marks that tell the program's own clipboard writes from the user's,
// and the writers that set them. Time is a manual clock, so the 3000 ms spans
// are exact and the test never sleeps.

#include "support/TestEnvironment.h"

#include "platform/fake/FakePlatform.h"
#include "sending/ClipboardManager.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using tivra::platform::RealClock;
using tivra::platform::testing::FakePlatform;

class ManualClock : public RealClock
{
public:
    qint64 monotonicMs() override { return now.load(); }
    qint64 wallMs() override { return now.load(); }
    std::atomic<qint64> now{1000000};
};

class ManualTimePlatform : public FakePlatform
{
public:
    tivra::platform::Clock &clock() override { return manualClock; }
    ManualClock manualClock;
};

QImage solidImage(QRgb color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestClipboardMarks : public QObject
{
    Q_OBJECT

public:
    TestClipboardMarks()
        : m_scope(m_platform)
    {
    }

private:
    void advance(qint64 ms) { m_platform.manualClock.now += ms; }
    // Ends every span that an earlier test left open.
    void settle() { advance(60 * 1000); }
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }

    ManualTimePlatform m_platform;
    tivra::platform::ScopedPlatform m_scope;

private slots:
    void init()
    {
        settle();
        QVERIFY(!ClipboardManager::isInternalWriteActive());
    }

    // ---- Marks ----

    void writeSpanLastsUntilThreeSecondsAfterTheLastMark()
    {
        ClipboardManager::beginInternalWrite();
        advance(10000);
        QVERIFY(ClipboardManager::isInternalWriteActive());  // open, however long
        ClipboardManager::endInternalWrite();
        advance(2999);
        QVERIFY(ClipboardManager::isInternalWriteActive());
        advance(1);
        QVERIFY(!ClipboardManager::isInternalWriteActive());

        ClipboardManager::rememberInternalWrite(QString());  // moves the deadline only
        QVERIFY(ClipboardManager::isInternalWriteActive());
        advance(3000);
        QVERIFY(!ClipboardManager::isInternalWriteActive());
    }

    void unmatchedEndNeitherUnderflowsNorSkipsTheSpan()
    {
        ClipboardManager::endInternalWrite();
        QVERIFY(ClipboardManager::isInternalWriteActive());
        ClipboardManager::endInternalWrite();
        ClipboardManager::beginInternalWrite();
        advance(5000);
        QVERIFY(ClipboardManager::isInternalWriteActive());  // depth is 1, not 1 - 2
        ClipboardManager::endInternalWrite();
        advance(3000);
        QVERIFY(!ClipboardManager::isInternalWriteActive());
    }

    void activeWriteMatchesEverySignature()
    {
        ClipboardManager::beginInternalWrite();
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("anything"), 3000));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QString(), 3000));
        ClipboardManager::endInternalWrite();
    }

    void rememberedSignaturesExpire()
    {
        ClipboardManager::rememberInternalWrite(QStringLiteral("复制的文字"));
        advance(3000);
        QVERIFY(!ClipboardManager::isInternalWriteActive());
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("复制的文字"), 3000));  // exactly as old as the window
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("复制的文字 "), 3000));
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QString(), 3000));
        advance(1);
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("复制的文字"), 3000));
    }

    void comparisonIsCaseSensitive()
    {
        ClipboardManager::rememberInternalWrite(QStringLiteral("Hello"));
        advance(3000);
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("Hello"), 3000));
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("hello"), 3000));
    }

    void aShortWindowPurgesForEveryCaller()
    {
        ClipboardManager::rememberInternalWrite(QStringLiteral("x"));
        advance(3500);
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("x"), 5000));
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("x"), 1000));
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("x"), 5000));
    }

    void listKeepsTheNewestThirtyTwo()
    {
        for (int i = 0; i < 40; ++i)
            ClipboardManager::rememberInternalWrite(QStringLiteral("sig%1").arg(i));
        advance(3000);
        // 33 right after the last write (sig7..sig39); the next purge leaves 32.
        QVERIFY(!ClipboardManager::isRecentInternalWrite(QStringLiteral("sig7"), 3000));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("sig8"), 3000));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("sig39"), 3000));
    }

    void marksFromManyThreadsBalance()
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 2000; ++i) {
                    ClipboardManager::beginInternalWrite();
                    ClipboardManager::rememberInternalWrite(QStringLiteral("t"));
                    ClipboardManager::isRecentInternalWrite(QStringLiteral("t"), 3000);
                    ClipboardManager::endInternalWrite();
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        advance(3000);
        QVERIFY(!ClipboardManager::isInternalWriteActive());
    }

    void signatures()
    {
        QCOMPARE(ClipboardManager::filesSignature({QStringLiteral("/a/1.txt"), QStringLiteral("/b/2.png")}),
                 QStringLiteral("files:/a/1.txt\u001F/b/2.png"));
        QVERIFY(ClipboardManager::imageSignature(QImage()).isEmpty());

        const QImage red = solidImage(qRgb(255, 0, 0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        QCOMPARE(ClipboardManager::imageSignature(red),
                 QStringLiteral("imgmd5:") + QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
        QCOMPARE(ClipboardManager::imageSignature(solidImage(qRgb(255, 0, 0))), ClipboardManager::imageSignature(red));
        QVERIFY(ClipboardManager::imageSignature(solidImage(qRgb(0, 0, 255))) != ClipboardManager::imageSignature(red));
    }

    // ---- Writers ----

    void writeIsActiveWhenTheClipboardReportsIt()
    {
        ClipboardManager manager;
        QList<bool> seen;
        const auto connection = connect(clipboard(), &QClipboard::dataChanged, this,
                                        [&seen]() { seen << ClipboardManager::isInternalWriteActive(); });
        QVERIFY(manager.setText(QStringLiteral("回复内容")));
        disconnect(connection);
        QVERIFY(!seen.isEmpty());
        QVERIFY(!seen.contains(false));
        QCOMPARE(clipboard()->text(), QStringLiteral("回复内容"));
        advance(3000);
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("回复内容"), 3000));
    }

    void loneLineBreakArmsShiftEnter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("armed");
        QTest::newRow("LF") << QStringLiteral("\n") << true;
        QTest::newRow("CR") << QStringLiteral("\r") << true;
        QTest::newRow("CRLF") << QStringLiteral("\r\n") << true;
        QTest::newRow("two line feeds are text") << QStringLiteral("\n\n") << false;
        QTest::newRow("empty text is written") << QString() << false;
    }

    void loneLineBreakArmsShiftEnter()
    {
        QFETCH(QString, text);
        QFETCH(bool, armed);
        ClipboardManager manager;
        clipboard()->setText(QStringLiteral("before"));
        QVERIFY(manager.setText(text));
        QCOMPARE(manager.hasPendingShiftEnter(), armed);
        QCOMPARE(ClipboardManager::isInternalWriteActive(), !armed);  // an armed break sets no mark
        QCOMPARE(clipboard()->text(), armed ? QString() : text);

        // Any real write disarms it.
        QVERIFY(manager.setText(QStringLiteral("x")));
        QVERIFY(!manager.hasPendingShiftEnter());
    }

    void textAndImageWriters()
    {
        ClipboardManager manager;
        QVERIFY(!manager.setImage(QImage()));
        QVERIFY(!ClipboardManager::isInternalWriteActive());

        QVERIFY(manager.copyTextAndImage(QString(), QImage()));
        QVERIFY(clipboard()->mimeData()->hasText());
        QVERIFY(manager.setTextAndImage(QString(), QImage()));
        QVERIFY(clipboard()->mimeData()->formats().isEmpty());

        // A lone line break with an image is content, not a Shift+Enter.
        const QImage image = solidImage(qRgb(0, 128, 0));
        QVERIFY(manager.setTextAndImage(QStringLiteral("\n"), image));
        QVERIFY(!manager.hasPendingShiftEnter());
        QVERIFY(clipboard()->mimeData()->hasImage());
        QCOMPARE(clipboard()->mimeData()->text(), QStringLiteral("\n"));
        advance(3000);
        QVERIFY(ClipboardManager::isRecentInternalWrite(ClipboardManager::imageSignature(image), 3000));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("\n"), 3000));
    }

    void fileWriterKeepsExistingFilesOnly()
    {
        QTemporaryDir dir;
        const QString present = dir.filePath(QStringLiteral("报价单.xlsx"));
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString missing = dir.filePath(QStringLiteral("missing.txt"));

        ClipboardManager manager;
        QVERIFY(!manager.setFiles({missing, QString()}));
        QVERIFY(!ClipboardManager::isInternalWriteActive());  // nothing to write: untouched

        QVERIFY(manager.setFiles({missing, present}, QStringLiteral("附件")));
        const QList<QUrl> urls = clipboard()->mimeData()->urls();
        QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(present)});
        advance(3000);
        QVERIFY(ClipboardManager::isRecentInternalWrite(ClipboardManager::filesSignature({present}), 3000));
        QVERIFY(ClipboardManager::isRecentInternalWrite(QStringLiteral("附件"), 3000));
    }

    void fileWriterReportsAClipboardTakenAway()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // Another program takes the clipboard right after the write.
        bool taking = false;
        const auto connection = connect(clipboard(), &QClipboard::dataChanged, this, [&]() {
            const QMimeData *data = clipboard()->mimeData();
            if (taking || !data || !data->hasUrls())
                return;
            taking = true;
            clipboard()->setText(QStringLiteral("someone else"));
            taking = false;
        });
        ClipboardManager manager;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ClipboardManager::setFileUrls - .*无 URL")));
        QVERIFY(!manager.setFileUrls({QUrl::fromLocalFile(path)}));
        disconnect(connection);
        advance(3000);
        QVERIFY(!ClipboardManager::isInternalWriteActive());  // the mark was ended all the same
    }
};

TIVRA_TEST_MAIN_GUI(TestClipboardMarks)
#include "tst_clipboardmarks.moc"
