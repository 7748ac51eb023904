// The Feige sender on the fake desktop's virtual clock: activation with one
// click per queue, text and pictures as two messages under auto-send with a
// double Enter after pictures, the segment pause that grows with the
// pictures, and the attachment's file drag: its judgement (delivered only
// when the drop was asked for and the drag reports an effect), three
// attempts, a second drag that fails instead of hanging, the input gate and
// the busy mark held while it runs, and the faults that end a send with one
// failure.

#include "WorkbenchDesk.h"
#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "platform/win32/core/Win32Drag.h"
#include "sending/senders/FeigeSender.h"

using namespace senders_test;

namespace {

// The fake desktop, with a drag whose modal loop runs a hook first, as a
// real drag loop runs the program's timers.
class HookedDrag : public FileDrag
{
public:
    explicit HookedDrag(FakePlatform &fake)
        : m_fake(fake)
    {
    }
    bool isAvailable() override { return m_fake.drag().isAvailable(); }
    std::unique_ptr<Data> createData(const QString &path, DataKind *kind) override
    {
        return m_fake.drag().createData(path, kind);
    }
    quint32 doDragDrop(Data &data, const Control &control, quint32 allowed) override
    {
        ++drags;
        if (hook) {
            const std::function<void()> run = hook;  // the hook may replace itself
            run();
        }
        return m_fake.drag().doDragDrop(data, control, allowed);
    }
    std::function<void()> hook;
    int drags = 0;

private:
    FakePlatform &m_fake;
};

class HookedPlatform : public Platform
{
public:
    explicit HookedPlatform(FakePlatform &fake)
        : fake(fake)
        , hookedDrag(fake)
    {
    }
    const char *name() const override { return "fake"; }
    System &system() override { return fake.system(); }
    Windows &windows() override { return fake.windows(); }
    WindowControl &control() override { return fake.control(); }
    Input &input() override { return fake.input(); }
    Hotkeys &hotkeys() override { return fake.hotkeys(); }
    InputHooks &hooks() override { return fake.hooks(); }
    WinEvents &events() override { return fake.events(); }
    Clipboard &clipboard() override { return fake.clipboard(); }
    Capture &capture() override { return fake.capture(); }
    FileDrag &drag() override { return hookedDrag; }
    Text &text() override { return fake.text(); }
    LogonTask &logon() override { return fake.logon(); }
    Clock &clock() override { return fake.clock(); }

    FakePlatform &fake;
    HookedDrag hookedDrag;
};

} // namespace

class TestFeigeSender : public QObject
{
    Q_OBJECT

    FakePlatform base;
    ScopedPlatform useBase{base};
    Material m;

private slots:
    void initTestCase() { QVERIFY(m.prepare(54, QStringLiteral("feige"))); }

