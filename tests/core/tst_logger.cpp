#include "support/TestEnvironment.h"

#include "core/AppIdentity.h"
#include "core/AsyncConsoleLogger.h"
#include "core/LogSetup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
// How long a test waits for the writer thread to finish; generous, because
// the thread may be starved on a loaded machine and stop() returns as soon as
// it is done.
constexpr int kStopWaitMs = 30000;


QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QList<QByteArray> readLines(const QString &path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeFileOfSize(const QString &path, qint64 size, char fill)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.write(QByteArray(static_cast<int>(size), fill)) == size);
}

QByteArray numbered(int n)
{
    return "line " + QByteArray::number(n) + '\n';
}

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path)
    {
        std::fflush(stderr);
        saved = ::dup(2);
        target = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(target), 2);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(target);
    }

private:
    int saved = -1;
    FILE *target = nullptr;
};

} // namespace

class LoggerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString logPath() const { return dir.filePath(QStringLiteral("app.log")); }

private slots:
    void init()
    {
        for (const QString &suffix : {QString(), QStringLiteral(".1"), QStringLiteral(".2")})
            QFile::remove(logPath() + suffix);
    }

    void fileLevelFilter_data()
    {
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("inFile");
        QTest::newRow("warning level, critical line") << int(QtWarningMsg) << int(QtCriticalMsg) << true;
        QTest::newRow("warning level, warning line") << int(QtWarningMsg) << int(QtWarningMsg) << true;
        QTest::newRow("warning level, info line") << int(QtWarningMsg) << int(QtInfoMsg) << false;
        QTest::newRow("warning level, debug line") << int(QtWarningMsg) << int(QtDebugMsg) << false;
        QTest::newRow("critical level, warning line") << int(QtCriticalMsg) << int(QtWarningMsg) << false;
        QTest::newRow("critical level, fatal line") << int(QtCriticalMsg) << int(QtFatalMsg) << true;
        QTest::newRow("info level ranks above debug") << int(QtInfoMsg) << int(QtDebugMsg) << false;
        QTest::newRow("info level, info line") << int(QtInfoMsg) << int(QtInfoMsg) << true;
        QTest::newRow("fatal level, critical line") << int(QtFatalMsg) << int(QtCriticalMsg) << false;
        QTest::newRow("debug level lets debug through") << int(QtDebugMsg) << int(QtDebugMsg) << true;
        QTest::newRow("debug level lets info through") << int(QtDebugMsg) << int(QtInfoMsg) << true;
    }

    void fileLevelFilter()
    {
        QFETCH(int, minLevel);
        QFETCH(int, type);
        QFETCH(bool, inFile);
        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtMsgType(minLevel));
        logger.enqueue(QByteArray("the line\n"), QtMsgType(type), false);
        logger.enqueue(QByteArray("forced\n"), QtDebugMsg, true);
        logger.start();
        logger.stop(kStopWaitMs);
        const QByteArray expected = inFile ? QByteArray("the line\nforced\n") : QByteArray("forced\n");
        QCOMPARE(readAll(logPath()), expected);
    }

    void consoleEchoTakesLinesTheFileRefuses()
    {
        const QString errPath = dir.filePath(QStringLiteral("stderr.txt"));
        {
            StderrCapture capture(errPath);
            AsyncConsoleLogger logger;
            logger.configure(logPath(), true, QtCriticalMsg);
            logger.enqueue(QByteArray("a warning\n"), QtWarningMsg, false);
            logger.enqueue(QByteArray("a critical\n"), QtCriticalMsg, false);
            logger.start();
            logger.stop(kStopWaitMs);
        }
        QCOMPARE(readAll(errPath), QByteArray("a warning\na critical\n"));
        QCOMPARE(readAll(logPath()), QByteArray("a critical\n"));

        // With the echo off a refused line goes nowhere.
        QFile::remove(errPath);
        {
            StderrCapture capture(errPath);
            AsyncConsoleLogger logger;
            logger.configure(logPath(), false, QtCriticalMsg);
            logger.enqueue(QByteArray("another warning\n"), QtWarningMsg, false);
            logger.start();
            logger.stop(kStopWaitMs);
        }
        QCOMPARE(readAll(errPath), QByteArray());
        QCOMPARE(readAll(logPath()), QByteArray("a critical\n"));
    }

    void fullQueueDropsOldestAndReportsTheCount()
    {
        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtWarningMsg);
        const int total = AsyncConsoleLogger::kMaxQueuedLines + 1;
        for (int i = 1; i <= total; ++i)
            logger.enqueue(numbered(i), QtWarningMsg, false);
        logger.start();
        logger.stop(30000);

        const QList<QByteArray> lines = readLines(logPath());
        QCOMPARE(lines.size(), total); // 50,000 lines kept plus the notice
        QCOMPARE(lines.first(), QByteArray("line 2"));
        QCOMPARE(lines.at(255), QByteArray("line 257"));
        QCOMPARE(lines.at(256), QByteArray("[asynclogger] dropped 1 messages"));
        QCOMPARE(lines.at(257), QByteArray("line 258"));
        QCOMPARE(lines.last(), QByteArray("line 50001"));
        for (int i = 257; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QByteArray("line " + QByteArray::number(i + 1)));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("hasOlder");
        QTest::addColumn<bool>("hasOldest");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("at 5 MiB") << qint64(5242880) << false << false << true;
        QTest::newRow("one byte below") << qint64(5242879) << false << false << false;
        QTest::newRow("with both generations") << qint64(5242880) << true << true << true;
        QTest::newRow("oldest left alone without .1") << qint64(6000000) << false << true << true;
    }

    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, hasOlder);
        QFETCH(bool, hasOldest);
        QFETCH(bool, rotated);
        writeFileOfSize(logPath(), size, 'c');
        if (hasOlder)
            writeFileOfSize(logPath() + ".1", 10, 'b');
        if (hasOldest)
            writeFileOfSize(logPath() + ".2", 20, 'a');

        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtWarningMsg);
        logger.enqueue(QByteArray("new\n"), QtWarningMsg, false);
        logger.start();
        logger.stop(kStopWaitMs);

        if (!rotated) {
            QCOMPARE(QFileInfo(logPath()).size(), size + 4);
            QVERIFY(!QFile::exists(logPath() + ".1"));
            return;
        }
        QCOMPARE(readAll(logPath()), QByteArray("new\n"));
        QCOMPARE(QFileInfo(logPath() + ".1").size(), size);
        if (hasOlder)
            QCOMPARE(readAll(logPath() + ".2"), QByteArray(10, 'b')); // .1 moved on, the old .2 is gone
        else if (hasOldest)
            QCOMPARE(readAll(logPath() + ".2"), QByteArray(20, 'a'));
        else
            QVERIFY(!QFile::exists(logPath() + ".2"));
    }

    void longBacklogRotatesBetweenBatches()
    {
        // A backlog is written in batches of 256 lines, each with its own size
        // test, so the file never grows far past the limit.
        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtWarningMsg);
        const QByteArray big(40 * 1024 - 1, 'x');
        for (int i = 0; i < 512; ++i)
            logger.enqueue(QByteArray(big + '\n'), QtWarningMsg, false);
        logger.start();
        logger.stop(30000);
        QCOMPARE(QFileInfo(logPath() + ".1").size(), qint64(256) * 40 * 1024);
        QCOMPARE(QFileInfo(logPath()).size(), qint64(256) * 40 * 1024);
        QVERIFY(!QFile::exists(logPath() + ".2"));
    }

    void startBanner()
    {
        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtWarningMsg);
        logger.logStartBanner(QStringLiteral("4.4.162"));
        logger.start();
        logger.stop(kStopWaitMs);
        const QRegularExpression re(QStringLiteral(
            "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[info\\] === Tivra v4\\.4\\.162 started ===\n$"));
        QVERIFY2(re.match(QString::fromUtf8(readAll(logPath()))).hasMatch(), readAll(logPath()).constData());
    }

    void lifecycle()
    {
        AsyncConsoleLogger logger;
        logger.configure(logPath(), false, QtWarningMsg);
        logger.stop(1000); // before start: nothing happens
        QVERIFY(!logger.isRunning());
        logger.start();
        logger.start();
        QVERIFY(logger.isRunning());
        logger.enqueue(QByteArray("one\n"), QtWarningMsg, false);
        logger.stop(0); // asks the writer to end without waiting for it
        QVERIFY(logger.wait(5000));
        QCOMPARE(readAll(logPath()), QByteArray("one\n"));

        // After the writer ended (joined above: no thread is left to write),
        // lines stay in memory and are not written.
        logger.enqueue(QByteArray("late\n"), QtWarningMsg, false);
        QCOMPARE(readAll(logPath()), QByteArray("one\n"));
    }

    void emptyPathWritesNothing()
    {
        QTemporaryDir empty;
        QDir::setCurrent(empty.path());
        AsyncConsoleLogger logger;
        logger.configure(QString(), false, QtDebugMsg);
        logger.enqueue(QByteArray("x\n"), QtCriticalMsg, true);
        logger.start();
        logger.stop(kStopWaitMs);
        QVERIFY(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void destroyingARunningLoggerDrainsIt()
    {
        auto logger = std::make_unique<AsyncConsoleLogger>();
        logger->configure(logPath(), false, QtWarningMsg);
        logger->start();
        for (int i = 1; i <= 1000; ++i)
            logger->enqueue(numbered(i), QtWarningMsg, false);
        logger.reset(); // no stop() first
        const QList<QByteArray> lines = readLines(logPath());
        QCOMPARE(lines.size(), 1000);
        QCOMPARE(lines.last(), QByteArray("line 1000"));
    }

    // Logging as the program starts it: the banner opens "app.log" in the
    // data folder (the organisation folder's "tivra", whatever the translated
    // application name), debug and info are dropped, the rest is formatted
    // with the pattern, and lines from many threads arrive complete and in
    // each thread's order.
    void setupLoggingAndHandler()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Calvenor"));
        QCoreApplication::setApplicationName(QStringLiteral("客服助手"));
        const QString dataFolder = tivra::test::isolatedHome() + QStringLiteral("/.local/share/Calvenor/tivra");
        const QString path = dataFolder + QStringLiteral("/app.log");
        QVERIFY(!QFile::exists(dataFolder));
        setupLogging();
        AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
        QVERIFY(QFileInfo(dataFolder).isDir());
        qDebug() << "debug text";
        qInfo() << "info text";
        qWarning() << "Thing::method - 警告" << QStringLiteral("value");
        qCritical("Thing::other - critical %d", 7);

        const int threads = 8;
        const int perThread = 5000; // 40,000 lines: below the queue cap
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    qWarning("Worker::run - t%d %d", t, i);
            });
        }
        for (auto &w : workers)
            w.join();
        qInstallMessageHandler(nullptr);
        logger.stop(30000);
        QVERIFY(!logger.isRunning());

        const QList<QByteArray> lines = readLines(path);
        QCOMPARE(lines.size(), 3 + threads * perThread);
        QVERIFY(lines.at(0).endsWith("] [info] === Tivra v" + appVersion().toUtf8() + " started ==="));
        QCOMPARE(appVersion(), QStringLiteral("4.4.162"));
        const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] "));
        QVERIFY(stamp.match(QString::fromUtf8(lines.at(1))).hasMatch());
        QVERIFY(lines.at(1).endsWith("] [warning] Thing::method - 警告 \"value\""));
        QVERIFY(lines.at(2).endsWith("] [critical] Thing::other - critical 7"));

        std::vector<int> next(threads, 0);
        for (int n = 3; n < lines.size(); ++n) {
            const QByteArray &line = lines.at(n);
            const int at = line.indexOf("] [warning] Worker::run - t");
            QVERIFY2(at > 0, line.constData());
            const QList<QByteArray> parts = line.mid(at + 27).split(' ');
            QCOMPARE(parts.size(), 2);
            const int t = parts.at(0).toInt();
            QCOMPARE(parts.at(1).toInt(), next[t]);
            ++next[t];
        }
    }

    void fatalMessageIsFlushedBeforeAbort()
    {
        if (qEnvironmentVariableIsSet("TIVRA_LOGGER_FATAL_CHILD"))
            QSKIP("runs in the child only");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIVRA_LOGGER_FATAL_CHILD"), logPath());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fatalChild")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QList<QByteArray> lines = readLines(logPath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("] [warning] Child::run - before"));
        QVERIFY(lines.at(1).endsWith("] [fatal] Child::run - fatal end"));
    }

    // A process that ends through exit() with the logger still running (no
    // stop) drains the queue, joins the writer and exits cleanly.
    void normalExitWithRunningLogger()
    {
        if (qEnvironmentVariableIsSet("TIVRA_LOGGER_EXIT_CHILD"))
            QSKIP("runs in the parent only");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIVRA_LOGGER_EXIT_CHILD"), logPath());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("exitChild")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = readLines(logPath());
        QCOMPARE(lines.size(), 2000);
        QVERIFY(lines.last().endsWith("] [warning] Child::run - 1999"));
    }

    void exitChild()
    {
        const QString path = qEnvironmentVariable("TIVRA_LOGGER_EXIT_CHILD");
        if (path.isEmpty())
            QSKIP("started by normalExitWithRunningLogger");
        AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
        logger.configure(path, false, QtWarningMsg);
        logger.start();
        qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
        qInstallMessageHandler(logMessageHandler);
        for (int i = 0; i < 2000; ++i)
            qWarning("Child::run - %d", i);
        std::exit(0);
    }

    void fatalChild()
    {
        const QString path = qEnvironmentVariable("TIVRA_LOGGER_FATAL_CHILD");
        if (path.isEmpty())
            QSKIP("started by fatalMessageIsFlushedBeforeAbort");
        AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
        logger.configure(path, false, QtWarningMsg);
        logger.start();
        qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
        qInstallMessageHandler(logMessageHandler);
        qWarning("Child::run - before");
        qFatal("Child::run - fatal end");
    }
};

TIVRA_TEST_MAIN_CORE(LoggerTest)
#include "tst_logger.moc"
