#include "DevServer.h"

#include "Accounts.h"
#include "Multipart.h"

#include <QDateTime>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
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

// Keys whose values never reach the request log (secrets, and the chat
// screenshots sent for reading, which are the user's conversations).
bool isSecretKey(const QString &key)
{
    static const QStringList keys = {QStringLiteral("password"), QStringLiteral("confirm_password"),
                                     QStringLiteral("captcha"), QStringLiteral("email_code"),
                                     QStringLiteral("sms_code"), QStringLiteral("token"),
                                     QStringLiteral("screenshot")};
    return keys.contains(key.toLower());
}

QJsonValue redactJson(const QJsonValue &value, bool *changed)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretKey(it.key())) {
                const int length = it.value().isString() ? int(it.value().toString().size()) : 0;
                it.value() = QJsonObject{{QStringLiteral("redacted"), true}, {QStringLiteral("length"), length}};
                *changed = true;
            } else {
                it.value() = redactJson(it.value(), changed);
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = redactJson(array.at(i), changed);
        return array;
    }
    return value;
}

QString jsonBodyFormat(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("other");
    if (doc.toJson(QJsonDocument::Compact) == body)
        return QStringLiteral("compact");
    if (doc.toJson(QJsonDocument::Indented) == body)
        return QStringLiteral("indented");
    return QStringLiteral("other");
}

QString summariseBody(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return QString();
    if (contentType.startsWith("multipart/") || contentType.startsWith("image/")
        || contentType.startsWith("application/octet-stream"))
        return QStringLiteral("<%1 bytes of %2>").arg(body.size()).arg(QString::fromLatin1(contentType));
    QByteArray shown = body;
    if (contentType.contains("json")) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError) {
            bool changed = false;
            const QJsonValue redacted = redactJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()),
                                                   &changed);
            if (changed)
                shown = redacted.isObject() ? QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(redacted.toArray()).toJson(QJsonDocument::Compact);
        }
    } else if (contentType.startsWith("application/x-www-form-urlencoded")) {
        QUrlQuery form(QString::fromUtf8(body));
        QUrlQuery safe;
        for (const auto &item : form.queryItems(QUrl::FullyDecoded)) {
            safe.addQueryItem(item.first, isSecretKey(item.first)
                                              ? QStringLiteral("<redacted:%1>").arg(item.second.size())
                                              : item.second);
        }
        shown = safe.toString(QUrl::FullyEncoded).toUtf8();
    }
    const int limit = 4096;
    QString text = QString::fromUtf8(shown.left(limit));
    if (shown.size() > limit)
        text += QStringLiteral("...<%1 bytes>").arg(shown.size());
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

bool Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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

bool Request::isJsonContent() const
{
    return header("Content-Type").toLower().startsWith("application/json");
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
    object.insert(QStringLiteral("data"), data.isUndefined() || data.isNull() ? QJsonValue(QJsonObject()) : data);
    return json(status, object);
}

Reply Reply::ok(const QJsonValue &data, const QString &msg)
{
    return envelope(200, 200, msg, data);
}

Reply Reply::error(int status, const QString &msg, int code, const QJsonValue &data)
{
    return envelope(status, code == -1 ? status : code, msg, data);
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
    m_accounts.reset();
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
    m_accounts = std::make_unique<Accounts>(m_db, m_dataDir);
    return m_accounts->open(error);
}

void DevServer::addRoute(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.push_back(Route{method.toUpper(), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)});
}

void DevServer::addTestRoute(const QByteArray &method, const QString &path, Handler handler)
{
    m_testRoutes.insert(QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path, std::move(handler));
}

void DevServer::logNote(const QString &note)
{
    LogEntry entry;
    entry.seq = m_nextSeq++;
    entry.method = QStringLiteral("NOTE");
    entry.note = note;
    m_log.append(entry);
}

