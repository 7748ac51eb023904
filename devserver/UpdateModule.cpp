#include "DevServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <memory>

// The update check: answers with the configured offer (null: no update),
// whatever version the client names. The offer comes from "update.json" in
// the data folder at start-up and from /__test/update afterwards; it is
// served as given, so tests can offer malformed or unsafe offers too.
namespace {

struct UpdateState
{
    QJsonValue versiondata;  // null: no update
};

void setupUpdate(devserver::DevServer &server)
{
    auto state = std::make_shared<UpdateState>();
    QFile file(QDir(server.dataDir()).filePath(QStringLiteral("update.json")));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject())
            state->versiondata = document.object().value(QStringLiteral("versiondata"));
    }

    server.addRoute("GET", QStringLiteral("/api/common/init"), [state](const devserver::Request &request) {
        const QString version = request.query.queryItemValue(QStringLiteral("version"));
        return devserver::Reply::envelope(
            200, 200, QStringLiteral("ok"),
            QJsonObject{{QStringLiteral("versiondata"), state->versiondata}, {QStringLiteral("current"), version}});
    });

    // {"versiondata": value} (a missing key clears the offer).
    server.addTestRoute("POST", QStringLiteral("/__test/update"), [state](const devserver::Request &request) {
        state->versiondata = request.json().value(QStringLiteral("versiondata"));
        if (state->versiondata.isUndefined())
            state->versiondata = QJsonValue();
        return devserver::Reply::ok(QJsonObject{{QStringLiteral("versiondata"), state->versiondata}});
    });
}

} // namespace

DEVSERVER_MODULE("update", setupUpdate);
