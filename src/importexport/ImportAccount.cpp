#include "importexport/ImportAccount.h"

#include "cloud/CloudService.h"

namespace {
std::function<ImportAccount()> &source()
{
    static std::function<ImportAccount()> s;
    return s;
}
} // namespace

ImportAccount ImportAccount::current()
{
    if (source())
        return source()();
    ImportAccount account;
    CloudService *cloud = CloudService::instance();
    if (!cloud || !cloud->isLoggedIn())
        return account;
    const CloudService::UserInfo user = cloud->currentUser();
    const AccountContext context = cloud->accountContext();
    account.loggedIn = true;
    account.accountType = context.accountType;
    account.teamId = context.teamId;
    account.teamName = context.teamName.trimmed();
    account.username = user.username;
    account.userId = user.userId;
    return account;
}

void ImportAccount::setSourceForTesting(std::function<ImportAccount()> s)
{
    source() = std::move(s);
}
