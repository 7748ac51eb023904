#include "DevServer.h"

#include <QDateTime>
#include <QDir>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonParseError>
#include <QPointer>
#include <QSqlError>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace devserver {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

std::vector<std::pair<QString, ModuleSetup>> &registry()
{
    static std::vector<std::pair<QString, ModuleSetup>> modules;
    return modules;
}

QString summariseBody(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return QString();
    if (contentType.startsWith("multipart/") || contentType.startsWith("image/")
        || contentType.startsWith("application/octet-stream"))
        return QStringLiteral("<%1 bytes of %2>").arg(body.size()).arg(QString::fromLatin1(contentType));
    const int limit = 4096;
    QString text = QString::fromUtf8(body.left(limit));
    if (body.size() > limit)
        text += QStringLiteral("...<%1 bytes>").arg(body.size());
    return text;
}

} // namespace

QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QJsonObject Request::json() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

bool Request::isJsonObject() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

QString Request::bearerToken() const
{
    const QByteArray value = header("Authorization").trimmed();
    if (!value.startsWith("Bearer "))
        return QString();
    return QString::fromLatin1(value.mid(7).trimmed());
}

Reply Reply::json(int status, const QJsonObject &object)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

Reply Reply::envelope(int status, int code, const QString &msg, const QJsonValue &data)
{
    QJsonObject object{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    object.insert(QStringLiteral("data"), data.isUndefined() ? QJsonValue() : data);
    return json(status, object);
}

Reply Reply::ok(const QJsonValue &data, const QString &msg)
{
    return envelope(200, 200, msg, data);
}

Reply Reply::error(int status, const QString &msg, int code)
{
    return envelope(status, code == -1 ? status : code, msg);
}

Reply Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

bool Fault::matches(const Request &request) const
{
    if (!method.isEmpty() && method.compare(QString::fromLatin1(request.method), Qt::CaseInsensitive) != 0)
        return false;
    if (path.endsWith(QLatin1Char('*')))
        return request.path.startsWith(path.left(path.size() - 1));
    return request.path == path;
}

ModuleRegistrar::ModuleRegistrar(const char *name, ModuleSetup setup)
{
    registry().emplace_back(QString::fromLatin1(name), std::move(setup));
}

void setupModules(DevServer &server)
{
    for (const auto &module : registry())
        module.second(server);
}

DevServer::DevServer(const QString &dataDir, bool testMode)
    : m_dataDir(dataDir)
    , m_testMode(testMode)
{
}

DevServer::~DevServer()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

bool DevServer::openStorage(QString *error)
{
    if (!QDir().mkpath(m_dataDir)) {
        if (error)
            *error = QStringLiteral("cannot create data folder %1").arg(m_dataDir);
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("devserver"));
    m_db.setDatabaseName(QDir(m_dataDir).filePath(QStringLiteral("devserver.db")));
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    return true;
}

void DevServer::addRoute(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.push_back(Route{method.toUpper(), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)});
}

void DevServer::logNote(const QString &note)
{
    LogEntry entry;
    entry.seq = m_nextSeq++;
    entry.method = QStringLiteral("NOTE");
    entry.note = note;
    m_log.append(entry);
}

Reply DevServer::dispatch(Request &request)
{
    const QStringList segments = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool match = true;
        for (int i = 0; i < segments.size() && match; ++i) {
            const QString &want = route.segments.at(i);
            if (want.startsWith(QLatin1Char('{')) && want.endsWith(QLatin1Char('}')))
                params.insert(want.mid(1, want.size() - 2), segments.at(i));
            else
                match = (want == segments.at(i));
        }
        if (!match)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.params = params;
        return route.handler(request);
    }
    if (pathKnown)
        return Reply::error(405, QStringLiteral("method not allowed"));
    return Reply::error(404, QStringLiteral("not found"));
}

Reply DevServer::testControl(const Request &request, bool *handled)
{
    *handled = true;
    if (request.path == QLatin1String("/__test/log")) {
        if (request.method == "DELETE") {
            m_log.clear();
            return Reply::ok();
        }
        const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong();
        QJsonArray entries;
        for (const LogEntry &e : m_log) {
            if (e.seq <= since)
                continue;
            entries.append(QJsonObject{{QStringLiteral("seq"), e.seq},
                                       {QStringLiteral("method"), e.method},
                                       {QStringLiteral("path"), e.path},
                                       {QStringLiteral("query"), e.query},
                                       {QStringLiteral("headers"), e.headers},
                                       {QStringLiteral("body"), e.body},
                                       {QStringLiteral("status"), e.status},
                                       {QStringLiteral("note"), e.note}});
        }
        return Reply::ok(entries);
    }
    if (request.path == QLatin1String("/__test/faults")) {
        if (request.method == "DELETE") {
            m_faults.clear();
            return Reply::ok();
        }
        if (request.method != "POST")
            return Reply::error(405, QStringLiteral("method not allowed"));
        const QJsonObject o = request.json();
        Fault fault;
        fault.method = o.value(QStringLiteral("method")).toString();
        fault.path = o.value(QStringLiteral("path")).toString();
        fault.action = o.value(QStringLiteral("action")).toString();
        fault.delayMs = o.value(QStringLiteral("delay_ms")).toInt(0);
        fault.status = o.value(QStringLiteral("status")).toInt(500);
        fault.remaining = o.value(QStringLiteral("count")).toInt(1);
        static const QStringList actions = {QStringLiteral("delay"), QStringLiteral("status"),
                                            QStringLiteral("drop"), QStringLiteral("close"),
                                            QStringLiteral("empty"), QStringLiteral("nonjson"),
                                            QStringLiteral("device_kicked")};
        if (fault.path.isEmpty() || !actions.contains(fault.action))
            return Reply::error(400, QStringLiteral("fault needs a path and a known action"));
        m_faults.append(fault);
        return Reply::ok();
    }
    *handled = false;
    return Reply();
}

