// The Chromium sender on the fake desktop's virtual clock: the waits per
// picture size, Enter, nothing to send, and the faults that end a send with
// one failure and no further input.

#include "support/FakeDesktopFixtures.h"
#include "support/SendTestSupport.h"
#include "support/TestEnvironment.h"

#include "core/Script.h"
#include "sending/ClipboardManager.h"
#include "sending/PasteTaken.h"
#include "sending/SendLeftover.h"
#include "sending/LateCopyGuard.h"
#include "sending/LeftoverBook.h"
#include "sending/WindowManager.h"
#include "sending/senders/ChromiumSender.h"
#include "storage/ImageFileManager.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;
using tivra::test::AutoSendScope;
using tivra::test::storeImage;

namespace {

struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    ClipboardManager clipboard;
    WindowManager windows;
    ChromiumSender sender{&clipboard, &windows};
    QSignalSpy completions{&sender, &ChromiumSender::sendCompleted};
    desk::ChatClient chrome = desk::addClient(fake, desk::Client::Chrome);
    qint64 start = 0;

    Desk()
    {
        fake.setForeground(chrome.window);
        start = fake.now();
    }
    bool run()
    {
        const bool done = fake.runUntil([this] { return !completions.isEmpty(); }, 20000);
        return done;
    }
    // "<ms> <event>" of the tab's input, pastes and keys only.
    QStringList timeline() const
    {
        QStringList out;
        for (const ChatEvent &e : chrome.chat->events()) {
            if (e.event == QLatin1String("paste") || (e.event == QLatin1String("key") && e.detail != QLatin1String("Ctrl+V")))
                out << QStringLiteral("%1 %2").arg(e.ms - start).arg(e.event == QLatin1String("key") ? e.detail : e.event);
        }
        return out;
    }
};

} // namespace

class TestChromiumSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    QString small, medium, large;

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(22, QStringLiteral("chromium"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        small = storeImage({8, 8}, qRgb(1, 1, 1));
        medium = storeImage({800, 800}, qRgb(2, 2, 2));
        large = storeImage({2000, 1000}, qRgb(3, 3, 3));
        QVERIFY(!small.isEmpty() && !medium.isEmpty() && !large.isEmpty());
    }

    // Text at 80 ms; the first picture 200 ms later (no picture sent yet
    // counts as small); Enter after the picture's own wait, the input read
    // back just before it where a picture was pasted over the text;
    // completion 80 ms after the last step.
    void timeline_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("picture");  // -1 none, 0 small, 1 medium, 2 large
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qint64>("completedAt");
        QTest::newRow("text only") << "您好" << -1 << false << QStringList{"80 paste", "80 Ctrl+A", "80 Ctrl+C", "80 Ctrl+Shift+Home", "80 Ctrl+End", "80 Right", "80 End"} << qint64(160);
        QTest::newRow("text and Enter") << "您好" << -1 << true << QStringList{"80 paste", "80 Ctrl+A", "80 Ctrl+C", "80 Ctrl+Shift+Home", "80 Ctrl+End", "80 Right", "80 End", "230 Enter"} << qint64(310);
        QTest::newRow("small picture") << "您好" << 0 << true << QStringList{"80 paste", "80 Ctrl+A", "80 Ctrl+C", "80 Ctrl+Shift+Home", "80 Ctrl+End", "80 Right", "80 End", "280 paste", "480 Ctrl+A", "480 Ctrl+C", "480 Ctrl+Shift+Home", "480 Ctrl+End", "480 Right", "480 End", "480 Enter"} << qint64(560);
        QTest::newRow("medium picture") << "您好" << 1 << true << QStringList{"80 paste", "80 Ctrl+A", "80 Ctrl+C", "80 Ctrl+Shift+Home", "80 Ctrl+End", "80 Right", "80 End", "280 paste", "560 Ctrl+A", "560 Ctrl+C", "560 Ctrl+Shift+Home", "560 Ctrl+End", "560 Right", "560 End", "560 Enter"} << qint64(640);
        QTest::newRow("large picture") << "您好" << 2 << true << QStringList{"80 paste", "80 Ctrl+A", "80 Ctrl+C", "80 Ctrl+Shift+Home", "80 Ctrl+End", "80 Right", "80 End", "280 paste", "680 Ctrl+A", "680 Ctrl+C", "680 Ctrl+Shift+Home", "680 Ctrl+End", "680 Right", "680 End", "680 Enter"} << qint64(760);
    }

    void timeline()
    {
        QFETCH(QString, text);
        QFETCH(int, picture);
        QFETCH(bool, enter);
        QFETCH(QStringList, expected);
        QFETCH(qint64, completedAt);
        Desk d;
        AutoSendScope autoSend(enter);
        Script s;
        s.plainContent = text;
        if (picture >= 0)
            s.imageFiles = QStringList{small, medium, large}.at(picture);
        QVERIFY(d.sender.sendScript(s, d.chrome.window));
        QVERIFY(d.run());
        QCOMPARE(d.fake.now() - d.start, completedAt);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), true);
        QCOMPARE(d.timeline(), expected);
    }

    void nothingToSendCompletesBeforeActivation()
    {
        Desk d;
        AutoSendScope autoSend(false);
        d.fake.setActivationPolicy(FakePlatform::ActivationPolicy::Never);
        Script s;
        s.imageFiles = QStringLiteral("../../etc/passwd");
        QVERIFY(d.sender.sendScript(s, d.chrome.window));
        QCOMPARE(d.completions.size(), 1);
        s.plainContent = QStringLiteral("x");
        QVERIFY(!d.sender.sendScript(s, d.chrome.window));  // activation refused: no signal
        d.fake.advance(2000);
        QCOMPARE(d.completions.size(), 1);
    }

    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("pastes");
        QTest::newRow("clipboard refused") << 0 << 0;
        QTest::newRow("picture deleted before its step") << 1 << 1;
        QTest::newRow("the user clicks into another program before Enter") << 2 << 2;
        QTest::newRow("Enter not inserted") << 3 << 2;
    }

    void faults()
    {
        QFETCH(int, fault);
        QFETCH(int, pastes);
        Desk d;
        const WindowId other = d.fake.window().cls(QStringLiteral("Other")).process(QStringLiteral("C:/x/o.exe"), 99)
                                   .rect({1400, 100, 1900, 600}).add();
        d.fake.chatInput(other);
        d.fake.setForeground(d.chrome.window);
        AutoSendScope autoSend(true);
        const QString doomed = storeImage({9, 9}, qRgb(4, 4, 4));
        Script s;
        s.plainContent = QStringLiteral("看图");
        s.imageFiles = doomed;
        switch (fault) {
        case 0: d.fake.setFault(Fault::ClipboardBusy); break;
        case 1: d.fake.at(d.start + 100, [&] { QFile::remove(ImageFileManager::instance()->resolveImagePath(doomed)); }); break;
        case 2: d.fake.at(d.start + 300, [&] { d.fake.userClick({1650, 350}); }); break;
        case 3: d.fake.setFault(Fault::SendInputPartial, 5, 0, FaultWhen::from(d.start + 300)); break;
        }
        QVERIFY(d.sender.sendScript(s, d.chrome.window));
        QVERIFY(d.run());
        const qint64 endedAt = d.fake.now();
        d.fake.advance(3000);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), false);
        int seen = 0;
        for (const ChatEvent &e : d.chrome.chat->events())
            seen += e.event == QLatin1String("paste");
        QCOMPARE(seen, pastes);
        QVERIFY(d.chrome.chat->messages().isEmpty());
        QVERIFY(d.fake.chatInput(other).messages().isEmpty());
        QCOMPARE(d.fake.journalSlice(QStringList{QStringLiteral("SendInput")}, endedAt + 1).size(), 0);
    }

    // The browser reads a picture's paste in more than one read (its text
    // form first, the picture after the page's handler ran): a busy machine
    // that stalls the page's renderer between them does not make the picture
    // refused, and the send waits for the rest. A page that reads the
    // picture later than the wait allows, or never, did not take it in time
    // (the browser cannot be told from a page that refuses pictures), and
    // the send's unsent paste is recorded for its window.
    void pictureReadAfterAStall_data()
    {
        QTest::addColumn<int>("pictureReadMs");  // after its paste keys; -1: never
        QTest::addColumn<bool>("sent");
        QTest::newRow("the picture read a second after the text") << 1000 << true;
        QTest::newRow("the picture read after the wait") << 6000 << false;
        QTest::newRow("only the text read") << -1 << false;
    }

    void pictureReadAfterAStall()
    {
        QFETCH(int, pictureReadMs);
        QFETCH(bool, sent);
        Desk d;
        AutoSendScope autoSend(true);
        // The text's paste goes at 80 and is read at once; the picture's at 280.
        d.fake.at(d.start + 150, [&] {
            if (pictureReadMs < 0)
                d.chrome.chat->setTakesOnlyText(true);
            else
                d.chrome.chat->setPasteReadDelay(pictureReadMs);
        });
        // The picture's content read for its text only.
        const auto textRead = pictureReadMs >= 0 ? desk::textOnlyReadAt(d.fake, d.chrome.window, d.start + 281)
                                                 : std::make_shared<int>(0);
        Script s;
        s.plainContent = QStringLiteral("请看截图");
        s.imageFiles = small;
        QVERIFY(d.sender.sendScript(s, d.chrome.window));
        QVERIFY(d.run());
        d.fake.advance(7000);
        QCOMPARE(*textRead, pictureReadMs >= 0 ? 1 : 0);
        QCOMPARE(d.completions.size(), 1);
        QCOMPARE(d.completions.first().first().toBool(), sent);
        if (sent) {
            QCOMPARE(d.chrome.chat->messages().size(), 1);
            const QList<ChatPart> parts = d.chrome.chat->messages().first().parts;
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts.at(0).text, s.plainContent);
            QCOMPARE(parts.at(1).type, QStringLiteral("image"));
            QCOMPARE(PasteTaken::shortfall(d.chrome.window), PasteTaken::Outcome::Taken);
            QVERIFY(!SendLeftover::hasLeftover(d.chrome.window));
            return;
        }
        QVERIFY(d.chrome.chat->messages().isEmpty());
        // An input that took only text got the text: the picture, a copied
        // file, offers no text of it (its local URL).
        if (pictureReadMs < 0)
            QCOMPARE(d.chrome.chat->draftText(), s.plainContent);
        QCOMPARE(PasteTaken::shortfall(d.chrome.window), PasteTaken::Outcome::NotTaken);
        // The text was taken before the picture: the user is told so.
        QCOMPARE(PasteTaken::shortfallMessage(d.chrome.window),
                 QStringLiteral("「%1」收到了文字，没有及时取走图片或文件，发送未完成，它可能稍后出现")
                     .arg(SendLeftover::windowName(d.chrome.window)));
        QVERIFY(SendLeftover::hasLeftover(d.chrome.window));  // the text, and a picture that may come
    }

    // A busy page: its browser's read of the text's paste is heard at once,
    // the page puts the text in its input only much later. Nothing goes on
    // the clipboard after the text (the picture) and no Enter is pressed
    // before the input shows the text: the message arrives whole, once.
    void busyPageGetsEachPartBeforeTheNext_data()
    {
        QTest::addColumn<int>("pageReadMs");  // the page's own read, after the paste keys
        QTest::addColumn<bool>("picture");
        for (const int ms : {600, 2000}) {
            QTest::addRow("text, the page reads after %d ms", ms) << ms << false;
            QTest::addRow("text and a picture, the page reads after %d ms", ms) << ms << true;
        }
    }
    void busyPageGetsEachPartBeforeTheNext()
    {
        QFETCH(int, pageReadMs);
        QFETCH(bool, picture);
        Desk d;
        AutoSendScope autoSend(true);
        d.chrome.chat->setPasteReadDelay(pageReadMs);
        const auto early = desk::textOnlyReadAt(d.fake, d.chrome.window, d.start + 81);
        Script s;
        s.plainContent = QStringLiteral("请看截图");
        if (picture)
            s.imageFiles = small;
        QVERIFY(d.sender.sendScript(s, d.chrome.window));
        QVERIFY(d.run());
        d.fake.advance(2000);
        QCOMPARE(*early, 1);  // the browser's early read came
        QCOMPARE(d.completions.size(), 1);
        QVERIFY2(d.completions.first().first().toBool(), qPrintable(PasteTaken::shortfallMessage(d.chrome.window)));
        QCOMPARE(d.chrome.chat->messages().size(), 1);
        const QList<ChatPart> parts = d.chrome.chat->messages().first().parts;
        QCOMPARE(parts.size(), picture ? 2 : 1);
        QCOMPARE(parts.at(0).text, s.plainContent);
        if (picture)
            QCOMPARE(parts.at(1).type, QStringLiteral("image"));
        QVERIFY(d.chrome.chat->draftText().isEmpty());
        QVERIFY(!SendLeftover::hasLeftover(d.chrome.window));
    }

    // A copy the page's window puts on the clipboard late, after a read of
    // its input that got none: a read-back's of a busy page (it may come
    // late by the page's nature, and says nothing of the input's copies),
    // or one come when the send whose read watched for it is gone. Neither
    // marks the page as one that copies too late (two sends in a row would
    // make the client one whose sends hold as unreadable) nor is told to a
    // send; the copy of a send gone is the page's own and stays.
    void lateCopyOfNoReadOfTheInput_data()
    {
        QTest::addColumn<bool>("senderGone");
        QTest::newRow("a busy page's read-back") << false;
        QTest::newRow("after the send went away") << true;
    }
    void lateCopyOfNoReadOfTheInput()
    {
        QFETCH(bool, senderGone);
        Desk d;
        const WindowId page = d.chrome.window;
        const WindowId root = LeftoverBook::rootOf(page);
        int told = 0;
        d.fake.advance(1000);  // the user's last input long before
        for (int send = 0; send < 2; ++send) {
            QGuiApplication::clipboard()->setText(QStringLiteral("第%1条").arg(send));
            auto context = std::make_unique<QObject>();
            SendLeftover leftover;
            leftover.begin(page);
            // The first read, into the empty input: no copy may still come.
            LateCopyGuard::readWithoutCopy(root, &d.clipboard, context.get(), [&] { ++told; });
            if (senderGone) {
                context.reset();
                d.fake.advance(LateCopyGuard::kAfterSendMs + 500);
            } else {
                LateCopyGuard::readWithoutCopy(root, &d.clipboard, nullptr, {}, false);
            }
            const QString copy = QStringLiteral("页面复制%1").arg(send);
            d.fake.copyFrom(page, copy);
            QCoreApplication::processEvents();
            d.fake.advance(100);
            QCOMPARE(QGuiApplication::clipboard()->text(), senderGone ? copy : QStringLiteral("第%1条").arg(send));
            if (!senderGone)
                leftover.end(true);
            d.fake.advance(LateCopyGuard::kAfterSendMs + 500);
        }
        QCOMPARE(told, 0);
        QVERIFY(LeftoverBook::current().clientCopies(page) != LeftoverBook::Copies::Late);
    }
};

TIVRA_TEST_MAIN(TestChromiumSender)
#include "tst_chromiumsender.moc"
