// The read of a chat input that keeps the caret (InputReader::readKeepingCaret)
// on the fake desktop's virtual clock:
// 1. Into an empty input: the virtual ms from the read's start to where a
//    send would paste (the copy waits), the read with its probe in the whole
//    read and without it (where the send types its own probe after a read
//    that copied nothing), side by side.
// 2. The caret's return in a 2,000-character draft, the caret at several
//    places: the key batches after the read of what stands before the caret
//    and their caret presses (Left, Right, Home, End), whether it
//    came back, and the time that costs modelled with a cost of a key batch
//    and of one press (14 ms a batch, 0.02 ms a press). The fake answers keys
//    at once, so the modelled time is the batches' and the presses' alone;
//    a real input's cost differs with the key (a GTK entry holding 2,000
//    letters takes about a tenth of a second for a Left or Right that steps
//    over a character, a millisecond for one that ends a selection or for
//    a move to an end): 3 and 4 show it.
// 3. Through the x11 backend into the desk probe (a Qt rich-text edit) on a
//    private Xvfb, in wall ms: the read into its empty input, and in a
//    2,000-character draft with the caret at several places the read's time
//    and the time until a letter the user types after it shows in the draft
//    (the edit has taken every key of the read then), and where that letter
//    landed. Skipped without an X display.
// 4. The same on a GTK entry (tests/realchat/entry_chat.py), which tells its
//    caret: the read into its empty input, and in a 2,000-character draft with
//    the caret near the start, in the middle, near the end and at the end the
//    read's time and the time until the entry's caret stands where the user
//    left it (from the read's start, and after its answer: the stepping back
//    that follows the read, where it does).
// 3 and 4 show the empty input's read without its probe and with it, side
// by side, as 1 does. Nothing is asserted.

#include "platform/X11TestServer.h"
#include "support/DeskProbe.h"
#include "support/FakeDesktopFixtures.h"
#include "support/TestPaths.h"
#include "support/TestEnvironment.h"
#include "support/UserHands.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

// The read as a send does it before its paste: the caret-keeping read (with
// its probe, or without one), and where it copied nothing the send's own
// probe (the probe typed, the input read, BackSpace). done gets the read's
// answer.
void readBeforePaste(ClipboardManager *clipboard, QObject *context, bool probeFirst,
                     std::function<void(const InputReader::Content &)> done)
{
    const auto yes = [] { return true; };
    InputReader::readKeepingCaret(
        clipboard, context, yes, [](const InputReader::Content &) { return true; },
        [=](const InputReader::Content &content) {
            if (content.copied || content.interrupted || content.unknown) {
                done(content);
                return;
            }
            clipboard->simulateKeys("bench - 1", {{quint32(InputReader::kProbe.unicode()), true},
                                                  {quint32(InputReader::kProbe.unicode()), false}});
            InputReader::read(clipboard, context, yes, [=](const InputReader::Content &probed) {
                clipboard->simulateBackspaces(1);
                done(probed);
            });
        },
        probeFirst ? std::function<bool()>(yes) : std::function<bool()>());
}

constexpr double kBatchMs = 14.0;
constexpr double kPressMs = 0.02;

struct Outcome
{
    qint64 ms = 0;
    int batches = 0;  // key batches after the whole read (the caret's return)
    int presses = 0;
    bool back = false;  // the caret where it was
    bool answered = false;
};

