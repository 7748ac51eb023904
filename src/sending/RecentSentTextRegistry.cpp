#include "sending/RecentSentTextRegistry.h"

#include "platform/Platform.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>

namespace {

QMap<QString, QDateTime> &entries()
{
    static QMap<QString, QDateTime> map;
    return map;
}

const QRegularExpression &whiteSpaceRun()
{
    // ASCII white space only: a full-width space inside a text stays.
    static const QRegularExpression pattern(QStringLiteral("[ \\t\\n\\v\\f\\r]+"));
    return pattern;
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(tivra::platform::current().clock().wallMs(), Qt::UTC);
}

} // namespace

QString RecentSentTextRegistry::normalize(const QString &text)
{
    QString result = text.trimmed();
    result.replace(whiteSpaceRun(), QStringLiteral(" "));
    return result;
}

void RecentSentTextRegistry::purgeExpired()
{
    const QDateTime now = nowUtc();
    auto &map = entries();
    for (auto it = map.begin(); it != map.end();) {
        if (it.value().secsTo(now) > kLifetimeSeconds)
            it = map.erase(it);
        else
            ++it;
    }
}

void RecentSentTextRegistry::record(const QString &text)
{
    const QString key = normalize(text);
    if (key.size() < 2)
        return;
    purgeExpired();
    entries().insert(key, nowUtc());
}

bool RecentSentTextRegistry::contains(const QString &text)
{
    const QString query = normalize(text);
    if (query.size() < 2)
        return false;
    purgeExpired();
    const auto &map = entries();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == query || query.contains(it.key()) || it.key().contains(query))
            return true;
    }
    return false;
}
