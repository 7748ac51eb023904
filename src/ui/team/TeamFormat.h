#pragma once

#include "cloud/AccountContext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// How the team views read and show the cloud's team data: contacts masked,
// join dates, the invite code to hand out, member ids, and when a change of
// the account context changes the library's team scope.
namespace TeamFormat {

// The mobile number, else the e-mail address of a member, masked: a mobile
// number longer than 6 characters keeps its first 3 and last 4; an e-mail
// keeps the first character and the last 4 of its local part. A value that
// already holds an asterisk is shown as it came.
QString maskedContact(const QJsonObject &member);
// "yyyy-MM-dd" (local date) from seconds since 1970 as a number or a short
// digit text, or the date part of a "yyyy-MM-dd..." text; other texts as they
// are; empty for nothing usable.
QString joinDate(const QJsonValue &value);
// The code of the first active invite with uses left, upper case; empty when
// there is none.
QString chooseInviteCode(const QJsonArray &invites);
// A member's "id" as a number or a decimal text; 0 when it is neither.
int memberId(const QJsonValue &value);
// True when the account does not own a team: no team id, or not the owner.
bool lacksOwnedTeam(int teamId, const QString &accountType);

// The account context as a scope refresh found it when it started.
struct ScopeBaseline {
    int teamId = 0;
    QString accountType;
    QString contentPolicy;

    static ScopeBaseline of(const AccountContext &context)
    {
        return {context.teamId, context.accountType, context.contentPolicy};
    }
};
// Whether the library must be rebuilt after the account context changed from
// the baseline: another team or role; for a member also another content
// policy (an owner always sees the whole team library).
bool teamScopeChanged(const ScopeBaseline &baseline, const AccountContext &now);

} // namespace TeamFormat
