#pragma once

#include <QMetaType>
#include <QString>

// What the program knows about the signed-in account's place in a team, as
// the account-context request reports it. A default record is a personal
// account without a team.
struct AccountContext {
    // "team_owner", "team_member", or anything else for a personal account.
    QString accountType = QStringLiteral("personal");
    // The team's policy for members: "team_only" (members see only team
    // content, read-only) or "both_visible".
    QString contentPolicy = QStringLiteral("both_visible");
    int teamId = 0;      // cloud id of the team; 0 without a team
    QString teamName;    // trimmed

    bool operator==(const AccountContext &other) const
    {
        return accountType == other.accountType && contentPolicy == other.contentPolicy && teamId == other.teamId
               && teamName == other.teamName;
    }
    bool operator!=(const AccountContext &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(AccountContext)
