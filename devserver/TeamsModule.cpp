// Teams and invites: the caller's team, its members and invite codes, team
// creation, member removal, leaving, the member content policy and joining by
// invite code. Roles are checked on every request.

#include "Accounts.h"
#include "DevServer.h"
#include "Teams.h"

namespace devserver {
namespace {

void setupTeams(DevServer &server)
{
    QString error;
    if (!teams::ensureSchema(server.db(), &error))
        qWarning("TeamsModule - team tables not created: %s", qPrintable(error));
}

} // namespace
} // namespace devserver

DEVSERVER_MODULE("teams", devserver::setupTeams);
