#include "ui/update/UpdateManager.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <utility>

// The reading of the cloud's update reply: the offer, the version patterns
// it is meant for and the download addresses that may be opened. Outside
// input throughout (fuzz/fuzz_update_replies.cpp).

namespace {

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<UpdateManager::UpdateInfo> UpdateManager::parseUpdateInfo(const QJsonObject &envelope)
{
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    if (!dataValue.isObject() || dataValue.toObject().isEmpty())
        return std::nullopt;
    const QJsonValue versionValue = dataValue.toObject().value(QStringLiteral("versiondata"));
    if (!versionValue.isObject())
        return std::nullopt;
    const QJsonObject data = versionValue.toObject();

    UpdateInfo info;
    const QJsonValue enforce = data.value(QStringLiteral("enforce"));
    info.enforce = enforce.isDouble() && enforce.toDouble() == 1.0;
    info.newVersion = QVersionNumber::fromString(textOf(data, "newversion"));
    info.downloadUrl = textOf(data, "downloadurl");
    const QJsonValue size = data.value(QStringLiteral("packagesize"));
    if (size.isDouble()) {
        const double bytes = size.toDouble();
        info.packageSize = bytes >= 0 && bytes < 9.0e18 ? qint64(bytes) : 0;
    } else if (size.isString()) {
        bool ok = false;
        info.packageSize = size.toString().trimmed().toLongLong(&ok);
        if (!ok || info.packageSize < 0)
            info.packageSize = 0;
    }
    info.upgradeText = textOf(data, "upgradetext");
    info.oldVersion = textOf(data, "oldversion");
    if (info.newVersion.segmentCount() < 1 || info.downloadUrl.isEmpty())
        return std::nullopt;
    return info;
}

bool UpdateManager::matchesVersionPattern(const QString &pattern, const QVersionNumber &version)
{
    const QStringList pieces = pattern.split(QLatin1Char('.'));
    if (pieces.isEmpty() || pieces.size() > 3)
        return false;
    for (int i = 0; i < pieces.size(); ++i) {
        if (!matchVersionSegment(pieces.at(i), version.segmentAt(i)))
            return false;
    }
    return true;
}

bool UpdateManager::matchVersionSegment(const QString &piece, int value)
{
    const QString text = piece.trimmed();
    if (text.isEmpty() || text == QLatin1String("*"))
        return true;
    const auto isNumber = [](const QString &part, int *out) {
        if (part.isEmpty())
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        *out = part.toInt(&ok);
        return ok;
    };
    if (text.contains(QLatin1Char('-'))) {
        const QStringList bounds = text.split(QLatin1Char('-'));
        int low = 0;
        int high = 0;
        if (bounds.size() != 2 || !isNumber(bounds.at(0).trimmed(), &low) || !isNumber(bounds.at(1).trimmed(), &high))
            return false;
        if (low > high)
            std::swap(low, high);
        return value >= low && value <= high;
    }
    int exact = 0;
    return isNumber(text, &exact) && exact == value;
}

bool UpdateManager::isDownloadUrlAllowed(const QUrl &url, const QUrl &apiBase)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // The loopback test server serves plain http; nothing else does.
    return scheme == QLatin1String("http") && isLoopbackHost(url.host()) && isLoopbackHost(apiBase.host());
}
