#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>

// The program's log writer. Callers (through logMessageHandler) only format a
// line and queue it under a short lock; one writer thread appends the lines
// to the log file in batches and, when asked to, echoes them to stderr.
//
// The queue holds at most 50,000 lines: beyond that the oldest line is dropped
// and counted, and the next batch is followed by the line
// "[asynclogger] dropped N messages". Before every write the file is rotated
// when it holds 5 MiB or more ("app.log" -> ".1" -> ".2").
class AsyncConsoleLogger : public QThread
{
public:
    static constexpr int kMaxQueuedLines = 50000;
    static constexpr int kMaxBatchLines = 256;
    static constexpr qint64 kRotateBytes = 5242880;

    // The process-wide logger.
    static AsyncConsoleLogger &instance();

    // A logger of its own; the program uses instance(), tests build their own.
    AsyncConsoleLogger();
    // Drains and joins a writer thread that is still running, so that a normal
    // process exit never destroys a running thread.
    ~AsyncConsoleLogger() override;

    void configure(const QString &path, bool consoleEcho, QtMsgType minFileLevel);
    void start();
    // Asks the writer to drain the queue and end; waits up to timeoutMs
    // (none for 0 or less). Lines queued after the writer ended are kept in
    // memory and never written.
    void stop(int timeoutMs);
    void enqueue(QByteArray &&line, QtMsgType type, bool force);
    // Queues "[<time>] [info] === Tivra v<version> started ===", forced past the level filter.
    void logStartBanner(const QString &version);
    // Queues "[<time>] [info] <text>", forced past the level filter: the few
    // lines of a run that are always kept (the start, the first page shown).
    void logMilestone(const QString &text);

    // Rank of a message type in the file filter: debug < info < warning < critical < fatal.
    static int severityRank(QtMsgType type);

protected:
    void run() override;

private:
    struct LogLine
    {
        QByteArray lineBytes;
        bool toConsole = false;
        bool toFile = false;

        LogLine() = default;
        LogLine(QByteArray &&bytes, bool console, bool file)
            : lineBytes(std::move(bytes)), toConsole(console), toFile(file)
        {
        }
        LogLine(LogLine &&) noexcept = default;
        LogLine &operator=(LogLine &&) noexcept = default;
        LogLine(const LogLine &) = delete;
        LogLine &operator=(const LogLine &) = delete;
    };

    void writeBatchToFile(const QString &path, const std::deque<LogLine> &batch);
    void writeDroppedNotice(const QString &path, qint64 count);
    static void rotateIfNeeded(const QString &path);
    static QByteArray droppedNotice(qint64 count);

    // Standard primitives: a thread sanitizer sees their ordering (Qt's wait
    // condition takes its mutex back inside Qt, out of its sight).
    std::mutex queueMutex;
    std::condition_variable wakeup;
    std::deque<LogLine> pendingLines;
    bool threadStarted = false;
    bool stopRequested = false;
    qint64 droppedCount = 0;
    qint64 droppedReported = 0;
    QString logFilePath;
    bool consoleEcho = false;
    QtMsgType minFileLevel = QtWarningMsg;
};

// Qt message handler of the program: drops debug and info messages, formats
// the others with the installed message pattern and queues them on the
// process-wide logger. A fatal message is flushed (500 ms at most) before the
// process aborts.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
