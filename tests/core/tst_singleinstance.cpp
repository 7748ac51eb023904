#include "support/TestEnvironment.h"

#include "core/AppIdentity.h"
#include "core/SingleInstanceManager.h"
#include "platform/Win32Constants.h"
#include "platform/fake/FakePlatform.h"

#include <QElapsedTimer>

using namespace tivra::platform::w32;
using tivra::platform::ScopedPlatform;
using tivra::platform::WindowId;
using tivra::platform::testing::FakePlatform;
using tivra::platform::testing::FakeQuickExit;

class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<ScopedPlatform> m_use;

    static QString ownName() { return QCoreApplication::applicationFilePath().toLower(); }
    static QString mutex() { return SingleInstanceManager::mutexName(ownName()); }
    // A copy of the program in another folder, as the running instance.
    static QString otherCopy() { return QStringLiteral("/opt/other/") + SingleInstanceManager::instanceExecutableName(); }

    WindowId mainWindowOfRunningInstance(quint32 pid, bool visible = true)
    {
        return m_fake->window().cls(QStringLiteral("Qt6QWindowIcon")).title(QStringLiteral("Tivra 话术助手"))
            .process(otherCopy(), pid).visible(visible).add();
    }

private slots:
    void init()
    {
        m_fake = std::make_unique<FakePlatform>();
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
    }
    void cleanup()
    {
        m_use.reset();
        m_fake.reset();
    }

    void mutexNameIsTheLowerCasePath()
    {
        QCOMPARE(SingleInstanceManager::mutexName(QStringLiteral("c:/program files/tivra/tivra.exe")),
                 QStringLiteral("Global\\Tivra_Main_Instance_c:/program files/tivra/tivra.exe"));
        SingleInstanceManager guard;
        QCOMPARE(guard.lowerCaseExecutablePath(), ownName());
    }

    void firstStartOwnsTheName()
    {
        SingleInstanceManager guard;
        QVERIFY(!guard.tryAcquire(false));
        QVERIFY(guard.isPrimaryInstance());
        QVERIFY(m_fake->fakeSystem().isMutexHeldByUs(mutex()));
        // A copy elsewhere has another name and runs beside it.
        QVERIFY(!m_fake->fakeSystem().isMutexHeldByUs(SingleInstanceManager::mutexName(QStringLiteral("/elsewhere/tivra"))));
    }

    void secondStartActivatesTheHiddenMainWindow()
    {
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 900);
        const WindowId main = mainWindowOfRunningInstance(900, /*visible*/ false);
        int answered = 0;
        m_fake->fakeSystem().setActivationPeer([&](WindowId target, quint32) {
            answered += target == main ? 1 : 100;
            return 1;
        });
        SingleInstanceManager guard;
        QVERIFY(guard.tryAcquire(false));
        QCOMPARE(answered, 1);
        QVERIFY(!guard.isPrimaryInstance());
        const QStringList journal = m_fake->journal();
        QVERIFY(journal.contains(QStringLiteral("AllowSetForegroundWindow(900)")));
        QVERIFY(journal.contains(QStringLiteral("SendMessageTimeout(0x%1, 0xc000, 1500)").arg(main, 0, 16)));
        QVERIFY(!journal.join(QLatin1Char('\n')).contains(QLatin1String("ShowWindow")));
    }

    void windowSearch_data()
    {
        QTest::addColumn<QStringList>("windows");  // "title|image|owner|style|exstyle|own process"
        QTest::addColumn<int>("expected");          // index into windows, -1 = none
        const QString exe = otherCopy();
        QTest::newRow("title match wins over an earlier candidate")
            << QStringList{"Settings|" + exe + "|0|0|0|0", "MiolanAI 助手|" + exe + "|0|0|0|0"} << 1;
        QTest::newRow("first candidate when no title matches")
            << QStringList{"abc|" + exe + "|0|0|0|0", "def|" + exe + "|0|0|0|0"} << 0;
        QTest::newRow("dock windows are never the target")
            << QStringList{"TivraDock-wechat|" + exe + "|0|0|0|0", "tivra main|" + exe + "|0|0|0|0"} << 1;
        QTest::newRow("only dock windows") << QStringList{"TivraDock-1|" + exe + "|0|0|0|0"} << -1;
        QTest::newRow("other programs do not count") << QStringList{"Tivra|/usr/bin/editor|0|0|0|0"} << -1;
        QTest::newRow("executable name ignores case")
            << QStringList{"TIVRA|/opt/x/" + SingleInstanceManager::instanceExecutableName().toUpper() + "|0|0|0|0"} << 0;
        QTest::newRow("own windows are skipped") << QStringList{"Tivra|" + exe + "|0|0|0|1"} << -1;
        QTest::newRow("owned, child and tool windows are no candidates")
            << QStringList{"Tivra|" + exe + "|1|0|0|0", "Tivra|" + exe + "|0|" + QString::number(WS_CHILD) + "|0|0",
                           "Tivra|" + exe + "|0|0|" + QString::number(WS_EX_TOOLWINDOW) + "|0", "x|" + exe + "|0|0|0|0"}
            << 3;
    }
    void windowSearch()
    {
        QFETCH(QStringList, windows);
        QFETCH(int, expected);
        const quint32 self = m_fake->fakeSystem().currentProcessId();
        QList<WindowId> ids;
        WindowId anyOwner = m_fake->window().title(QStringLiteral("owner")).process(QStringLiteral("/usr/bin/x"), 5).add();
        // Added bottom first so that the listed order is the Z order, top first.
        QList<WindowId> reversed;
        for (int i = windows.size() - 1; i >= 0; --i) {
            const QStringList f = windows.at(i).split(QLatin1Char('|'));
            const quint32 pid = f.at(5) == QLatin1String("1") ? self : 100 + i;
            auto builder = m_fake->window().title(f.at(0)).process(f.at(1), pid);
            if (f.at(2) == QLatin1String("1"))
                builder.owner(anyOwner);
            if (f.at(3) != QLatin1String("0"))
                builder.style(f.at(3).toUInt());
            builder.exStyle(f.at(4).toUInt());
            reversed.prepend(builder.add());
        }
        ids = reversed;
        SingleInstanceManager guard;
        QCOMPARE(guard.findRunningInstanceWindow(), expected < 0 ? WindowId(0) : ids.at(expected));
    }

    void unansweredActivationShowsTheWindowItself_data()
    {
        QTest::addColumn<bool>("iconic");
        QTest::addColumn<int>("command");
        QTest::newRow("minimised") << true << SW_RESTORE;
        QTest::newRow("hidden") << false << SW_SHOWNORMAL;
    }
    void unansweredActivationShowsTheWindowItself()
    {
        QFETCH(bool, iconic);
        QFETCH(int, command);
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 900);
        const WindowId main = m_fake->window().title(QStringLiteral("Tivra")).process(otherCopy(), 900)
                                  .iconic(iconic).visible(iconic).add();
        m_fake->fakeSystem().setActivationPeer([](WindowId, quint32) { return 0; });
        SingleInstanceManager guard;
        QVERIFY(guard.tryAcquire(false));
        const QStringList journal = m_fake->journal();
        const int show = journal.indexOf(QStringLiteral("ShowWindow(0x%1, %2)").arg(main, 0, 16).arg(command));
        QVERIFY2(show >= 0, qPrintable(journal.join(QLatin1Char('\n'))));
        QCOMPARE(journal.value(show + 1), QStringLiteral("SetForegroundWindow(0x%1)").arg(main, 0, 16));
    }

    void noWindowButAKnownHolderIsAskedDirectly()
    {
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 777);
        quint32 asked = 0;
        m_fake->fakeSystem().setActivationPeer([&](WindowId, quint32 pid) {
            asked = pid;
            return 1;
        });
        SingleInstanceManager guard;
        QVERIFY(guard.tryAcquire(false));
        QCOMPARE(asked, 777u);
    }

    void noWindowFoundGoesOnAsSecondInstance()
    {
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 0);
        m_fake->window().title(QStringLiteral("TivraDock-qq")).process(otherCopy(), 901).add();
        QTest::ignoreMessage(QtWarningMsg, "SingleInstanceManager: 未找到现有窗口");
        QTest::ignoreMessage(QtWarningMsg, "SingleInstanceManager: 未能激活现有窗口，当前实例继续运行");
        SingleInstanceManager guard;
        QVERIFY(!guard.tryAcquire(false));
        QVERIFY(!guard.isPrimaryInstance());
    }

    void creationFailureRunsUnguarded()
    {
        m_fake->fakeSystem().failMutexCreation(5, 1);
        QTest::ignoreMessage(QtWarningMsg, "SingleInstanceManager: 无法创建互斥量，错误代码: 5");
        SingleInstanceManager guard;
        QVERIFY(!guard.tryAcquire(false));
        QVERIFY(!guard.isPrimaryInstance());
    }

    void restartTakesOverWhenTheOldInstanceEnds()
    {
        // The first attempt and twelve retries still see the old instance.
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 900, 13);
        const qint64 start = m_fake->now();
        SingleInstanceManager guard;
        QVERIFY(!guard.tryAcquire(true));
        QVERIFY(guard.isPrimaryInstance());
        QVERIFY(m_fake->fakeSystem().isMutexHeldByUs(mutex()));
        // Twelve waits of 100 ms on the platform clock (virtual time: no real wait).
        QCOMPARE(m_fake->now() - start, qint64(1300));
        QCOMPARE(m_fake->journal().filter(QStringLiteral("CreateMutex")).size(), 14);
    }

    void restartGivesUpAfterFiveSeconds()
    {
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 900);
        QTest::ignoreMessage(QtWarningMsg, "SingleInstanceManager: 等待旧实例退出超时(5秒)");
        const qint64 start = m_fake->now();
        SingleInstanceManager guard;
        QVERIFY(guard.tryAcquire(true));
        QCOMPARE(m_fake->now() - start, qint64(5000));
        QCOMPARE(m_fake->journal().filter(QStringLiteral("CreateMutex")).size(), 51);
    }

    void restartRetryFailureEnds()
    {
        m_fake->fakeSystem().holdMutexElsewhere(mutex(), 900);
        m_fake->fakeSystem().failMutexCreation(1450, -1, 1);
        QTest::ignoreMessage(QtWarningMsg, "SingleInstanceManager: 重试创建互斥量失败");
        SingleInstanceManager guard;
        QVERIFY(guard.tryAcquire(true));
        QCOMPARE(m_fake->journal().filter(QStringLiteral("CreateMutex")).size(), 2);
    }

    void entryPointStep()
    {
        // Dock mode: no guard at all.
        QTest::ignoreMessage(QtInfoMsg, "Main: Dock 模式，跳过单例检查");
        enforceSingleInstance(this, true, false);
        QVERIFY(m_fake->journal().filter(QStringLiteral("CreateMutex")).isEmpty());
        // First normal start goes on.
        QTest::ignoreMessage(QtInfoMsg, "Main: 单例检查通过，继续启动");
        enforceSingleInstance(this, false, false);
        QVERIFY(m_fake->fakeSystem().isMutexHeldByUs(mutex()));
        // A second start whose running instance answers ends with code 0.
        FakePlatform other;
        ScopedPlatform use(other);
        other.fakeSystem().holdMutexElsewhere(mutex(), 900);
        other.fakeSystem().setActivationPeer([](WindowId, quint32) { return 1; });
        QTest::ignoreMessage(QtWarningMsg, "Main: 已有实例在运行，退出");
        int code = -1;
        try {
            enforceSingleInstance(this, false, false);
        } catch (const FakeQuickExit &exit) {
            code = exit.code;
        }
        QCOMPARE(code, 0);
    }

    void topLevelAppWindow_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("iconic");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<quint32>("style");
        QTest::addColumn<quint32>("exStyle");
        QTest::addColumn<bool>("expected");
        const quint32 caption = WS_CAPTION | WS_THICKFRAME;
        QTest::newRow("main window") << true << false << false << caption << 0u << true;
        QTest::newRow("border bit only") << true << false << false << WS_BORDER << 0u << true;
        QTest::newRow("dialog frame bit only") << true << false << false << WS_DLGFRAME << 0u << true;
        QTest::newRow("minimised") << true << true << false << caption << 0u << false;
        QTest::newRow("owned dialog") << true << false << true << caption << 0u << false;
        QTest::newRow("tool window") << true << false << false << caption << WS_EX_TOOLWINDOW << false;
        QTest::newRow("hidden") << false << false << false << caption << 0u << false;
        QTest::newRow("no caption bits") << true << false << false << (WS_POPUP | WS_THICKFRAME) << 0u << false;
    }
    void topLevelAppWindow()
    {
        QFETCH(bool, visible);
        QFETCH(bool, iconic);
        QFETCH(bool, owned);
        QFETCH(quint32, style);
        QFETCH(quint32, exStyle);
        QFETCH(bool, expected);
        const WindowId owner = m_fake->window().title(QStringLiteral("owner")).add();
        auto builder = m_fake->window().style(style).exStyle(exStyle).visible(visible).iconic(iconic);
        if (owned)
            builder.owner(owner);
        const WindowId w = builder.add();
        QCOMPARE(isTopLevelAppWindow(w), expected);
        QVERIFY(!isTopLevelAppWindow(0));
        m_fake->destroyWindow(w);
        QVERIFY(!isTopLevelAppWindow(w));
    }

    void versionText()
    {
        QCOMPARE(appVersion(), QStringLiteral("4.4.162"));
    }
};

TIVRA_TEST_MAIN_CORE(TestSingleInstance)
#include "tst_singleinstance.moc"
