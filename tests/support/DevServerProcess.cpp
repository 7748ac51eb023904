#include "support/TestPaths.h"
#include "DevServerProcess.h"
#include "support/EndWithTest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <csignal>

namespace tivra::test {

DevServerProcess::~DevServerProcess()
{
    stop();
}

bool DevServerProcess::start(const QStringList &extraArgs)
{
    stop();
    m_dataDir = std::make_unique<QTemporaryDir>();
    m_process = std::make_unique<QProcess>();
    endWithTest(*m_process);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_dataDir->path(),
                     QStringLiteral("--test-mode")};
    args += extraArgs;
    m_process->start(::tivra::test::devServerPath(), args);
    if (!m_process->waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < 15000) {
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(200)) {
            if (m_process->state() != QProcess::Running)
                return false;
            continue;
        }
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("listening on ")) {
                m_port = static_cast<quint16>(line.mid(13).toUInt());
                return m_port != 0;
            }
        }
    }
    return false;
}

void DevServerProcess::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_port = 0;
}

bool DevServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString DevServerProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl DevServerProcess::url(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

QString DevServerProcess::dataDir() const
{
    return m_dataDir ? m_dataDir->path() : QString();
}

QJsonObject DevServerProcess::Response::json() const
{
    return QJsonDocument::fromJson(body).object();
}

DevServerProcess::Response DevServerProcess::request(const QByteArray &method, const QString &path,
                                                     const QByteArray &body,
                                                     const QList<QPair<QByteArray, QByteArray>> &headers,
                                                     int timeoutMs) const
{
    QNetworkAccessManager manager;
    QNetworkRequest req(url(path));
    bool hasContentType = false;
    for (const auto &h : headers) {
        req.setRawHeader(h.first, h.second);
        hasContentType = hasContentType || h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!body.isEmpty() && !hasContentType)
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    Response response;
    if (reply->isFinished()) {
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return response;
}

QJsonArray DevServerProcess::requestLog(qint64 since) const
{
    const Response r = request("GET", QStringLiteral("/__test/log?since=%1").arg(since));
    return r.json().value(QStringLiteral("data")).toArray();
}

void DevServerProcess::clearRequestLog() const
{
    request("DELETE", QStringLiteral("/__test/log"));
}

bool DevServerProcess::injectFault(const QString &path, const QString &action, const QJsonObject &options) const
{
    QJsonObject fault = options;
    fault.insert(QStringLiteral("path"), path);
    fault.insert(QStringLiteral("action"), action);
    const Response r = request("POST", QStringLiteral("/__test/faults"),
                               QJsonDocument(fault).toJson(QJsonDocument::Compact));
    return r.status == 200;
}

void DevServerProcess::clearFaults() const
{
    request("DELETE", QStringLiteral("/__test/faults"));
}

} // namespace tivra::test
