// The window manager's reports of the foreground, kept by every backend
// that receives them.

#include "platform/Platform.h"

#include <QMutex>

namespace tivra::platform {

struct WinEvents::ForegroundLog
{
    mutable QMutex lock;
    QList<ForegroundReport> reports;  // oldest first
    quint64 last = 0;
};

WinEvents::WinEvents()
    : m_foregroundLog(std::make_unique<ForegroundLog>())
{
}

WinEvents::~WinEvents() = default;

QList<WinEvents::ForegroundReport> WinEvents::foregroundReports(quint64 after)
{
    QMutexLocker locker(&m_foregroundLog->lock);
    QList<ForegroundReport> out;
    for (const ForegroundReport &report : std::as_const(m_foregroundLog->reports)) {
        if (report.seq > after)
            out.append(report);
    }
    return out;
}

quint64 WinEvents::lastForegroundReport() const
{
    QMutexLocker locker(&m_foregroundLog->lock);
    return m_foregroundLog->last;
}

void WinEvents::recordForeground(WindowId window, quint32 tick, std::optional<quint32> from)
{
    QMutexLocker locker(&m_foregroundLog->lock);
    QList<ForegroundReport> &reports = m_foregroundLog->reports;
    reports.append({++m_foregroundLog->last, tick, window, from});
    if (reports.size() > kKeptForegroundReports)
        reports.removeFirst();
}

} // namespace tivra::platform
