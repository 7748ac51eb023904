#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace tivra::test {

// Starts tivra-devserver on a free loopback port with its own data folder and
// stops it again. Talks to its test endpoints (request log, faults).
class DevServerProcess {
public:
    DevServerProcess() = default;
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    // Starts the server (test mode on) and waits until it listens. Extra
    // arguments are passed through.
    bool start(const QStringList &extraArgs = {});
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString baseUrl() const;             // "http://127.0.0.1:PORT"
    QUrl url(const QString &path) const; // baseUrl() + path
    QString dataDir() const;

    // Synchronous HTTP for tests; status 0 when there was no answer.
    struct Response {
        int status = 0;
        QByteArray body;
        QJsonObject json() const;
    };
    Response request(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                     const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000) const;

    QJsonArray requestLog(qint64 since = 0) const;  // entries of /__test/log
    void clearRequestLog() const;
    // Adds a fault: action "delay", "status", "drop", "close", "empty", "nonjson" or "device_kicked".
    bool injectFault(const QString &path, const QString &action, const QJsonObject &options = {}) const;
    void clearFaults() const;

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    quint16 m_port = 0;
};

} // namespace tivra::test
