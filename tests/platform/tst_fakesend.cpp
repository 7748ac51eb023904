// Sender-shaped timelines on the fake desktop: activation, clipboard writes,
// synthetic Ctrl+V and Enter, waits on platform::Timer, all on the virtual
// clock; what the chat window received, and the journal of what was done.
// Also what the chat input makes of each kind of input.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "platform/Errors.h"
#include "platform/Timer.h"
#include "platform/Win32Constants.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace tivra::platform;
using namespace tivra::testing;
using tivra::platform::testing::Fault;
using tivra::platform::testing::FaultWhen;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::JournalEntry;

namespace {

QImage solid(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// Does what a sender does: activate the target, put the text on the
// clipboard, Ctrl+V, wait 200 ms, put the image on the clipboard, Ctrl+V,
// Enter. done(ok) runs exactly once; nothing is sent after a failure.
void sendTextThenImage(QObject *owner, WindowId target, const QString &text, const QImage &image,
                       std::function<void(bool)> done)
{
    Platform &p = current();
    auto press = [done](const QVector<InputRecord> &batch) {
        const Input::SendResult r = current().input().sendInput(batch);
        if (r.inserted == static_cast<quint32>(batch.size()))
            return true;
        done(false);
        return false;
    };
    p.control().setForegroundWindow(target);
    if (p.windows().foregroundWindow() != p.windows().related(target, Windows::Relation::Root)) {
        done(false);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    if (!press(desk::chord({w32::VK_CONTROL, 'V'})))
        return;
    auto *timer = new Timer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, owner, [=] {
        timer->deleteLater();
        QGuiApplication::clipboard()->setImage(image);
        if (!press(desk::chord({w32::VK_CONTROL, 'V'})))
            return;
        if (!press(desk::keyTap(w32::VK_RETURN)))
            return;
        done(true);
    });
    timer->start(200);
}

} // namespace

class TestFakeSend : public QObject
{
    Q_OBJECT

    // The files the pastes name: in a folder of this test, so that a file of
    // that name left by another program cannot change what the chat shows.
    QTemporaryDir m_files;

private slots:
    void senderTimeline_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<bool>("userHoldsCtrl");
        QTest::addColumn<int>("faultInserted");  // -1: no fault
        QTest::addColumn<qint64>("faultFromMs");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("journal");  // %1 = the target window

        const QStringList full{
            "t=0 SetForegroundWindow(%1) -> true",
            "t=0 Clipboard(text '你好')",
            "t=0 SendInput(+Ctrl +V -V -Ctrl) -> 4/4",
            "t=200 Clipboard(image 8x8)",
            "t=200 SendInput(+Ctrl +V -V -Ctrl) -> 4/4",
            "t=200 SendInput(+Enter -Enter) -> 2/2",
        };
        QTest::newRow("wechat: text and image in one message")
            << int(desk::Client::WeChat) << false << -1 << qint64(0) << "ok"
            << QStringList{"text:你好 + image:8x8"} << "" << full;
        QTest::newRow("qq: typing reaches the window behind its render widget")
            << int(desk::Client::QQ) << false << -1 << qint64(0) << "ok"
            << QStringList{"text:你好 + image:8x8"} << "" << full;
        QTest::newRow("ctrl held by the user turns Enter into Ctrl+Enter")
            << int(desk::Client::WeCom) << true << -1 << qint64(0) << "ok" << QStringList{}
            << "text:你好 + image:8x8" << full;
        QTest::newRow("first paste cut short: one failure, no further input")
            << int(desk::Client::WeChat) << false << 2 << qint64(0) << "failed" << QStringList{} << "text:你好"
            << QStringList{
                   "t=0 SetForegroundWindow(%1) -> true",
                   "t=0 Clipboard(text '你好')",
                   "t=0 SendInput(+Ctrl +V -V -Ctrl) -> 2/4 error 5",
               };
        QTest::newRow("second paste refused from t=200: one failure, no Enter")
            << int(desk::Client::DingTalk) << false << 0 << qint64(200) << "failed" << QStringList{} << "text:你好"
            << QStringList{
                   "t=0 SetForegroundWindow(%1) -> true",
                   "t=0 Clipboard(text '你好')",
                   "t=0 SendInput(+Ctrl +V -V -Ctrl) -> 4/4",
                   "t=200 Clipboard(image 8x8)",
                   "t=200 SendInput(+Ctrl +V -V -Ctrl) -> 0/4 error 5",
               };
    }
    void senderTimeline()
    {
        QFETCH(int, client);
        QFETCH(bool, userHoldsCtrl);
        QFETCH(int, faultInserted);
        QFETCH(qint64, faultFromMs);
        QFETCH(QString, results);
        QFETCH(QStringList, messages);
        QFETCH(QString, draft);
        QFETCH(QStringList, journal);

        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient other = desk::addClient(fake, desk::Client::Notepad, {0, 0, 600, 400});
        const desk::ChatClient target = desk::addClient(fake, static_cast<desk::Client>(client));
        fake.setForeground(other.window);
        if (userHoldsCtrl)
            fake.holdKey(w32::VK_LCONTROL, true);
        if (faultInserted >= 0)
            fake.setFault(Fault::SendInputPartial, err::AccessDenied, faultInserted, FaultWhen::from(faultFromMs, 1));

        QStringList outcomes;
        QObject owner;
        sendTextThenImage(&owner, target.window, QStringLiteral("你好"), solid(8, 8),
                          [&](bool ok) { outcomes << (ok ? QStringLiteral("ok") : QStringLiteral("failed")); });
        QVERIFY(fake.runUntilIdle(60000));

        QCOMPARE(outcomes, QStringList{results});
        QCOMPARE(target.chat->messageTexts(), messages);
        QStringList draftParts;
        for (const auto &part : target.chat->draft())
            draftParts << part.describe();
        QCOMPARE(draftParts.join(QStringLiteral(" + ")), draft);
        QVERIFY(other.chat->messageTexts().isEmpty());
        if (userHoldsCtrl)
            QVERIFY(target.chat->eventLines().contains(QStringLiteral("t=200 key Ctrl+Enter")));

        QStringList expected;
        for (const QString &line : journal)
            expected << line.arg(QStringLiteral("0x%1").arg(target.window, 0, 16));
        TIVRA_COMPARE_JOURNAL(fake.journalSlice({"SetForegroundWindow", "Clipboard", "SendInput"}), expected);
    }

