#include "platform/Unsupported.h"

#include "platform/Errors.h"

#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace tivra::platform {

Input::SendResult UnsupportedInput::injectBatch(const QVector<InputRecord> &)
{
    return {0, err::NotSupported};
}

Status UnsupportedHotkeys::registerHotKey(WindowId, int, quint32, quint32)
{
    return Status::failure(err::NotSupported);
}

Status UnsupportedInputHooks::setKeyboardHook(bool)
{
    return Status::failure(err::NotSupported);
}

Status UnsupportedInputHooks::setMouseHook(bool)
{
    return Status::failure(err::NotSupported);
}

WinEvents::ShellStart UnsupportedWinEvents::startShellHook(const QString &, std::function<void(int, WindowId)>)
{
    return {false, 0, err::NotSupported};
}

Clipboard::DropWrite UnsupportedClipboard::writeFileDrop(WindowId, const QString &)
{
    return {DropStage::Open, err::NotSupported};
}

Status UnsupportedClipboard::probeOpen()
{
    return Status::failure(err::NotSupported);
}

Clipboard::RawPng UnsupportedClipboard::readRegisteredPng(WindowId, bool)
{
    return {{}, false, err::NotSupported};
}

Capture::Result UnsupportedCapture::captureWindow(WindowId)
{
    Result r;
    r.error = err::NotSupported;
    return r;
}

std::unique_ptr<FileDrag::Data> UnsupportedFileDrag::createData(const QString &, DataKind *kind)
{
    if (kind)
        *kind = DataKind::Failed;
    return nullptr;
}

// ---------------------------------------------------------------- RealClock

namespace {
const auto g_clockStart = std::chrono::steady_clock::now();

class QTimerBackend : public TimerBackend
{
public:
    explicit QTimerBackend(QObject *owner)
        : m_timer(owner)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_callback)
                m_callback();
        });
    }
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }
    void start(int intervalMs) override { m_timer.start(intervalMs); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return m_timer.isSingleShot(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};
} // namespace

qint64 RealClock::monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_clockStart)
        .count();
}

qint64 RealClock::monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_clockStart)
        .count();
}

quint32 RealClock::tickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<quint32>(static_cast<quint64>(ms));
}

qint64 RealClock::wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void RealClock::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void RealClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    QTimer::singleShot(ms, context, std::move(fn));
}

std::unique_ptr<TimerBackend> RealClock::createTimer(QObject *owner)
{
    return std::make_unique<QTimerBackend>(owner);
}

} // namespace tivra::platform
