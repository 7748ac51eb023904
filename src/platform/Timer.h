#pragma once

// A QTimer look-alike whose time comes from the platform's Clock, so code that
// waits can run on the fake's virtual clock in tests. The backend is taken
// from the platform current at construction.

#include <QObject>

#include <memory>

namespace tivra::platform {

class TimerBackend;

class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    ~Timer() override;

    void start(int intervalMs);
    void start();
    void stop();
    bool isActive() const;
    void setSingleShot(bool singleShot);
    bool isSingleShot() const;
    void setInterval(int intervalMs);
    int interval() const;

signals:
    void timeout();

private:
    std::unique_ptr<TimerBackend> m_backend;
    int m_interval = 0;
};

} // namespace tivra::platform