    // Input script: "clip:text:<t>", "clip:image:<w>x<h>", "clip:files:<a>,<b>",
    // "clip:html:<html>", "keys:<chord>" (e.g. "ctrl+v", "shift+enter", "enter", "a"),
    // "hold:ctrl", "release:ctrl", "front:other", "front:target", "click:<x>,<y>".
    void chatInputConsumes_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("draft");

        QTest::newRow("paste then Enter sends one message")
            << QStringList{"clip:text:hello", "keys:ctrl+v", "keys:enter"} << QStringList{"text:hello"} << "";
        QTest::newRow("Shift+Enter is a line break inside the message")
            << QStringList{"clip:text:a", "keys:ctrl+v", "keys:shift+enter", "clip:text:b", "keys:ctrl+v", "keys:enter"}
            << QStringList{"text:a\\nb"} << "";
        QTest::newRow("two Enters send two messages; an empty draft sends nothing")
            << QStringList{"clip:text:a", "keys:ctrl+v", "keys:enter", "keys:enter", "clip:image:4x3", "keys:ctrl+v",
                           "keys:enter"}
            << QStringList{"text:a", "image:4x3"} << "";
        QTest::newRow("a held Ctrl makes Enter Ctrl+Enter")
            << QStringList{"hold:ctrl", "clip:text:a", "keys:v", "keys:enter", "release:ctrl", "keys:enter"}
            << QStringList{"text:a"} << "";
        QTest::newRow("V without Ctrl types a letter")
            << QStringList{"keys:v", "keys:shift+v"} << QStringList{} << "text:vV";
        QTest::newRow("file urls: images as images, others as files")
            << QStringList{"clip:files:" + m_files.filePath("a.png") + ',' + m_files.filePath("report.pdf"),
                           "keys:ctrl+v", "keys:enter"}
            << QStringList{"image:a.png + file:report.pdf"} << "";
        QTest::newRow("html: its text, then its images")
            << QStringList{"clip:html:<p>hi <img src=\"" + QUrl::fromLocalFile(m_files.filePath("x.png")).toString()
                               + "\"></p>",
                           "keys:ctrl+v", "keys:enter"}
            << QStringList{"text:hi + image:x.png"} << "";
        QTest::newRow("keys while another window is in front are not ours")
            << QStringList{"front:other", "clip:text:lost", "keys:ctrl+v", "keys:enter", "front:target", "keys:enter"}
            << QStringList{} << "";
        QTest::newRow("a click brings the window to the front")
            << QStringList{"front:other", "click:500,500", "clip:text:x", "keys:ctrl+v", "keys:enter"}
            << QStringList{"text:x"} << "";
    }
    void chatInputConsumes()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, messages);
        QFETCH(QString, draft);

        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient other = desk::addClient(fake, desk::Client::Notepad, {1300, 0, 1900, 400});
        const desk::ChatClient target = desk::addClient(fake, desk::Client::WeChat);
        fake.setForeground(target.window);
        QClipboard *clipboard = QGuiApplication::clipboard();
        for (const QString &step : script) {
            const QString kind = step.section(QLatin1Char(':'), 0, 0);
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (kind == QLatin1String("clip")) {
                const QString what = arg.section(QLatin1Char(':'), 0, 0);
                const QString value = arg.section(QLatin1Char(':'), 1);
                auto *data = new QMimeData;
                if (what == QLatin1String("text")) {
                    data->setText(value);
                } else if (what == QLatin1String("image")) {
                    data->setImageData(solid(value.section(QLatin1Char('x'), 0, 0).toInt(), value.section(QLatin1Char('x'), 1).toInt()));
                } else if (what == QLatin1String("files")) {
                    QList<QUrl> urls;
                    for (const QString &f : value.split(QLatin1Char(',')))
                        urls << QUrl::fromLocalFile(f);
                    data->setUrls(urls);
                } else {
                    data->setHtml(value);
                }
                clipboard->setMimeData(data);
            } else if (kind == QLatin1String("keys")) {
                QList<quint32> vks;
                for (const QString &k : arg.split(QLatin1Char('+'))) {
                    if (k == QLatin1String("ctrl"))
                        vks << w32::VK_CONTROL;
                    else if (k == QLatin1String("shift"))
                        vks << w32::VK_SHIFT;
                    else if (k == QLatin1String("enter"))
                        vks << w32::VK_RETURN;
                    else
                        vks << k.toUpper().at(0).unicode();
                }
                QVector<InputRecord> batch;
                for (quint32 vk : vks)
                    batch += desk::keyTap(vk).mid(0, 1);
                for (auto it = vks.crbegin(); it != vks.crend(); ++it)
                    batch += desk::keyTap(*it).mid(1, 1);
                QCOMPARE(current().input().sendInput(batch).inserted, quint32(batch.size()));
            } else if (kind == QLatin1String("hold") || kind == QLatin1String("release")) {
                fake.holdKey(w32::VK_LCONTROL, kind == QLatin1String("hold"));
            } else if (kind == QLatin1String("front")) {
                fake.setForeground(arg == QLatin1String("other") ? other.window : target.window);
            } else if (kind == QLatin1String("click")) {
                const QPoint at(arg.section(QLatin1Char(','), 0, 0).toInt(), arg.section(QLatin1Char(','), 1).toInt());
                QCOMPARE(current().input().sendInput(desk::clickAt(fake, at)).inserted, 3u);
            }
        }
        QCOMPARE(target.chat->messageTexts(), messages);
        QStringList draftParts;
        for (const auto &part : target.chat->draft())
            draftParts << part.describe();
        QCOMPARE(draftParts.join(QStringLiteral(" + ")), draft);
    }

    void clickLandsAtTheClientPoint()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient target = desk::addClient(fake, desk::Client::WeChat, {100, 100, 1100, 800});
        // The client area starts at (101, 132): a click at (601, 432) is client point (500, 300).
        QCOMPARE(current().input().sendInput(desk::clickAt(fake, {601, 432})).inserted, 3u);
        QCOMPARE(target.chat->clicks(), QList<QPoint>{QPoint(500, 300)});
        QCOMPARE(current().input().cursorPos(), std::optional<QPoint>(QPoint(601, 432)));
        QCOMPARE(current().windows().foregroundWindow(), target.window);
        // Posted clicks count only where the window takes them.
        const qintptr lParam = (20 << 16) | 10;
        QVERIFY(current().input().postMessage(target.window, w32::WM_LBUTTONDOWN, w32::MK_LBUTTON, lParam));
        QCOMPARE(target.chat->clicks().size(), 1);
        target.chat->setAcceptsPostedClicks(true);
        QVERIFY(current().input().postMessage(target.window, w32::WM_LBUTTONDOWN, w32::MK_LBUTTON, lParam));
        QCOMPARE(target.chat->clicks().last(), QPoint(10, 20));
        QVERIFY(target.chat->eventLines().last().endsWith(QLatin1String("click 10,20 left posted")));
    }
};

TIVRA_TEST_MAIN_GUI(TestFakeSend)
#include "tst_fakesend.moc"
