#pragma once

#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

namespace tivra::test {

// A clipboard manager in a process of its own on $DISPLAY (the program
// tests/deskprobe/clipmanager.cpp): one that looks at the clipboard every
// pollMs milliseconds (Poll), or one that takes each new content over with a
// copy (Keep). It stops when this object dies.
class ClipboardManagerProcess
{
public:
    enum class Kind { Poll, Keep };

    ClipboardManagerProcess(Kind kind, int pollMs = 20)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args = kind == Kind::Poll ? QStringList{QStringLiteral("--poll"), QString::number(pollMs)}
                                                    : QStringList{QStringLiteral("--keep")};
        m_process->start(binaryDir() + QStringLiteral("/tests/deskprobe/tivra-clipmanager"), args);
        m_ready = m_process->waitForStarted(10000) && waitForLine("ready", 10000);
    }
    ~ClipboardManagerProcess()
    {
        if (m_process->state() == QProcess::NotRunning)
            return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    ClipboardManagerProcess(const ClipboardManagerProcess &) = delete;
    ClipboardManagerProcess &operator=(const ClipboardManagerProcess &) = delete;

    bool ok() const { return m_ready; }
    qint64 pid() const { return m_process->processId(); }
    // Its lines so far ("read": it read another client's content whole;
    // "owner": it took the clipboard over with its copy).
    int count(const QString &line)
    {
        collect();
        return int(m_lines.count(line));
    }

private:
    void collect()
    {
        while (m_process->canReadLine())
            m_lines << QString::fromUtf8(m_process->readLine()).trimmed();
    }
    bool waitForLine(const char *line, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            if (m_lines.contains(QLatin1String(line)))
                return true;
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return false;
            m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    bool m_ready = false;
};

} // namespace tivra::test
