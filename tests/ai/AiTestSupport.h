#pragma once

#include "cloud/ApiManager.h"
#include "support/DevServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <thread>

// What the AI tests share: an account on the stand-in signed in through
// ApiManager, running a blocking AI call on a pool thread, and reading what
// the stand-in received.
namespace aitest {

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Creates the account and points ApiManager at the server with its token.
inline bool signIn(tivra::test::DevServerProcess &server, const QString &user)
{
    const QString password = QStringLiteral("pa55word!");
    const auto created = server.request("POST", QStringLiteral("/__test/accounts"),
                                        compact({{"username", user},
                                                 {"password", password},
                                                 {"email", user + QStringLiteral("@example.test")}}));
    if (created.status != 200)
        return false;
    const auto token = server.request(
        "POST", QStringLiteral("/__test/tokens"),
        compact({{"username", user}, {"password", password}, {"device_id", QStringLiteral("dev-") + user}}));
    const QString value = token.json().value("data").toObject().value("token").toString();
    ApiManager::instance()->setApiBaseUrl(server.baseUrl() + QLatin1Char('/'));
    ApiManager::instance()->setAuthToken(value);
    return !value.isEmpty();
}

// Starts the stand-in and signs a new account in.
inline bool startSignedIn(tivra::test::DevServerProcess &server, const QString &user)
{
    return server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}) && signIn(server, user);
}

// Forgets faults, logged requests and the AI stand-in's queues, fixtures and
// threshold.
inline void resetServer(tivra::test::DevServerProcess &server)
{
    server.clearFaults();
    server.clearRequestLog();
    server.request("DELETE", QStringLiteral("/__test/vision"));
}

// Loads the answers of a vision operation for a platform key ("*": any).
inline bool loadVisionAnswers(tivra::test::DevServerProcess &server, const QString &operation,
                              const QString &platform, const QJsonArray &answers)
{
    return server
               .request("POST", QStringLiteral("/__test/vision/answers"),
                        compact({{"operation", operation}, {"platform", platform}, {"answers", answers}}))
               .status
           == 200;
}

// The call on a worker thread, as the program makes it off the GUI thread;
// the test thread waits for its result and for the thread's end. A thread
// of its own, joined, rather than one of the global pool: a pool thread
// outlives the call and is torn down (its thread-local database connection
// and text iterators) only as the program exits, where the leak check may
// catch it half gone.
template <typename Fn>
auto onWorker(Fn fn)
{
    std::optional<decltype(fn())> result;
    std::thread worker([&] { result.emplace(fn()); });
    worker.join();
    return std::move(*result);
}

// The logged client requests of one path, oldest first.
inline QList<QJsonObject> requestsTo(const tivra::test::DevServerProcess &server, const QString &path)
{
    QList<QJsonObject> found;
    for (const QJsonValue &entry : server.requestLog())
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            found.append(entry.toObject());
    return found;
}

// The logged body of a request as JSON (bodies without a screenshot are
// logged whole).
inline QJsonObject loggedBody(const QJsonObject &entry)
{
    return QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// Screenshots the vision stand-in received: operation, platform, sha256,
// width, height.
inline QJsonArray receivedImages(const tivra::test::DevServerProcess &server)
{
    return server.request("GET", QStringLiteral("/__test/vision/images"))
        .json()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("images"))
        .toArray();
}

} // namespace aitest
