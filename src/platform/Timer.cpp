#include "platform/Timer.h"

#include "platform/Platform.h"

namespace tivra::platform {

Timer::Timer(QObject *parent)
    : QObject(parent)
    , m_backend(current().clock().createTimer(this))
{
    m_backend->setCallback([this] { emit timeout(); });
}

Timer::~Timer() = default;

void Timer::start(int intervalMs)
{
    m_interval = intervalMs;
    m_backend->start(intervalMs);
}

void Timer::start()
{
    m_backend->start(m_interval);
}

void Timer::stop()
{
    m_backend->stop();
}

bool Timer::isActive() const
{
    return m_backend->isActive();
}

void Timer::setSingleShot(bool singleShot)
{
    m_backend->setSingleShot(singleShot);
}

bool Timer::isSingleShot() const
{
    return m_backend->isSingleShot();
}

void Timer::setInterval(int intervalMs)
{
    m_interval = intervalMs;
}

int Timer::interval() const
{
    return m_interval;
}

} // namespace tivra::platform