Outcome readOnce(const QString &draft, int caret, bool probeFirst = true)
{
    FakePlatform fake;
    ScopedPlatform use(fake);
    const desk::ChatClient client = desk::addClient(fake, desk::Client::Notepad);
    fake.setForeground(client.window);
    for (const QChar c : draft) {
        fake.typeKey(c.toUpper().unicode(), true);
        fake.typeKey(c.toUpper().unicode(), false);
    }
    client.chat->setCaret(caret);
    fake.advance(1000);
    ClipboardManager clipboard;
    QObject context;
    Outcome out;
    const qint64 start = fake.now();
    readBeforePaste(&clipboard, &context, probeFirst, [&](const InputReader::Content &) {
        out.answered = true;
        out.ms = fake.now() - start;
    });
    fake.runUntil([&] { return out.answered; }, 10000);
    bool afterFirst = false;  // the batches after the first read's (what stands before the caret)
    for (const JournalEntry &e : fake.journalSlice({QStringLiteral("SendInput")}, start)) {
        if (afterFirst) {
            ++out.batches;
            out.presses += int(e.args.count(QLatin1String("+Left")) + e.args.count(QLatin1String("+Right"))
                               + e.args.count(QLatin1String("+Home")) + e.args.count(QLatin1String("+End")));
        }
        afterFirst = afterFirst || e.args.contains(QLatin1String("+C"));
    }
    out.back = client.chat->caret() == caret;
    return out;
}

QString probeText(tivra::test::DeskProbe &probe)
{
    QString text;
    for (const QJsonValue &part : probe.draft())
        text += part.toObject().value(QStringLiteral("text")).toString();
    return text;
}

bool waitForText(tivra::test::DeskProbe &probe, const std::function<bool(const QString &)> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (done(probeText(probe)))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

// One read into the probe; ms until its answer, and until a letter typed
// after it shows in the draft; where the letter landed (-1: it did not).
struct X11Outcome
{
    qint64 readMs = -1;
    qint64 letterMs = -1;
    int landed = -1;
};

X11Outcome readProbe(tivra::test::DeskProbe &probe, tivra::test::UserHands &hands, bool probeFirst = true)
{
    ClipboardManager clipboard;
    QObject context;
    X11Outcome out;
    QElapsedTimer timer;
    timer.start();
    bool answered = false;
    readBeforePaste(&clipboard, &context, probeFirst, [&](const InputReader::Content &content) {
        answered = true;
        out.readMs = timer.elapsed();
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  read: copied %d, %d characters, unknown %d\n", int(content.copied),
                        int(content.text.size()), int(content.unknown));
    });
    while (!answered && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!answered)
        return out;
    hands.type(QStringLiteral("z"));
    if (!waitForText(probe, [](const QString &t) { return t.contains(QLatin1Char('z')); }))
        return out;
    out.letterMs = timer.elapsed();
    out.landed = int(probeText(probe).indexOf(QLatin1Char('z')));
    hands.press("BackSpace");
    const bool gone = waitForText(probe, [](const QString &t) { return !t.contains(QLatin1Char('z')); });
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::printf("  letter at %d, taken back %d: \"%s\"\n", out.landed, int(gone), qPrintable(probeText(probe).left(40)));
    return out;
}

void benchX11()
{
    if (QByteArray(current().name()) != "x11")
        return;
    tivra::test::DeskProbe probe;
    tivra::test::DeskProbe::Options o;
    o.processName = QStringLiteral("shopchat.exe");
    o.resClass = QStringLiteral("ShopChatFrame");
    o.title = QStringLiteral("客服对话");
    o.geometry = QRect(100, 100, 900, 700);
    if (!probe.start(o) || !probe.focus()) {
        std::printf("x11: the desk probe did not start: %s\n", qPrintable(probe.errorString()));
        return;
    }
    tivra::test::UserHands hands;
    for (const bool probeFirst : {false, true}) {
        QList<qint64> empty;
        for (int i = 0; i < 5; ++i)
            empty << readProbe(probe, hands, probeFirst).readMs;
        std::sort(empty.begin(), empty.end());
        std::printf("x11 desk probe, empty input, %s: before the paste median %lld ms, max %lld ms\n",
                    probeFirst ? "the probe in the whole read" : "no probe in the read, then the send's probe",
                    static_cast<long long>(empty.at(empty.size() / 2)), static_cast<long long>(empty.last()));
    }
    QString draft;
    for (int i = 0; i < 2000; ++i)
        draft += QChar(u'a' + i % 23);  // no x, y, z: the user's letter is the only one; its halves differ
    hands.type(draft);
    if (!waitForText(probe, [&](const QString &t) { return t == draft; })) {
        std::printf("x11 desk probe: the draft did not arrive (%d characters)\n", int(probeText(probe).size()));
        return;
    }
    int caret = 2000;  // where the typing left it (End in a rich-text edit ends a wrapped line only)
    for (const int back : {0, 10, 400, 1000, 1990, 2000}) {
        for (; caret > 2000 - back; --caret)
            hands.press("Left");
        for (; caret < 2000 - back; ++caret)
            hands.press("Right");
        // The edit takes a while for each of the user's presses too (its
        // own key events included): the read begins once it has taken them.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300 + 3 * back)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const X11Outcome o = readProbe(probe, hands);
        if (o.landed >= 0)
            caret = o.landed;  // the letter taken back there
        std::printf("x11 desk probe, 2,000 characters, caret %4d from the end: read %lld ms, the user's letter "
                    "shown after %lld ms, landed at %d (%s)\n",
                    back, static_cast<long long>(o.readMs), static_cast<long long>(o.letterMs), o.landed,
                    o.landed == 2000 - back ? "where the user left the caret" : "ELSEWHERE");
    }
}

