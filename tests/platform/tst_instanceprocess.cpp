// Two real processes of this executable compete for the instance guard, on
// the Linux backend without a display. Started with "--probe DIR [options]"
// the executable plays the program's start-up instead of running the tests.

#include "support/EndWithTest.h"
#include "support/TestEnvironment.h"

#include "core/SingleInstanceManager.h"
#include "platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

bool g_probe = false;

// Says so when static destructors run in a probe (quickExit must skip them).
struct LoudAtExit
{
    ~LoudAtExit()
    {
        if (g_probe)
            std::fputs("DESTRUCTOR\n", stdout);
    }
};
LoudAtExit g_loudAtExit;

int runProbe(int argc, char **argv)
{
    g_probe = true;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = args.value(2);
    if (args.contains(QStringLiteral("--quick-exit"))) {
        std::fputs("buffered text without a line end", stdout);
        tivra::platform::current().system().quickExit(7);
    }
    enforceSingleInstance(&app, args.contains(QStringLiteral("--dock")), args.contains(QStringLiteral("--restart")));
    tivra::platform::current().system().serveActivation([dir] {
        QFile marker(dir + QStringLiteral("/activations"));
        if (marker.open(QIODevice::Append))
            marker.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        return qintptr(1);
    });
    std::printf("PRIMARY %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFile::exists(dir + QStringLiteral("/quit")))
            app.exit(3);
    });
    poll.start(20);
    const int code = app.exec();
    tivra::platform::current().system().quickExit(code);
    return code;  // not reached
}

} // namespace

class TestInstanceProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<QProcess *> m_processes;

    QProcess *start(const QStringList &options)
    {
        auto *process = new QProcess(this);
        process->setProgram(QCoreApplication::applicationFilePath());
        process->setArguments(QStringList{QStringLiteral("--probe"), m_dir.path()} + options);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        tivra::test::endWithTest(*process);
        process->start();
        m_processes.append(process);
        return process;
    }

    static bool waitForPrimary(QProcess *process, int timeoutMs = 5000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        QByteArray out;
        while (elapsed.elapsed() < timeoutMs) {
            if (process->canReadLine() || process->waitForReadyRead(100)) {
                out += process->readAll();
                if (out.contains("PRIMARY"))
                    return true;
            }
            if (process->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    QStringList activations() const
    {
        QFile f(m_dir.path() + QStringLiteral("/activations"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void quitAll()
    {
        QFile quit(m_dir.path() + QStringLiteral("/quit"));
        QVERIFY(quit.open(QIODevice::WriteOnly));
    }

private slots:
    void cleanup()
    {
        QFile(m_dir.path() + QStringLiteral("/quit")).open(QIODevice::WriteOnly);
        for (QProcess *p : std::as_const(m_processes)) {
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
            delete p;
        }
        m_processes.clear();
        QFile::remove(m_dir.path() + QStringLiteral("/quit"));
        QFile::remove(m_dir.path() + QStringLiteral("/activations"));
    }

    void secondStartActivatesTheFirstAndEndsWithZero()
    {
        QProcess *first = start({});
        QVERIFY(waitForPrimary(first));
        QProcess *second = start({});
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(!second->readAllStandardOutput().contains("PRIMARY"));
        QCOMPARE(activations(), QStringList{QString::number(first->processId())});
        QCOMPARE(first->state(), QProcess::Running);
        quitAll();
        QVERIFY(first->waitForFinished(3000));
        QCOMPARE(first->exitCode(), 3);
    }

    void dockModeSkipsTheCheck()
    {
        QProcess *first = start({});
        QVERIFY(waitForPrimary(first));
        QProcess *dock = start({QStringLiteral("--dock")});
        QVERIFY(waitForPrimary(dock));
        QVERIFY(activations().isEmpty());
    }

    void restartTakesOverWhenTheOldInstanceEnds()
    {
        QProcess *first = start({});
        QVERIFY(waitForPrimary(first));
        QProcess *second = start({QStringLiteral("--restart")});
        QTest::qWait(800);
        QCOMPARE(second->state(), QProcess::Running);
        quitAll();
        QVERIFY(first->waitForFinished(3000));
        QFile::remove(m_dir.path() + QStringLiteral("/quit"));
        // Taken over when the old one ended, not given up at its deadline
        // (which ends the process without becoming the primary).
        QVERIFY(waitForPrimary(second, 15000));
        QVERIFY(!second->readAllStandardError().contains("等待旧实例退出超时"));
        QVERIFY(activations().isEmpty());
    }

    void restartGivesUpWhenTheOldInstanceStays()
    {
        QProcess *first = start({});
        QVERIFY(waitForPrimary(first));
        QElapsedTimer elapsed;
        elapsed.start();
        QProcess *second = start({QStringLiteral("--restart")});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(elapsed.elapsed() >= 4900);
        QVERIFY(second->readAllStandardError().contains("等待旧实例退出超时"));
    }

    void aKilledInstanceLeavesNoLockBehind()
    {
        QProcess *first = start({});
        QVERIFY(waitForPrimary(first));
        first->kill();
        QVERIFY(first->waitForFinished(3000));
        QProcess *next = start({});
        QVERIFY(waitForPrimary(next));
    }

    void quickExitFlushesAndSkipsStaticDestructors()
    {
        QProcess *p = start({QStringLiteral("--quick-exit")});
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 7);
        QCOMPARE(p->readAllStandardOutput(), QByteArray("buffered text without a line end"));
    }
};

// The test runner, or the probe when asked to play the program.
int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--probe") == 0)
        return runProbe(argc, argv);
    ::tivra::test::prepareIsolatedEnvironment("TestInstanceProcess");
    QCoreApplication app(argc, argv);
    TestInstanceProcess tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_instanceprocess.moc"
