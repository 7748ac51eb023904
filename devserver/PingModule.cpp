#include "DevServer.h"

#include <QDateTime>

namespace {
void setupPing(devserver::DevServer &server)
{
    // Health check: a plain 200 with the envelope, no token needed.
    server.addRoute("GET", QStringLiteral("/ping"), [](const devserver::Request &) {
        return devserver::Reply::ok(QJsonObject{{QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch()}},
                                    QStringLiteral("pong"));
    });
}
} // namespace

DEVSERVER_MODULE("ping", setupPing);
