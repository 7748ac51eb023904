#pragma once

// Small helpers over the devserver's test routes for the session,
// registration and account-context tests.

#include "support/DevServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace tivra::test::session {

inline QByteArray toJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A devserver with fast password hashing.
inline bool startServer(DevServerProcess &server)
{
    return server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")});
}

inline bool createAccount(const DevServerProcess &server, const QString &username, const QString &password,
                          const QString &email = QString(), const QString &mobile = QString())
{
    const auto r = server.request("POST", QStringLiteral("/__test/accounts"),
                                  toJson(QJsonObject{{QStringLiteral("username"), username},
                                                     {QStringLiteral("password"), password},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("mobile"), mobile}}));
    return r.status == 200;
}

// A token as a login of `deviceId` would give it, valid for ttlSec seconds.
inline QString issueToken(const DevServerProcess &server, const QString &username, const QString &password,
                          const QString &deviceId, qint64 ttlSec = 0)
{
    QJsonObject body{{QStringLiteral("username"), username},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("device_id"), deviceId}};
    if (ttlSec != 0)
        body.insert(QStringLiteral("ttl_sec"), ttlSec);
    const auto r = server.request("POST", QStringLiteral("/__test/tokens"), toJson(body));
    return r.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
}

inline bool setRules(const DevServerProcess &server, const QJsonObject &rules)
{
    return server.request("PUT", QStringLiteral("/__test/account-rules"), toJson(rules)).status == 200;
}

inline bool postTest(const DevServerProcess &server, const QString &path, const QJsonObject &body)
{
    return server.request("POST", path, toJson(body)).status == 200;
}

// The latest verification code sent to `address`, read from the notes of the
// request log; empty when none was sent.
inline QString lastCode(const DevServerProcess &server, const QString &address)
{
    const QJsonArray log = server.requestLog();
    const QRegularExpression pattern(QStringLiteral("^verification code \\w+ %1 register: (\\d{6})$")
                                         .arg(QRegularExpression::escape(address)));
    QString code;
    for (const QJsonValue &entry : log) {
        const auto match = pattern.match(entry.toObject().value(QStringLiteral("note")).toString());
        if (match.hasMatch())
            code = match.captured(1);
    }
    return code;
}

// The answer of the latest captcha drawn under `key` (as the devserver keys
// them: "login:<Sid>" or "<purpose>@<address>").
inline QString lastCaptchaAnswer(const DevServerProcess &server, const QString &key)
{
    const QJsonArray outbox =
        server.request("GET", QStringLiteral("/__test/outbox")).json().value(QStringLiteral("data")).toArray();
    QString answer;
    for (const QJsonValue &entry : outbox) {
        const QJsonObject o = entry.toObject();
        if (o.value(QStringLiteral("channel")).toString() == QLatin1String("captcha")
            && o.value(QStringLiteral("key")).toString() == key)
            answer = o.value(QStringLiteral("code")).toString();
    }
    return answer;
}

inline QString newDeviceId()
{
    return QStringLiteral("test_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace tivra::test::session

#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "core/ServerConfig.h"

#include <QSettings>
#include <QSignalSpy>

namespace tivra::test::session {

// Points the program's API client and server settings at the devserver.
inline void useServer(const DevServerProcess &server)
{
    ServerConfig::instance()->setCustomUrl(server.baseUrl());
    ApiManager::instance()->setApiBaseUrl(server.baseUrl());
}

// Removes every key of the cloud/ group (the session's settings).
inline void clearCloudSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    settings.remove(QStringLiteral("cloud"));
    settings.sync();
}

// A new CloudService for one test: no token in the shared API client, and no
// faults or logged requests left on the devserver from the test before.
inline CloudService *freshService(DevServerProcess &server)
{
    ApiManager::instance()->setAuthToken(QString());
    server.clearFaults();
    server.clearRequestLog();
    return new CloudService();
}

// Logs in and waits until the session is ready.
inline bool loginAndWait(CloudService *service, const QString &user, const QString &password, bool remember)
{
    QSignalSpy ready(service, &CloudService::sessionReady);
    service->login(user, password, remember);
    return ready.wait(10000);
}

// The client requests the devserver logged for a method and path.
inline QJsonArray requestsTo(const DevServerProcess &server, const QByteArray &method, const QString &path)
{
    QJsonArray found;
    for (const QJsonValue &entry : server.requestLog()) {
        const QJsonObject o = entry.toObject();
        if (o.value(QStringLiteral("method")).toString() == QLatin1String(method)
            && o.value(QStringLiteral("path")).toString() == path)
            found.append(o);
    }
    return found;
}

} // namespace tivra::test::session
