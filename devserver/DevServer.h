#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace devserver {

class Accounts;

// One HTTP request as the routes see it (QHttpServerRequest cannot be copied).
struct Request {
    QByteArray method;              // "GET", "POST", ...
    QString path;                   // decoded path, without the query
    QUrlQuery query;
    QString rawQuery;               // the query exactly as it arrived (percent-encoded)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHash<QString, QString> params; // values of "{name}" segments of the route
    QHostAddress remoteAddress;

    QByteArray header(const QByteArray &name) const;  // case-insensitive, empty when absent
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;                          // body as an object, empty when not JSON
    bool isJsonObject() const;
    bool isJsonContent() const;                        // Content-Type names JSON
    QString bearerToken() const;                       // token of "Authorization: Bearer ..."
};

// A reply, built by a route and written by the server.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 userId = 0;   // the authenticated caller, for the request log (0: none)

    static Reply json(int status, const QJsonObject &object);
    // The cloud's envelope: {"code": code, "msg": msg, "data": data}; "data"
    // is always an object (an empty one when none is given).
    static Reply envelope(int status, int code, const QString &msg, const QJsonValue &data = QJsonValue());
    static Reply ok(const QJsonValue &data = QJsonValue(), const QString &msg = QStringLiteral("success"));
    // An error with a JSON body; code defaults to the status.
    static Reply error(int status, const QString &msg, int code = -1, const QJsonValue &data = QJsonValue());
    static Reply raw(int status, const QByteArray &body, const QByteArray &contentType);
};

using Handler = std::function<Reply(const Request &)>;

// One entry of the request log that tests read through /__test/log.
struct LogEntry {
    qint64 seq = 0;
    QString method;
    QString path;
    QString query;
    QString rawQuery;
    QJsonObject headers;   // the Authorization value is reduced to its scheme
    QString body;          // at most 4 KiB, secrets redacted, binary bodies summarised
    QString bodyFormat;    // JSON bodies: "compact", "indented" or "other"; "empty"; "n/a"
    qint64 bodyBytes = 0;
    QString bodyMd5;       // of the raw body, so tests can check bodies too large to log
    QJsonArray parts;      // multipart bodies: one object per part
    QJsonArray issues;     // what the header check found wrong with the request
    qint64 userId = 0;
    int status = 0;
    QString note;          // fault applied, or a message a module wants tests to see
    qint64 serverMs = -1;  // time spent answering: from the request to the reply handed to the socket
};

// A fault that tests ask for through /__test/faults (test mode only).
struct Fault {
    QString method;        // empty: any
    QString path;          // exact path, or a prefix when it ends in '*'
    QString action;        // see DevServer::faultActions()
    int delayMs = 0;       // for "delay" (the real reply follows), and before any other action
    int status = 500;      // for "status" and "device_kicked"
    int remaining = 1;     // how many matching requests it applies to; -1 for all
    QJsonValue body;       // "status": replaces the error body (text as is, object as JSON)
    QString contentType;   // with "body"
    bool matches(const Request &request) const;
};

class DevServer : public QAbstractHttpServer {
public:
    DevServer(const QString &dataDir, bool testMode);
    ~DevServer() override;

    bool openStorage(QString *error);
    QSqlDatabase &db() { return m_db; }
    const QString &dataDir() const { return m_dataDir; }
    bool testMode() const { return m_testMode; }
    Accounts &accounts() { return *m_accounts; }

    // Routes: the pattern is a path whose segments may be "{name}" placeholders.
    void addRoute(const QByteArray &method, const QString &pattern, Handler handler);
    // A route under "/__test/" that exists only in test mode; it is not logged.
    void addTestRoute(const QByteArray &method, const QString &path, Handler handler);

    // Adds a line to the request log (verification codes and other messages
    // that a real service would send elsewhere).
    void logNote(const QString &note);

    // Codes and captcha answers that a real service would mail, text or draw:
    // appended to "outbox.jsonl" in the data folder and readable through
    // /__test/outbox. Never written to the request log.
    void addToOutbox(const QJsonObject &message);

    static QStringList faultActions();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };

    Reply dispatch(Request &request);
    Reply testControl(const Request &request, bool *handled);
    Reply faultReply(const Fault &fault, Request &request, bool *answer, bool *closeConnection);
    std::optional<Fault> takeFault(const Request &request);
    QJsonArray checkHeaders(const Request &request) const;
    void record(const Request &request, const Reply &reply, int status, const QString &note);
    void writeReply(std::shared_ptr<QHttpServerResponder> responder, const Reply &reply);

    QString m_dataDir;
    bool m_testMode;
    QSqlDatabase m_db;
    std::unique_ptr<Accounts> m_accounts;
    std::vector<Route> m_routes;
    QHash<QString, Handler> m_testRoutes;   // "METHOD /path"
    QList<Fault> m_faults;
    QList<LogEntry> m_log;
    QJsonArray m_outbox;
    qint64 m_nextSeq = 1;
    std::vector<std::shared_ptr<QHttpServerResponder>> m_heldReplies;  // "drop": never answered
};

// Self-registration of the modules that serve the API.
using ModuleSetup = std::function<void(DevServer &)>;
struct ModuleRegistrar {
    ModuleRegistrar(const char *name, ModuleSetup setup);
};
void setupModules(DevServer &server);

} // namespace devserver

#define DEVSERVER_MODULE_CONCAT2(a, b) a##b
#define DEVSERVER_MODULE_CONCAT(a, b) DEVSERVER_MODULE_CONCAT2(a, b)
#define DEVSERVER_MODULE(name, setupFunction) \
    static ::devserver::ModuleRegistrar DEVSERVER_MODULE_CONCAT(s_registrar_, __LINE__)(name, setupFunction)
