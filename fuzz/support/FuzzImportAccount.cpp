// The account the file readers see in the fuzz programs: signed in as a
// personal user whose store the target opened (no cloud service here).

#include "importexport/ImportAccount.h"
#include "support/FuzzSupport.h"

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
    account.loggedIn = true;
    account.accountType = QStringLiteral("personal");
    account.username = QStringLiteral("fuzz");
    account.userId = fuzzsupport::kImportUserId;
    return account;
}

void ImportAccount::setSourceForTesting(std::function<ImportAccount()> s)
{
    source() = std::move(s);
}
