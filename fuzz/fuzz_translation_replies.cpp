// The replies of the cloud translation service: the batch reply matched to
// the request's script ids and texts, and the provider list.
// Input: HTTP status NUL error text NUL request ids (comma separated) NUL
// request texts (one per line) NUL reply body.

#include "translation/TranslationService.h"
#include "support/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Core);
    static TranslationService *service = new TranslationService;

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 5);
    bool ok = false;
    int status = f.at(0).trimmed().toInt(&ok);
    if (!ok)
        status = 200;
    QList<int> ids;
    for (const QByteArray &id : f.at(2).split(','))
        ids << id.trimmed().toInt();
    const QStringList texts = QString::fromUtf8(f.at(3)).split(QLatin1Char('\n'));
    const QJsonObject envelope = QJsonDocument::fromJson(f.at(4)).object();

    service->onCloudBatchTranslationReceived(status, envelope, QString::fromUtf8(f.at(1)), ids, texts);
    (void)TranslationService::parseProviderList(status, envelope, &ok);
    return 0;
}
