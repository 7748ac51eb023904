#pragma once

#include <QElapsedTimer>

// Long work on the GUI thread reports its progress through a callback that
// lets the event loop run. Calling it for every row would cost more than
// the row; a pacer says when the next report is due: every intervalMs, once
// the first `quietSteps` steps are done (a small file is over before anyone
// could see a report, and reports the same way every time).
class ProgressPacer
{
public:
    explicit ProgressPacer(int quietSteps = 256, int intervalMs = 40)
        : m_quiet(quietSteps)
        , m_interval(intervalMs)
    {
        m_clock.start();
    }
    bool due()
    {
        if (m_quiet > 0) {
            --m_quiet;
            return false;
        }
        if (m_clock.elapsed() < m_interval)
            return false;
        m_clock.restart();
        return true;
    }

private:
    QElapsedTimer m_clock;
    int m_quiet;
    int m_interval;
};
