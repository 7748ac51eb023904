#pragma once

#include <QElapsedTimer>

// Long work on the GUI thread reports its progress through a callback that
// lets the event loop run. Calling it for every row would cost more than
// the row; a pacer says when the next report is due: every intervalMs, once
// the first `quietWork` units of work are done (a small file is over before
// anyone could see a report, and reports the same way every time).
// A step weighs the work it did (bytes read, cells, items): a quiet start of
// so many steps must not become seconds when each step is large.
class ProgressPacer
{
public:
    explicit ProgressPacer(qint64 quietWork = 256, int intervalMs = 40)
        : m_quiet(quietWork)
        , m_interval(intervalMs)
    {
        m_clock.start();
    }
    bool due(qint64 work = 1)
    {
        if (m_quiet > 0) {
            m_quiet -= work;
            return false;
        }
        if (m_clock.elapsed() < m_interval)
            return false;
        m_clock.restart();
        return true;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_quiet;
    int m_interval;
};
