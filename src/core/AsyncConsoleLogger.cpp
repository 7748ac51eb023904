#include "core/AsyncConsoleLogger.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {
AsyncConsoleLogger *processLogger = nullptr;
}

AsyncConsoleLogger &AsyncConsoleLogger::instance()
{
    static AsyncConsoleLogger logger;
    static const bool registered = (processLogger = &logger, true);
    Q_UNUSED(registered);
    return logger;
}

AsyncConsoleLogger::AsyncConsoleLogger() = default;

AsyncConsoleLogger::~AsyncConsoleLogger()
{
    // When the process exits normally the static logger goes before other
    // statics whose destructors may still log: hand those messages back to
    // Qt's default handler instead of a destroyed logger.
    if (this == processLogger) {
        const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        if (previous != logMessageHandler)
            qInstallMessageHandler(previous);
        processLogger = nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        stopRequested = true;
        wakeup.notify_all();
    }
    if (isRunning())
        wait();
    // The thread's last accesses are ordered before what is destroyed here.
    const std::lock_guard<std::mutex> ended(queueMutex);
}

int AsyncConsoleLogger::severityRank(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 4;
    }
    return 0;
}

void AsyncConsoleLogger::configure(const QString &path, bool echo, QtMsgType minLevel)
{
    std::unique_lock<std::mutex> lock(queueMutex);
    logFilePath = path;
    consoleEcho = echo;
    minFileLevel = minLevel;
}

void AsyncConsoleLogger::start()
{
    std::unique_lock<std::mutex> lock(queueMutex);
    if (threadStarted)
        return;
    threadStarted = true;
    QThread::start(QThread::InheritPriority);
}

void AsyncConsoleLogger::stop(int timeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (!threadStarted)
            return;
        stopRequested = true;
        wakeup.notify_all();
    }
    if (timeoutMs > 0)
        wait(QDeadlineTimer(timeoutMs, Qt::CoarseTimer));
    std::unique_lock<std::mutex> lock(queueMutex);
    threadStarted = false;
}

void AsyncConsoleLogger::enqueue(QByteArray &&line, QtMsgType type, bool force)
{
    std::unique_lock<std::mutex> lock(queueMutex);
    const bool toConsole = consoleEcho;
    bool toFile = true;
    if (!force) {
        const int level = static_cast<int>(minFileLevel);
        if (level >= 1 && level <= 4)
            toFile = severityRank(minFileLevel) <= severityRank(type);
    }
    if (!toConsole && !toFile)
        return;
    if (pendingLines.size() >= static_cast<size_t>(kMaxQueuedLines)) {
        pendingLines.pop_front();
        ++droppedCount;
    }
    pendingLines.emplace_back(std::move(line), toConsole, toFile);
    wakeup.notify_one();
}

void AsyncConsoleLogger::logStartBanner(const QString &version)
{
    logMilestone(QStringLiteral("=== Tivra v") + version + QStringLiteral(" started ==="));
}

void AsyncConsoleLogger::logMilestone(const QString &text)
{
    const QString line = QLatin1Char('[')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
        + QStringLiteral("] [info] ") + text + QLatin1Char('\n');
    enqueue(line.toUtf8(), QtInfoMsg, true);
}

QByteArray AsyncConsoleLogger::droppedNotice(qint64 count)
{
    return QByteArrayLiteral("[asynclogger] dropped ") + QByteArray::number(count) + QByteArrayLiteral(" messages\n");
}

void AsyncConsoleLogger::run()
{
    std::deque<LogLine> batch;
    for (;;) {
        batch.clear();
        qint64 toReport = 0;
        bool lastPass = false;
        bool echo = false;
        QString path;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            while (pendingLines.empty() && !stopRequested)
                wakeup.wait(lock);
            for (int i = 0; i < kMaxBatchLines && !pendingLines.empty(); ++i) {
                batch.push_back(std::move(pendingLines.front()));
                pendingLines.pop_front();
            }
            if (droppedCount != droppedReported) {
                toReport = droppedCount - droppedReported;
                droppedReported = droppedCount;
            }
            lastPass = pendingLines.empty() && stopRequested;
            echo = consoleEcho;
            path = logFilePath;
        }

        if (echo) {
            for (const LogLine &line : batch) {
                if (line.toConsole)
                    std::fwrite(line.lineBytes.constData(), 1, static_cast<size_t>(line.lineBytes.size()), stderr);
            }
            if (toReport >= 1) {
                const QByteArray notice = droppedNotice(toReport);
                std::fwrite(notice.constData(), 1, static_cast<size_t>(notice.size()), stderr);
            }
            std::fflush(stderr);
        }
        writeBatchToFile(path, batch);
        writeDroppedNotice(path, toReport);

        if (lastPass)
            return;
    }
}

void AsyncConsoleLogger::rotateIfNeeded(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.size() < kRotateBytes)
        return;
    const QString older = path + QStringLiteral(".1");
    const QString oldest = path + QStringLiteral(".2");
    if (QFile::exists(older)) {
        QFile::remove(oldest);
        QFile::rename(older, oldest);
    }
    if (QFile::exists(path))
        QFile::rename(path, older);
}

void AsyncConsoleLogger::writeBatchToFile(const QString &path, const std::deque<LogLine> &batch)
{
    if (path.isEmpty())
        return;
    rotateIfNeeded(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    for (const LogLine &line : batch) {
        if (line.toFile)
            file.write(line.lineBytes);
    }
    file.flush();
    file.close();
}

void AsyncConsoleLogger::writeDroppedNotice(const QString &path, qint64 count)
{
    if (path.isEmpty() || count < 1)
        return;
    rotateIfNeeded(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write(droppedNotice(count));
    file.flush();
    file.close();
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (static_cast<int>(type) > 4)
        return;
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    line.append('\n');
    AsyncConsoleLogger &logger = AsyncConsoleLogger::instance();
    logger.enqueue(std::move(line), type, false);
    if (type == QtFatalMsg) {
        logger.stop(500);
        std::abort();
    }
}
