// The read of a chat input that keeps the caret (InputReader::readKeepingCaret)
// on the fake desktop's virtual clock:
// 1. Into an empty input: the virtual ms from the read's start to its answer
//    (the copy waits; the probe that follows a read without a copy is the
//    send's, not counted here).
// 2. The caret's return in a 2,000-character draft, the caret at several
//    places: the key batches and the presses that put it back, whether it
//    came back, and the time that costs modelled with the real costs of a key
//    batch and of one press (a GTK entry under Xvfb: 100 batches of 4 Left
//    presses took 1.2 to 1.6 s, about 14 ms a batch; a press within a batch
//    is taken as 0.02 ms). The fake answers keys at once, so the modelled
//    time is the batches' and the presses' alone.
// Built against an older InputReader it shows that one's figures the same
// way. Nothing is asserted.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"

#include <QGuiApplication>

#include <cstdio>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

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

Outcome readOnce(const QString &draft, int caret)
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
    InputReader::readKeepingCaret(
        &clipboard, &context, [] { return true; }, [](const InputReader::Content &) { return true; },
        [&](const InputReader::Content &) {
            out.answered = true;
            out.ms = fake.now() - start;
        });
    fake.runUntil([&] { return out.answered; }, 10000);
    bool afterWhole = false;
    for (const JournalEntry &e : fake.journalSlice({QStringLiteral("SendInput")}, start)) {
        if (afterWhole) {
            ++out.batches;
            out.presses += int(e.args.count(QLatin1String("+Left")) + e.args.count(QLatin1String("+Right"))
                               + e.args.count(QLatin1String("+Home")));
        }
        afterWhole = afterWhole || e.args.contains(QLatin1String("+A"));
    }
    out.back = client.chat->caret() == caret;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_input_read");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const Outcome empty = readOnce(QString(), 0);
    std::printf("read into an empty input: %lld virtual ms before its answer\n", static_cast<long long>(empty.ms));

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
