#include "ui/team/TeamFormat.h"

#include <QDateTime>
#include <QJsonObject>

namespace TeamFormat {

namespace {

QString dateFromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString maskedContact(const QJsonObject &member)
{
    const QString mobile = member.value(QStringLiteral("mobile")).toString().trimmed();
    if (!mobile.isEmpty()) {
        if (!mobile.contains(QLatin1Char('*')) && mobile.size() > 6)
            return mobile.left(3) + QStringLiteral("****") + mobile.right(4);
        return mobile;
    }
    const QString email = member.value(QStringLiteral("email")).toString().trimmed();
    const int at = email.indexOf(QLatin1Char('@'));
    if (email.isEmpty() || at <= 0)
        return email;
    const QString local = email.left(at);
    const QString rest = email.mid(at);
    if (local.contains(QLatin1Char('*')))
        return email;
    if (local.size() > 4)
        return local.left(1) + QStringLiteral("***") + local.right(4) + rest;
    return local.left(1) + QStringLiteral("***") + local.mid(1) + rest;
}

QString joinDate(const QJsonValue &value)
{
    if (value.isDouble()) {
        const qint64 seconds = qint64(value.toDouble());
        return seconds >= 1 ? dateFromSeconds(seconds) : QString();
    }
    const QString text = value.toVariant().toString().trimmed();
    if (text.isEmpty())
        return QString();
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber, 10);
    if (isNumber && seconds > 0 && text.size() < 13)
        return dateFromSeconds(seconds);
    if (text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-'))
        return text.left(10);
    return text;
}

QString chooseInviteCode(const QJsonArray &invites)
{
    for (const QJsonValue &entry : invites) {
        const QJsonObject invite = entry.toObject();
        if (invite.value(QStringLiteral("status")).toString() != QLatin1String("active"))
            continue;
        const int maxUses = invite.value(QStringLiteral("max_uses")).toInt(0);
        const int useCount = invite.value(QStringLiteral("use_count")).toInt(0);
        if (maxUses > 0 && maxUses <= useCount)
            continue;
        const QString code = invite.value(QStringLiteral("code")).toString();
        if (!code.isEmpty())
            return code.toUpper();
    }
    return QString();
}

int memberId(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return (d >= -2147483648.0 && d <= 2147483647.0) ? int(d) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const int id = value.toString().toInt(&ok, 10);
        return ok ? id : 0;
    }
    return 0;
}

bool lacksOwnedTeam(int teamId, const QString &accountType)
{
    return teamId < 1 || accountType != QLatin1String("team_owner");
}

bool teamScopeChanged(const ScopeBaseline &baseline, const AccountContext &now)
{
    if (baseline.teamId != now.teamId)
        return true;
    if (baseline.accountType != now.accountType)
        return true;
    if (baseline.contentPolicy == now.contentPolicy)
        return false;
    return now.accountType == QLatin1String("team_member");
}

} // namespace TeamFormat