// The GTK entry's answers, a JSON object a line.
struct Entry
{
    QProcess process;
    QByteArray pending;
    QList<QJsonObject> records;

    void pump()
    {
        pending += process.readAllStandardOutput();
        qsizetype at;
        while ((at = pending.indexOf('\n')) >= 0) {
            records << QJsonDocument::fromJson(pending.left(at)).object();
            pending.remove(0, at + 1);
        }
    }
    QJsonObject waitFor(const QString &event, qsizetype from)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            pump();
            for (qsizetype i = from; i < records.size(); ++i) {
                if (records.at(i).value(QStringLiteral("event")).toString() == event)
                    return records.at(i);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            process.waitForReadyRead(1);
        }
        return {};
    }
    QJsonObject state()
    {
        pump();
        const qsizetype from = records.size();
        process.write("state\n");
        return waitFor(QStringLiteral("state"), from);
    }
};

void benchGtkEntry()
{
    if (QByteArray(current().name()) != "x11" || !QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return;
    Entry entry;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    entry.process.setProcessEnvironment(env);
    entry.process.start(QStringLiteral("/usr/bin/python3"),
                        {tivra::test::sourceDir() + QStringLiteral("/tests/realchat/entry_chat.py"),
                         QStringLiteral("Buyer"), QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("600"),
                         QStringLiteral("44")});
    const QJsonObject ready = entry.waitFor(QStringLiteral("ready"), 0);
    if (ready.isEmpty()) {
        std::printf("gtk entry: did not start\n");
        return;
    }
    const quint32 window = quint32(ready.value(QStringLiteral("window")).toInteger());
    tivra::test::UserHands hands;
    hands.activate(window);
    hands.focus(window);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QString draft;
    for (int i = 0; i < 2000; ++i)
        draft += QChar(u'a' + i % 23);  // its halves differ
    ClipboardManager clipboard;
    auto readOnce = [&](int expected, bool probeFirst = true) {
        QObject context;
        QElapsedTimer timer;
        timer.start();
        bool answered = false;
        qint64 readMs = -1;
        readBeforePaste(&clipboard, &context, probeFirst, [&](const InputReader::Content &content) {
            answered = true;
            readMs = timer.elapsed();
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::printf("  read: copied %d, %d characters, unknown %d\n", int(content.copied),
                            int(content.text.size()), int(content.unknown));
        });
        while (!answered && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        int cursor = -1;
        while (timer.elapsed() < 10000 && (cursor = entry.state().value(QStringLiteral("cursor")).toInt(-1)) != expected)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::printf("  cursor %d, expected %d\n", cursor, expected);
        return std::make_pair(readMs, cursor == expected ? timer.elapsed() : qint64(-1));
    };
    for (const bool probeFirst : {false, true}) {
        QList<qint64> empty;
        for (int i = 0; i < 5; ++i)
            empty << readOnce(0, probeFirst).first;
        std::sort(empty.begin(), empty.end());
        std::printf("gtk entry, empty input, %s: before the paste median %lld ms, max %lld ms\n",
                    probeFirst ? "the probe in the whole read" : "no probe in the read, then the send's probe",
                    static_cast<long long>(empty.at(empty.size() / 2)), static_cast<long long>(empty.last()));
    }
    // The draft comes as the user's pastes: what stands after the caret,
    // Ctrl+A and Left (the caret to the start), then what stands before it
    // (each Left the user pressed would cost the entry as much as the
    // read's own).
    auto userPastes = [&](const QString &part) {
        QGuiApplication::clipboard()->setText(part);
        hands.typeHolding("Control_L", QStringLiteral("v"));
    };
    auto waitForState = [&](const QString &text, int cursor) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QJsonObject state = entry.state();
            if (state.value(QStringLiteral("text")).toString() == text
                && (cursor < 0 || state.value(QStringLiteral("cursor")).toInt(-1) == cursor))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    };
    // (The middle last: the stepping back of a read that steps, where it
    // does, keeps the entry busy long after the read.)
    for (const int caret : {2000, 1990, 10, 1000}) {
        hands.typeHolding("Control_L", QStringLiteral("a"));
        hands.press("BackSpace");
        bool ready = waitForState(QString(), 0);
        if (caret < draft.size()) {
            userPastes(draft.mid(caret));
            ready = ready && waitForState(draft.mid(caret), -1);
            hands.typeHolding("Control_L", QStringLiteral("a"));
            hands.press("Left");
        }
        userPastes(draft.left(caret));
        ready = ready && waitForState(draft, caret);
        QGuiApplication::clipboard()->clear();
        if (!ready) {
            std::printf("gtk entry, 2,000 characters: the draft with the caret at %d did not arrive\n", caret);
            continue;
        }
        // The entry lays the long line out again for a while after a paste.
        settle.restart();
        while (settle.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto [readMs, backMs] = readOnce(caret);
        std::printf("gtk entry, 2,000 characters, caret at %4d: read %lld ms, the caret back where the user left it "
                    "after %lld ms (-1: not), %lld ms after the read's answer\n",
                    caret, static_cast<long long>(readMs), static_cast<long long>(backMs),
                    static_cast<long long>(backMs < 0 ? -1 : backMs - readMs));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Arguments name the parts to run: fake, probe, gtk; none: all.
    tivra::test::X11TestServer server;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && server.start();
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    tivra::test::prepareIsolatedEnvironment("bench_input_read");
    QGuiApplication app(argc, argv);
    const QStringList parts = app.arguments().mid(1);
    auto runs = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (runs("probe"))
        benchX11();
    if (runs("gtk"))
        benchGtkEntry();
    if (!runs("fake"))
        return 0;

    for (const bool probeFirst : {false, true}) {
        std::printf("read into an empty input, %s: %lld virtual ms before the paste\n",
                    probeFirst ? "the probe in the whole read" : "no probe in the read, then the send's probe",
                    static_cast<long long>(readOnce(QString(), 0, probeFirst).ms));
    }

    QString draft;
    for (int i = 0; i < 2000; ++i)
        draft += QChar(u'a' + i % 26);
    for (const int caret : {0, 10, 400, 1000, 1600, 1990, 2000}) {
        const Outcome o = readOnce(draft, caret);
        std::printf("2,000 characters, caret at %4d: read %lld virtual ms; caret back: %s, %d batches, %d presses, "
                    "modelled %.1f ms\n",
                    caret, static_cast<long long>(o.ms), o.back ? "yes" : "NO ", o.batches, o.presses,
                    o.batches * kBatchMs + o.presses * kPressMs);
    }
    return 0;
}