std::optional<Fault> DevServer::takeFault(const Request &request)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (!fault.matches(request))
            continue;
        Fault taken = fault;
        if (fault.remaining > 0 && --fault.remaining == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

void DevServer::record(const Request &request, int status, const QString &note)
{
    LogEntry entry;
    entry.seq = m_nextSeq++;
    entry.method = QString::fromLatin1(request.method);
    entry.path = request.path;
    entry.query = request.query.toString(QUrl::FullyDecoded);
    for (const auto &h : request.headers) {
        QString value = QString::fromUtf8(h.second);
        if (h.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            value = value.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" <redacted>");
        entry.headers.insert(QString::fromLatin1(h.first).toLower(), value);
    }
    entry.body = summariseBody(request.body, request.header("Content-Type"));
    entry.status = status;
    entry.note = note;
    m_log.append(entry);
    // Bounded: a long benchmark must not grow the log without end.
    if (m_log.size() > 20000)
        m_log.erase(m_log.begin(), m_log.begin() + 5000);
}

void DevServer::writeReply(std::shared_ptr<QHttpServerResponder> responder, const Reply &reply)
{
    responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder->writeHeader("Content-Type", reply.contentType);
    responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (const auto &h : reply.headers)
        responder->writeHeader(h.first, h.second);
    responder->writeBody(reply.body);
}

bool DevServer::handleRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    Request request;
    request.method = methodName(httpRequest.method());
    request.path = httpRequest.url().path();
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();

    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(httpRequest, socket));

    if (m_testMode && request.path.startsWith(QLatin1String("/__test/"))) {
        bool handled = false;
        const Reply reply = testControl(request, &handled);
        if (handled) {
            writeReply(responder, reply);
            return true;
        }
    }

    const std::optional<Fault> fault = m_testMode ? takeFault(request) : std::nullopt;
    QString note;
    Reply reply;
    bool answer = true;
    bool closeConnection = false;
    if (fault) {
        note = QStringLiteral("fault:%1").arg(fault->action);
        if (fault->action == QLatin1String("status")) {
            reply = Reply::error(fault->status, QStringLiteral("injected failure"));
        } else if (fault->action == QLatin1String("empty")) {
            reply = Reply::raw(200, QByteArray(), "application/json");
        } else if (fault->action == QLatin1String("nonjson")) {
            reply = Reply::raw(200, "<html>bad gateway</html>", "text/html");
        } else if (fault->action == QLatin1String("device_kicked")) {
            reply = Reply::json(401, QJsonObject{{QStringLiteral("code"), 401},
                                                 {QStringLiteral("msg"), QStringLiteral("device_kicked")},
                                                 {QStringLiteral("error"), QStringLiteral("device_kicked")},
                                                 {QStringLiteral("data"), QJsonValue()}});
        } else if (fault->action == QLatin1String("drop")) {
            answer = false;
        } else if (fault->action == QLatin1String("close")) {
            closeConnection = true;
        } else {
            reply = dispatch(request);  // "delay": the real reply, later
        }
    } else {
        reply = dispatch(request);
    }
    record(request, answer && !closeConnection ? reply.status : 0, note);

    const int delay = fault ? fault->delayMs : 0;
    QPointer<QTcpSocket> guardedSocket(socket);
    auto finish = [this, responder, reply, answer, closeConnection, guardedSocket]() {
        if (closeConnection) {
            if (guardedSocket)
                guardedSocket->abort();
            return;
        }
        if (!answer) {
            m_heldReplies.push_back(responder);
            return;
        }
        if (guardedSocket)
            writeReply(responder, reply);
    };
    if (delay > 0)
        QTimer::singleShot(delay, this, finish);
    else
        finish();
    return true;
}

void DevServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    auto responder = makeResponder(request, socket);
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("code"), 404}, {QStringLiteral("msg"), QStringLiteral("not found")}}),
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace devserver