    // 100 ms to the first step; activation 45 ms, the first click of a queue
    // and 55 ms, else 25 ms; a text's paste is read back from the page's
    // input at once (Ctrl+A, Ctrl+C and the keys back to the end), its next
    // step 100 ms after the paste;
    // pictures as one file list pasted 50 ms + activation into their step,
    // 300 ms of rest; Enter one event-loop turn + activation into its step;
    // the delay table; after a part the pause (300 ms, 1300 ms for two
    // pictures, also after the last part).
    void shapes_data()
    {
        addKeyColumns();
        QTest::newRow("text, auto-send") << "text" << true << QStringList{"145 click", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter"}
                                         << QStringList{"text:您好"} << QStringList{} << 450;
        QTest::newRow("text and pictures, auto-send: two messages, two Enters after the pictures")
            << "text+images" << true
            << QStringList{"145 click", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter", "845 click", "900 Ctrl+V", "1520 Enter", "1990 Enter"}
            << QStringList{"text:您好", "image:8x8 + image:10x6"} << QStringList{}
            << 3290;
        QTest::newRow("text and pictures: one paste of both files")
            << "text+images" << false << QStringList{"145 click", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "500 Ctrl+V", "800 Ctrl+A+C+Shift+Home+End+Right+End"} << QStringList{}
            << QStringList{"text:您好\\n", "image:8x8", "image:10x6"}
            << 800;
        QTest::newRow("segments")
            << "segments" << false
            << QStringList{"145 click", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter", "795 click", "850 Ctrl+V", "850 Ctrl+A+C+Shift+Home+End+Right+End", "1150 Ctrl+V", "1770 Ctrl+A+C+Shift+Home+End+Right+End", "1770 Enter",
                           "2240 Enter", "3385 click", "3440 Ctrl+V", "3440 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{"text:甲", "text:乙\\n + image:8x8"} << QStringList{"text:丙"}
            << 3840;
        // A segment of pictures alone inside a segmented send ends with one
        // Enter; the pause after it is the one for two pictures.
        QTest::newRow("pictures-only middle segment")
            << "pictures-only middle segment" << false
            << QStringList{"145 click", "200 Ctrl+V", "200 Ctrl+A+C+Shift+Home+End+Right+End", "450 Enter", "845 click", "900 Ctrl+V", "1520 Enter",
                           "2865 click", "2920 Ctrl+V", "2920 Ctrl+A+C+Shift+Home+End+Right+End"}
            << QStringList{"text:甲", "image:8x8 + image:10x6"} << QStringList{"text:丙"} << 3320;
    }
    void shapes()
    {
        runKeyRow<FeigeSender>(desk::Client::Feige, [this](const QString &name) {
            if (name != QLatin1String("pictures-only middle segment"))
                return m.script(name);
            Script s;
            s.plainContent = QStringLiteral("甲#分段##分段#丙");
            s.appendTextBlock(QStringLiteral("甲#分段#"));
            s.appendImageBlock(m.small1);
            s.appendImageBlock(m.small2);
            s.appendTextBlock(QStringLiteral("#分段#丙"));
            return s;
        });
    }

    // The margin is 72 px at 96 dpi, scaled with the DPI, smaller for low areas.
    void margin_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("margin");
        QTest::newRow("96 dpi") << 600 << 96 << 72;
        QTest::newRow("144 dpi") << 600 << 144 << 108;
        QTest::newRow("low area") << 100 << 96 << 12;
        QTest::newRow("very low area") << 60 << 96 << 8;
    }
    void margin()
    {
        QFETCH(int, height);
        QFETCH(int, dpi);
        QFETCH(int, margin);
        QCOMPARE(FeigeSender::feigeMargin(height, dpi), margin);
    }

    void path()
    {
        QCOMPARE(FeigeSender::dragPath({100, 100}, {-200, 401}),
                 (QList<QPoint>{{100, 100}, {0, 200}, {-100, 300}, {-200, 401}}));
    }

    // The judgement of a drag, and what the attachment step makes of it.
    void drag_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("autoSend");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("drags");
        QTest::newRow("dropped with an effect") << "accepted" << false << true << 1;
        QTest::newRow("dropped with an effect, auto-send: Enter confirms") << "accepted" << true << true << 1;
        QTest::newRow("dropped without an effect: three attempts") << "no effect" << false << false << 3;
        // The cursor path crossed the target's tree, but the drop point is the
        // desktop's file list: cancelled, nothing lands on the desktop.
        QTest::newRow("drop point on the desktop's file list: cancelled") << "desktop" << false << false << 3;
        QTest::newRow("the shell's data object is missing: the fallback object is dragged") << "fallback" << false << true << 1;
        QTest::newRow("Feige window gone before the drag") << "gone" << false << false << 0;
        QTest::newRow("Feige window minimised") << "minimised" << false << false << 0;
        QTest::newRow("no data object for the file") << "no data" << false << false << 0;
        // The user went to another program while the file was dragged:
        // Feige is not raised for the drop, and the send ends there.
        QTest::newRow("the user in another program during the drag") << "user away" << true << false << 1;
        // Another program's window came up by itself: Feige is brought back
        // for the drop, and the file goes out.
        QTest::newRow("another program in front without the user") << "window away" << true << true << 1;
    }
    void drag()
    {
        QFETCH(QString, situation);
        QFETCH(bool, autoSend);
        QFETCH(bool, delivered);
        QFETCH(int, drags);
        FakePlatform fake;
        HookedPlatform hooked(fake);
        ScopedPlatform use(hooked);
        const desk::ChatClient feige = desk::addClient(fake, desk::Client::Feige);
        fake.setForeground(feige.window);
        ClipboardManager clipboard;
        WindowManager windows;
        FeigeSender sender(&clipboard, &windows);
        QSignalSpy done(&sender, &FeigeSender::sendCompleted);
        AutoSendScope scope(autoSend);

        WindowId target = feige.window;
        bool gateSeen = false;
        bool busySeen = false;
        hooked.hookedDrag.hook = [&] {
            gateSeen = SyntheticInputGate::isBusy();
            busySeen = sender.property("attachmentDragActive").toBool();
        };
        if (situation == QLatin1String("no effect"))
            feige.chat->setAcceptsDrops(false);
        else if (situation == QLatin1String("desktop")) {
            target = desk::addDesktopShell(fake);
            const WindowId view = fake.window().cls(QStringLiteral("SHELLDLL_DefView")).pid(900).thread(904)
                                      .style(w32::WS_CHILD | w32::WS_VISIBLE).parent(target).rect({0, 0, 1920, 1080}).add();
            fake.window().cls(QStringLiteral("SysListView32")).pid(900).thread(904)
                .style(w32::WS_CHILD | w32::WS_VISIBLE).parent(view).rect({0, 0, 1920, 1080}).add();
        } else if (situation == QLatin1String("gone"))
            fake.at(fake.now() + 250, [&] { fake.destroyWindow(feige.window); });
        else if (situation == QLatin1String("minimised"))
            fake.at(fake.now() + 250, [&] { fake.moveWindow(feige.window, {-32000, -32000, -31840, -31970}); });
        else if (situation == QLatin1String("no data"))
            fake.setFault(Fault::DragDataFails);
        else if (situation == QLatin1String("fallback"))
            fake.setDragDataKind(FileDrag::DataKind::Fallback);
        qint64 userAwayAt = -1;
        if (situation == QLatin1String("user away") || situation == QLatin1String("window away")) {
            const desk::ChatClient notes = desk::addClient(fake, desk::Client::Notepad, {1400, 100, 1900, 600});
            const bool user = situation == QLatin1String("user away");
            // While the driver holds the button and moves the file (its
            // press activated Feige), on its own thread, the other program
            // comes up between two moves: brought by the user, whose input
            // the desktop counts a moment after the driver's moves (the
            // virtual clock stands still while the driver runs), or by itself.
            auto driverSleeps = std::make_shared<int>(0);
            fake.onOperation(QStringLiteral("Sleep"), [&fake, &userAwayAt, notes, user, driverSleeps](const JournalEntry &e) {
                if (e.thread != QLatin1String("feige-drag-driver") || ++*driverSleeps < 2)
                    return;  // the first wait comes before the button is down
                if (userAwayAt < 0 && user)
                    userAwayAt = fake.now();
                fake.setForeground(notes.window);
                if (user)
                    fake.fakeClock().setLastInputTick(fake.fakeClock().tickCount() + 200);
            });
        }

        QVERIFY(sender.sendScript(m.script(QStringLiteral("attachment only")), target));
        QVERIFY(fake.runUntil([&done] { return !done.isEmpty(); }, 30000));
        const qint64 endedAt = fake.now();
        fake.advance(5000);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), delivered);
        QCOMPARE(hooked.hookedDrag.drags, drags);
        QVERIFY(!sender.isAttachmentDragActive());
        QVERIFY(!SyntheticInputGate::isBusy());
        if (drags > 0) {
            QVERIFY(gateSeen);
            QVERIFY(busySeen);
            // The cursor is shown again and back where it was.
            QCOMPARE(fake.cursorShowCount(), 0);
        }
        if (delivered) {
            if (autoSend)
                QCOMPARE(feige.chat->messageTexts(), QStringList{"file:报价单.pdf"});
            else
                QCOMPARE(feige.chat->draft().size(), 1);
        } else {
            QVERIFY(feige.chat->draft().isEmpty());
            QVERIFY(feige.chat->messages().isEmpty());
        }
        if (target != feige.window)
            QVERIFY(fake.chatInput(target).draft().isEmpty());
        if (userAwayAt >= 0)
            QCOMPARE(fake.journalSlice(QStringList{QStringLiteral("SetForegroundWindow")}, userAwayAt + 1).size(), 0);
        QCOMPARE(int(fake.journalSlice(QStringList{QStringLiteral("SendInput")}, endedAt + 1).size()), 0);
    }

    // Delivered only when the driver asked for the drop and the drag took
    // it with an effect: a cancelled drag or one that reports no effect is
    // not, whatever the cursor path crossed.
    void judgement_data()
    {
        QTest::addColumn<quint32>("effect");
        QTest::addColumn<bool>("dropRequested");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("copy, asked") << quint32(w32::DROPEFFECT_COPY) << true << true;
        QTest::newRow("link, asked") << quint32(w32::DROPEFFECT_LINK) << true << true;
        QTest::newRow("move, asked") << quint32(w32::DROPEFFECT_MOVE) << true << true;
        QTest::newRow("no effect, asked") << quint32(0) << true << false;
        QTest::newRow("copy, cancelled") << quint32(w32::DROPEFFECT_COPY) << false << false;
        QTest::newRow("scroll bit only") << quint32(0x80000000u) << true << false;
    }
    void judgement()
    {
        QFETCH(quint32, effect);
        QFETCH(bool, dropRequested);
        QFETCH(bool, delivered);
        QCOMPARE(FeigeSender::dropDelivered(effect, dropRequested), delivered);
    }

    // The virtual file the fallback data object describes: 596 bytes, one
    // item, the size flag and both size halves, the name cut to 259 units.
    void groupDescriptorBytes()
    {
        namespace bytes = tivra::platform::win32core::dragbytes;
        const std::vector<std::uint8_t> b = bytes::fileGroupDescriptor(u"报价单.pdf", 0x100000002ull);
        QCOMPARE(b.size(), size_t(596));
        auto u32 = [&b](size_t at) { return quint32(b[at]) | quint32(b[at + 1]) << 8 | quint32(b[at + 2]) << 16 | quint32(b[at + 3]) << 24; };
        QCOMPARE(u32(0), 1u);
        QCOMPARE(u32(4), 0x40u);
        QCOMPARE(u32(68), 1u);
        QCOMPARE(u32(72), 2u);
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(b.data() + 76), 7), QStringLiteral("报价单.pdf"));
        QCOMPARE(b[76 + 14], std::uint8_t(0));
        const std::vector<std::uint8_t> longName = bytes::fileGroupDescriptor(std::u16string(300, u'x'), 1);
        QCOMPARE(longName.size(), size_t(596));
        QCOMPARE(longName[76 + 2 * 258], std::uint8_t('x'));
        QCOMPARE(longName[76 + 2 * 259], std::uint8_t(0));
        QVERIFY(!bytes::fileContentsAllowed(0));
        QVERIFY(bytes::fileContentsAllowed(67108864));
        QVERIFY(!bytes::fileContentsAllowed(67108865));
    }

    // A drag asked for while another drag of the same sender still holds the
    // button fails its send at once instead of never completing.
    void secondDragFails()
    {
        FakePlatform fake;
        HookedPlatform hooked(fake);
        ScopedPlatform use(hooked);
        const desk::ChatClient feige = desk::addClient(fake, desk::Client::Feige);
        fake.setForeground(feige.window);
        ClipboardManager clipboard;
        WindowManager windows;
        FeigeSender sender(&clipboard, &windows);
        QList<bool> outcomes;
        connect(&sender, &FeigeSender::sendCompleted, this, [&outcomes](bool ok) { outcomes << ok; });
        AutoSendScope scope(false);
        const Script attachment = m.script(QStringLiteral("attachment only"));
        bool secondAccepted = false;
        hooked.hookedDrag.hook = [&] {
            hooked.hookedDrag.hook = nullptr;
            // The drag loop runs the timers of another owner that sends again.
            secondAccepted = sender.sendScript(attachment, feige.window);
            fake.advance(400);
        };
        QVERIFY(sender.sendScript(attachment, feige.window));
        QVERIFY(fake.runUntil([&outcomes] { return !outcomes.isEmpty(); }, 30000));
        fake.advance(5000);
        QVERIFY(secondAccepted);
        QCOMPARE(outcomes, QList<bool>{false});
        QCOMPARE(hooked.hookedDrag.drags, 1);
        QVERIFY(!sender.isAttachmentDragActive());
        // The sender is usable again.
        QVERIFY(sender.sendScript(attachment, feige.window));
        QVERIFY(fake.runUntil([&outcomes] { return outcomes.size() == 2; }, 30000));
        QCOMPARE(outcomes.last(), true);
    }

    // Destroying a sender that holds no button injects nothing.
    void destructorInjectsNothingWithoutADrag()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        {
            ClipboardManager clipboard;
            WindowManager windows;
            FeigeSender sender(&clipboard, &windows);
        }
        QCOMPARE(fake.journalSlice(QStringList{QStringLiteral("SendInput")}).size(), 0);
    }

    void faults_data()
    {
        addWorkbenchFaultColumns();
        QTest::newRow("busy clipboard") << "text" << "busy clipboard" << 0 << 0;
        QTest::newRow("window gone before Enter") << "text" << "window gone" << 300 << 1;
        QTest::newRow("taken away before Enter") << "text" << "taken away" << 300 << 1;
        QTest::newRow("drag gate held before the pictures") << "images" << "gate held" << 120 << 0;
    }
    void faults()
    {
        runWorkbenchFault<FeigeSender>(desk::Client::Feige, [this](const QString &s) { return m.script(s); });
    }

    // A send stops before its Enter (another program takes the keyboard):
    // what it put into the input (a text, or the dropped file) stays there.
    // The next send deals with it before its own first input, the drop
    // included, and the customer gets the next reply alone.
    void leftoverIsDealtWithBeforeTheDrop_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("a text left, then the file") << "text" << "attachment only";
        QTest::newRow("the dropped file left, then a text") << "attachment only" << "text";
    }
    void leftoverIsDealtWithBeforeTheDrop()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        AutoSendScope scope(true);
        QStringList alone;
        {
            FakePlatform fake;
            ScopedPlatform use(fake);
            const desk::ChatClient feige = desk::addClient(fake, desk::Client::Feige);
            fake.setForeground(feige.window);
            ClipboardManager clipboard;
            WindowManager windows;
            FeigeSender sender(&clipboard, &windows);
            QSignalSpy done(&sender, &FeigeSender::sendCompleted);
            QVERIFY(sender.sendScript(m.script(second), feige.window));
            QVERIFY(fake.runUntil([&done] { return !done.isEmpty(); }, 30000));
            alone = feige.chat->messageTexts();
            QCOMPARE(alone.size(), 1);
        }
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient feige = desk::addClient(fake, desk::Client::Feige);
        fake.setForeground(feige.window);
        ClipboardManager clipboard;
        WindowManager windows;
        FeigeSender sender(&clipboard, &windows);
        QSignalSpy done(&sender, &FeigeSender::sendCompleted);
        QVERIFY(sender.sendScript(m.script(first), feige.window));
        QVERIFY(fake.runUntil([&] { return !feige.chat->draft().isEmpty(); }, 30000));
        fake.holdKeyboardElsewhere(true);
        QVERIFY(fake.runUntil([&done] { return !done.isEmpty(); }, 30000));
        fake.holdKeyboardElsewhere(false);
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(feige.chat->messages().isEmpty());
        QVERIFY(!feige.chat->draft().isEmpty());
        fake.advance(2000);

        QVERIFY(sender.sendScript(m.script(second), feige.window));
        QVERIFY(fake.runUntil([&done] { return done.size() == 2; }, 30000));
        fake.advance(3000);
        QCOMPARE(done.last().first().toBool(), true);
        QCOMPARE(feige.chat->messageTexts(), alone);
        QVERIFY(feige.chat->draft().isEmpty());
    }
};

TIVRA_TEST_MAIN(TestFeigeSender)
#include "tst_feigesender.moc"
