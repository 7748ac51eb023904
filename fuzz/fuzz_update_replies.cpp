// The update check's reply: the offer read from the reply envelope, the
// pattern of the versions it is meant for matched against the running
// version, and the download address checked before it may be opened.
// Input: running version NUL API base address NUL reply body.

#include "ui/update/UpdateManager.h"
#include "support/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVersionNumber>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Core);

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 3);
    const QVersionNumber running = QVersionNumber::fromString(QString::fromUtf8(f.at(0)));
    const QUrl apiBase(QString::fromUtf8(f.at(1)));
    const QJsonObject envelope = QJsonDocument::fromJson(f.at(2)).object();

    const std::optional<UpdateManager::UpdateInfo> info = UpdateManager::parseUpdateInfo(envelope);
    if (!info)
        return 0;
    (void)UpdateManager::isDownloadUrlAllowed(QUrl(info->downloadUrl, QUrl::TolerantMode), apiBase);
    (void)UpdateManager::matchesVersionPattern(info->oldVersion, running);
    (void)UpdateManager::matchesVersionPattern(info->oldVersion, info->newVersion);
    (void)info->newVersion.toString();
    return 0;
}