void DevServer::addToOutbox(const QJsonObject &message)
{
    QJsonObject entry = message;
    entry.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch());
    m_outbox.append(entry);
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("outbox.jsonl")));
    if (file.open(QIODevice::Append)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
}

QStringList DevServer::faultActions()
{
    return {QStringLiteral("delay"),  QStringLiteral("status"),  QStringLiteral("drop"),
            QStringLiteral("close"),  QStringLiteral("empty"),   QStringLiteral("nonjson"),
            QStringLiteral("device_kicked"), QStringLiteral("echo")};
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
        // Every JSON body the client sends is one object; PUT and DELETE bodies
        // are read like POST bodies.
        if (!request.body.isEmpty() && request.isJsonContent() && !request.isJsonObject())
            return Reply::error(400, QStringLiteral("请求体不是有效的JSON对象"));
        return route.handler(request);
    }
    if (pathKnown)
        return Reply::error(405, QStringLiteral("请求方法不被允许"));
    return Reply::error(404, QStringLiteral("接口不存在"));
}

Reply DevServer::testControl(const Request &request, bool *handled)
{
    *handled = true;
    if (request.path == QLatin1String("/__test/routes")) {
        // Every API route with its method, so tests can sweep them all.
        QJsonArray routes;
        for (const Route &route : m_routes)
            routes.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(route.method)},
                                      {QStringLiteral("path"), QLatin1Char('/') + route.segments.join(QLatin1Char('/'))}});
        return Reply::ok(routes);
    }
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
                                       {QStringLiteral("raw_query"), e.rawQuery},
                                       {QStringLiteral("headers"), e.headers},
                                       {QStringLiteral("body"), e.body},
                                       {QStringLiteral("body_format"), e.bodyFormat},
                                       {QStringLiteral("body_bytes"), e.bodyBytes},
                                       {QStringLiteral("body_md5"), e.bodyMd5},
                                       {QStringLiteral("parts"), e.parts},
                                       {QStringLiteral("issues"), e.issues},
                                       {QStringLiteral("user_id"), e.userId},
                                       {QStringLiteral("status"), e.status},
                                       {QStringLiteral("note"), e.note},
                                       {QStringLiteral("server_ms"), e.serverMs}});
        }
        return Reply::ok(entries);
    }
    if (request.path == QLatin1String("/__test/outbox")) {
        if (request.method == "DELETE") {
            m_outbox = QJsonArray();
            return Reply::ok();
        }
        return Reply::ok(m_outbox);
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
        fault.status = o.value(QStringLiteral("status")).toInt(fault.action == QLatin1String("device_kicked") ? 401 : 500);
        fault.remaining = o.value(QStringLiteral("count")).toInt(1);
        fault.body = o.value(QStringLiteral("body"));
        fault.contentType = o.value(QStringLiteral("content_type")).toString();
        if (fault.path.isEmpty() || !faultActions().contains(fault.action))
            return Reply::error(400, QStringLiteral("fault needs a path and a known action"));
        m_faults.append(fault);
        return Reply::ok();
    }
    const auto route = m_testRoutes.constFind(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
    if (route != m_testRoutes.constEnd())
        return route.value()(request);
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

Reply DevServer::faultReply(const Fault &fault, Request &request, bool *answer, bool *closeConnection)
{
    const QString &action = fault.action;
    if (action == QLatin1String("status")) {
        // The body of an injected error: the default envelope, or the body the
        // test gave (a text as it stands, an object or array as JSON).
        if (fault.body.isUndefined() || fault.body.isNull())
            return Reply::error(fault.status, QStringLiteral("injected failure"));
        const QByteArray type = fault.contentType.isEmpty() ? QByteArray("application/json; charset=utf-8")
                                                            : fault.contentType.toUtf8();
        if (fault.body.isString())
            return Reply::raw(fault.status, fault.body.toString().toUtf8(), type);
        const QByteArray body = fault.body.isObject()
                                    ? QJsonDocument(fault.body.toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(fault.body.toArray()).toJson(QJsonDocument::Compact);
        return Reply::raw(fault.status, body, type);
    }
    if (action == QLatin1String("empty"))
        return Reply::raw(200, QByteArray(), "application/json; charset=utf-8");
    if (action == QLatin1String("nonjson"))
        return Reply::raw(200, "<html>bad gateway</html>", "text/html");
    if (action == QLatin1String("device_kicked")) {
        // The session was taken over by another device: HTTP 401 unless the
        // test asks for another status (the flag also comes with HTTP 200).
        return Reply::envelope(fault.status, fault.status == 200 ? 200 : 401,
                               QStringLiteral("您的账号已在其他电脑登录，本机已退出登录"),
                               QJsonObject{{QStringLiteral("device_kicked"), true}});
    }
    if (action == QLatin1String("echo")) {
        // The request as received, so that a test can tell which request a
        // reply answers.
        QJsonObject query;
        for (const auto &item : request.query.queryItems(QUrl::FullyDecoded))
            query.insert(item.first, item.second);
        return Reply::ok(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                                     {QStringLiteral("path"), request.path},
                                     {QStringLiteral("query"), query},
                                     {QStringLiteral("body"), request.json()}},
                         QStringLiteral("echo"));
    }
    if (action == QLatin1String("drop")) {
        *answer = false;
        return Reply();
    }
    if (action == QLatin1String("close")) {
        *closeConnection = true;
        return Reply();
    }
    return dispatch(request);  // "delay": the real reply, later
}

QJsonArray DevServer::checkHeaders(const Request &request) const
{
    // What the client sends with every request to the API; a request that
    // lacks a header is still answered, the finding goes to the log.
    QJsonArray issues;
    if (!request.path.startsWith(QLatin1String("/api/")))
        return issues;
    const QByteArray contentType = request.header("Content-Type").toLower();
    const bool captcha = request.path == QLatin1String("/api/common/captcha");
    const bool multipart = contentType.startsWith("multipart/form-data");
    if (captcha) {
        if (!request.header("Accept").startsWith("image/"))
            issues.append(QStringLiteral("captcha request without Accept: image/*"));
        for (const char *forbidden : {"Authorization", "X-Device-Id", "X-App-Version", "X-Trace-Id"}) {
            if (request.hasHeader(forbidden))
                issues.append(QStringLiteral("captcha request carries %1").arg(QLatin1String(forbidden)));
        }
        return issues;
    }
    if (!request.hasHeader("X-App-Version"))
        issues.append(QStringLiteral("missing X-App-Version"));
    if (multipart) {
        if (!contentType.contains("boundary="))
            issues.append(QStringLiteral("multipart without boundary"));
        if (request.hasHeader("X-App-Ident") || request.hasHeader("X-Product"))
            issues.append(QStringLiteral("upload carries identification headers"));
    } else {
        if (request.header("User-Agent") != "Corvantis Desktop Client")
            issues.append(QStringLiteral("unexpected User-Agent"));
        if (!request.body.isEmpty() && contentType != "application/json; charset=utf-8"
            && contentType != "application/x-www-form-urlencoded")
            issues.append(QStringLiteral("unexpected Content-Type"));
    }
    if (request.hasHeader("Authorization")) {
        const QString token = request.bearerToken();
        if (token.isEmpty()) {
            issues.append(QStringLiteral("Authorization is not a bearer token"));
        } else if (!request.hasHeader("X-Device-Id")) {
            issues.append(QStringLiteral("bearer token without X-Device-Id"));
        } else {
            const AuthResult auth = m_accounts->authenticate(token);
            if (auth.ok() && QString::fromUtf8(request.header("X-Device-Id")) != auth.deviceId)
                issues.append(QStringLiteral("X-Device-Id differs from the session's device"));
        }
    } else if (request.hasHeader("X-Device-Id")) {
        issues.append(QStringLiteral("X-Device-Id without a bearer token"));
    }
    return issues;
}

void DevServer::record(const Request &request, const Reply &reply, int status, const QString &note)
{
    LogEntry entry;
    entry.seq = m_nextSeq++;
    entry.method = QString::fromLatin1(request.method);
    entry.path = request.path;
    entry.query = request.query.toString(QUrl::FullyDecoded);
    entry.rawQuery = request.rawQuery;
    for (const auto &h : request.headers) {
        QString value = QString::fromUtf8(h.second);
        if (h.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            value = value.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" <redacted>");
        entry.headers.insert(QString::fromLatin1(h.first).toLower(), value);
    }
    const QByteArray contentType = request.header("Content-Type").toLower();
    entry.body = summariseBody(request.body, contentType);
    entry.bodyBytes = request.body.size();
    entry.bodyMd5 = QString::fromLatin1(QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex());
    if (request.body.isEmpty())
        entry.bodyFormat = QStringLiteral("empty");
    else if (contentType.startsWith("application/json"))
        entry.bodyFormat = jsonBodyFormat(request.body);
    else
        entry.bodyFormat = QStringLiteral("n/a");
    if (contentType.startsWith("multipart/form-data")) {
        QString error;
        const QList<MultipartPart> parts = parseMultipart(request.header("Content-Type"), request.body, &error);
        for (const MultipartPart &part : parts) {
            entry.parts.append(QJsonObject{
                {QStringLiteral("name"), part.name},
                {QStringLiteral("filename"), part.fileName},
                {QStringLiteral("content_type"), part.contentType},
                {QStringLiteral("size"), part.data.size()},
                {QStringLiteral("md5"), QString::fromLatin1(QCryptographicHash::hash(part.data, QCryptographicHash::Md5).toHex())},
                // Short text fields (the batch's file names) are shown as they came.
                {QStringLiteral("text"), part.fileName.isNull() && part.data.size() <= 256 ? QString::fromUtf8(part.data)
                                                                                           : QString()}});
        }
        if (!error.isEmpty())
            entry.issues.append(QStringLiteral("multipart: %1").arg(error));
    }
    const QJsonArray headerIssues = checkHeaders(request);
    for (const QJsonValue &issue : headerIssues)
        entry.issues.append(issue);
    entry.userId = reply.userId;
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
    QElapsedTimer answering;
    answering.start();
    Request request;
    request.method = methodName(httpRequest.method());
    request.path = httpRequest.url().path();
    request.query = httpRequest.query();
    request.rawQuery = httpRequest.url().query(QUrl::FullyEncoded);
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    request.remoteAddress = httpRequest.remoteAddress();

    // Replies go out at once: with Nagle's algorithm a reply written in
    // parts can wait for the client's delayed acknowledgement (40 ms on
    // loopback), which the timings of the benchmarks would count.
    if (socket && socket->socketOption(QAbstractSocket::LowDelayOption).toInt() != 1)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
        reply = faultReply(*fault, request, &answer, &closeConnection);
    } else {
        reply = dispatch(request);
    }
    record(request, reply, answer && !closeConnection ? reply.status : 0, note);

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
    if (delay > 0) {
        QTimer::singleShot(delay, this, finish);
    } else {
        const qint64 seq = m_log.isEmpty() ? -1 : m_log.last().seq;
        finish();
        // What the benchmarks take as the server's share of a request.
        if (!m_log.isEmpty() && m_log.last().seq == seq)
            m_log.last().serverMs = answering.elapsed();
    }
    return true;
}

void DevServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    auto responder = makeResponder(request, socket);
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("code"), 404},
                                              {QStringLiteral("msg"), QStringLiteral("接口不存在")},
                                              {QStringLiteral("data"), QJsonObject()}}),
                    QHttpServerResponder::StatusCode::NotFound);
}

} // namespace devserver
