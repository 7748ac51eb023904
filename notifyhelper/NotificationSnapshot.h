#pragma once

// One refresh of the chat clients' notifications: the newest notification of
// QQ, WeChat, DingTalk and WeCom among those the system holds. A notification
// belongs to the client whose program raised it; only a notification whose
// program cannot be told (no app name and no app id) is sorted by the words
// of its text.

#include "NotificationSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvath {

struct HelperOptions;

struct PlatformNotificationEntry
{
    bool hasNotification = false;
    std::uint32_t latestNotificationId = 0;
    std::int64_t latestCreationTimeMs = 0; // since 1601
    std::u16string appName;
    std::u16string appId;
    std::u16string title;
    std::u16string text;
};

struct DebugNotification
{
    std::u16string appName;
    std::u16string appId;
    std::u16string title;
    std::u16string text; // the first 120 code units of the whole text
    std::uint32_t id = 0;
    std::int64_t creationTimeMs = 0; // since 1601
};

struct NotificationSnapshot
{
    bool accessKnown = false;
    bool accessGranted = false;
    bool snapshotLoaded = false;
    std::int64_t refreshedAtMs = 0; // since 1970
    std::uint32_t helperPid = 0;
    std::u16string accessStatus;
    std::u16string lastError;
    PlatformNotificationEntry qq;
    PlatformNotificationEntry wechat;
    PlatformNotificationEntry dingtalk;
    PlatformNotificationEntry wecom;
    std::vector<DebugNotification> debugNotifications;
};

constexpr std::size_t kDebugTextUnits = 120;

bool containsIgnoreCase(const std::u16string &haystack, const std::u16string &needle);

// The chat client a program is, told from its app name and app id alone.
// Unknown: the notification names no program (both empty); None: a program
// that is no chat client (a browser, a mail client, QQ Mail).
enum class ProgramClient { Unknown, None, Qq, WeChat, DingTalk, WeCom };
ProgramClient programClient(const std::u16string &appName, const std::u16string &appId);

// The mail rule of the text rules (a QQ Mail notification is never QQ's).
bool isQqMailNotification(const std::u16string &appName, const std::u16string &appId,
                          const std::u16string &title, const std::u16string &text);
// Whether a notification is the client's: by programClient when the program
// can be told, else by the words of its title and text.
bool isQqNotification(const std::u16string &appName, const std::u16string &appId,
                      const std::u16string &title, const std::u16string &text);
bool isWeChatNotification(const std::u16string &appName, const std::u16string &appId,
                          const std::u16string &title, const std::u16string &text);
bool isDingTalkNotification(const std::u16string &appName, const std::u16string &appId,
                            const std::u16string &title, const std::u16string &text);
bool isWeComNotification(const std::u16string &appName, const std::u16string &appId,
                         const std::u16string &title, const std::u16string &text);

// The toast's text elements, empty ones skipped, joined by single spaces.
std::u16string joinToastText(const std::vector<std::u16string> &texts);
// The text up to its first space, or the whole text.
std::u16string deriveTitle(const std::u16string &text);
// A notification time: 100 ns ticks since 1601 to whole milliseconds,
// truncated toward zero.
std::int64_t ticksToMs(std::int64_t ticks);

// Offers one notification to a chat client's entry: taken when the entry has
// none yet, or it is newer, or as new with a larger id.
void updatePlatformEntry(PlatformNotificationEntry &entry, std::uint32_t id, std::int64_t creationTimeMs,
                         const std::u16string &appName, const std::u16string &appId,
                         const std::u16string &title, const std::u16string &text);

// One refresh; no failure escapes it (it ends up in lastError).
// nowMsSince1970 and pid are the caller's clock and process id.
NotificationSnapshot refreshNotificationSnapshot(const HelperOptions &options, NotificationSource &source,
                                                 std::int64_t nowMsSince1970, std::uint32_t pid);

} // namespace sorvath
