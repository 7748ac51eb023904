// Cloud reply bodies as the client reads them: the envelope, the redacted log
// preview, the account context, the three team reads, and the image service's
// meta and resolve-paths replies and download report, and the three share
// replies (create, read, import).
// Input: the reply body.

#include "cloud/CloudReplies.h"
#include "cloud/LogRedaction.h"
#include "cloud/sync/ImageDownloadService.h"
#include "support/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    const QByteArray body = fuzzsupport::bytes(data, size);

    // The envelope as the API client reads it: one JSON object, else empty.
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    (void)LogRedaction::bodyPreview(body);
    (void)LogRedaction::bodyPreview(body, 40);
    (void)LogRedaction::redactJson(envelope);

    QString message;
    for (int status : {200, 404})
        (void)CloudReplies::evaluateRawReply(status, envelope, QString(), QStringLiteral("fallback"), &message);
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    QString rejected;
    (void)CloudReplies::accountContext(dataValue.toObject(), &rejected);
    int teamId = 0;
    (void)CloudReplies::teamReadPayload(CloudReplies::TeamRead::Info, dataValue, &teamId);
    (void)CloudReplies::teamReadPayload(CloudReplies::TeamRead::Members, dataValue);
    (void)CloudReplies::teamReadPayload(CloudReplies::TeamRead::Invites, dataValue);

    for (auto which : {CloudReplies::ShareRead::Create, CloudReplies::ShareRead::Categories,
                       CloudReplies::ShareRead::Import})
        for (int status : {200, 500})
            (void)CloudReplies::shareReply(which, status, envelope, QStringLiteral("error"));

    (void)ImageDownloadService::parseImageMetaRelativeUrl(QStringLiteral("a.png"), body);
    (void)ImageDownloadService::parseDownloadReport(body);
    ImageDownloadService service;
    if (service.applyResolvePathsResponse(body)) {
        const QJsonObject paths = dataValue.toObject().value(QStringLiteral("paths")).toObject();
        for (auto it = paths.begin(); it != paths.end(); ++it)
            (void)service.buildStaticDownloadUrl(it.value().toString());
    }
    return 0;
}
