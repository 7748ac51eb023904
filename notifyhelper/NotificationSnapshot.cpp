#include "NotificationSnapshot.h"

#include "HelperOptions.h"
#include "TextCodec.h"

#include <exception>
#include <initializer_list>
#include <thread>

namespace sorvath {

namespace {

using Needles = std::initializer_list<const char16_t *>;

// A rule holds when any field contains any of its needles.
struct Rule
{
    Needles appName;
    Needles appId;
    Needles title;
    Needles text;
};

struct Fields
{
    const std::u16string &appName;
    const std::u16string &appId;
    const std::u16string &title;
    const std::u16string &text;
};

bool containsAny(const std::u16string &field, Needles needles)
{
    for (const char16_t *needle : needles) {
        if (containsIgnoreCase(field, needle))
            return true;
    }
    return false;
}

bool holds(const Rule &rule, const Fields &f)
{
    return containsAny(f.appName, rule.appName) || containsAny(f.appId, rule.appId)
        || containsAny(f.title, rule.title) || containsAny(f.text, rule.text);
}

const Rule kQqMail = {{u"QQ邮箱", u"foxmail"}, {u"qqmail", u"foxmail"}, {u"新邮件"}, {u"新邮件"}};
const Rule kQq = {{u"qq", u"腾讯", u"tencent"}, {u"qq.exe", u"qqnt", u"tencent.qq", u"txqq"}, {u"腾讯QQ", u"QQ"}, {}};
// The WeCom app's own names: such a notification is never WeChat's.
const Rule kWeComApp = {{u"企业微信", u"wecom", u"wxwork"}, {u"wxwork", u"wecom"}, {}, {}};
const Rule kWeChat = {{u"微信", u"wechat", u"weixin"},
                      {u"wechat.exe", u"weixin.exe", u"wechatapp.exe"},
                      {u"微信", u"WeChat"},
                      {u"微信"}};
const Rule kDingTalk = {{u"钉钉", u"dingtalk"}, {u"dingtalk", u"钉钉"}, {u"钉钉", u"DingTalk"}, {u"钉钉"}};
const Rule kWeCom = {{u"企业微信", u"wecom", u"wxwork"},
                     {u"wxwork", u"wecom"},
                     {u"企业微信", u"WeCom", u"WXWork"},
                     {u"企业微信"}};

char16_t lowerAscii(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

} // namespace

bool containsIgnoreCase(const std::u16string &haystack, const std::u16string &needle)
{
    if (needle.size() > haystack.size())
        return false;
    const std::size_t last = haystack.size() - needle.size();
    for (std::size_t start = 0; start <= last; ++start) {
        std::size_t k = 0;
        while (k < needle.size() && lowerAscii(haystack[start + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

bool isQqMailNotification(const std::u16string &appName, const std::u16string &appId,
                          const std::u16string &title, const std::u16string &text)
{
    const Fields f{appName, appId, title, text};
    if (holds(kQqMail, f))
        return true;
    return containsIgnoreCase(appName, u"邮箱")
        && (containsIgnoreCase(appName, u"QQ") || containsIgnoreCase(appName, u"腾讯"));
}

bool isQqNotification(const std::u16string &appName, const std::u16string &appId,
                      const std::u16string &title, const std::u16string &text)
{
    if (isQqMailNotification(appName, appId, title, text))
        return false;
    if (holds(kQq, Fields{appName, appId, title, text}))
        return true;
    return containsIgnoreCase(text, u"腾讯QQ") && containsIgnoreCase(title, u"消息");
}

bool isWeChatNotification(const std::u16string &appName, const std::u16string &appId,
                          const std::u16string &title, const std::u16string &text)
{
    const Fields f{appName, appId, title, text};
    return !holds(kWeComApp, f) && holds(kWeChat, f);
}

bool isDingTalkNotification(const std::u16string &appName, const std::u16string &appId,
                            const std::u16string &title, const std::u16string &text)
{
    return holds(kDingTalk, Fields{appName, appId, title, text});
}

bool isWeComNotification(const std::u16string &appName, const std::u16string &appId,
                         const std::u16string &title, const std::u16string &text)
{
    return holds(kWeCom, Fields{appName, appId, title, text});
}

std::u16string joinToastText(const std::vector<std::u16string> &texts)
{
    std::u16string out;
    for (const std::u16string &piece : texts) {
        if (piece.empty())
            continue;
        if (!out.empty())
            out.push_back(u' ');
        out += piece;
    }
    return out;
}

std::u16string deriveTitle(const std::u16string &text)
{
    return text.substr(0, text.find(u' '));
}

std::int64_t ticksToMs(std::int64_t ticks)
{
    return ticks / 10000; // C++ division truncates toward zero
}

void updatePlatformEntry(PlatformNotificationEntry &entry, std::uint32_t id, std::int64_t creationTimeMs,
                         const std::u16string &appName, const std::u16string &appId,
                         const std::u16string &title, const std::u16string &text)
{
    const bool newer = !entry.hasNotification || creationTimeMs > entry.latestCreationTimeMs
        || (creationTimeMs == entry.latestCreationTimeMs && id > entry.latestNotificationId);
    if (!newer)
        return;
    entry.hasNotification = true;
    entry.latestNotificationId = id;
    entry.latestCreationTimeMs = creationTimeMs;
    entry.appName = appName;
    entry.appId = appId;
    entry.title = title;
    entry.text = text;
}

namespace {

using Classifier = bool (*)(const std::u16string &, const std::u16string &, const std::u16string &,
                            const std::u16string &);

struct Client
{
    bool HelperOptions::*gate;
    PlatformNotificationEntry NotificationSnapshot::*entry;
    Classifier matches;
};

// Evaluation order: QQ, WeChat, DingTalk, WeCom.
const Client kClients[] = {
    {&HelperOptions::gateQq, &NotificationSnapshot::qq, isQqNotification},
    {&HelperOptions::gateWechat, &NotificationSnapshot::wechat, isWeChatNotification},
    {&HelperOptions::gateDingtalk, &NotificationSnapshot::dingtalk, isDingTalkNotification},
    {&HelperOptions::gateWecom, &NotificationSnapshot::wecom, isWeComNotification},
};

std::u16string accessStatusName(int status)
{
    switch (status) {
    case AccessUnspecified: return u"Unspecified";
    case AccessAllowed: return u"Allowed";
    case AccessDenied: return u"Denied";
    default: return u"Unknown";
    }
}

void offerToast(NotificationSnapshot &snapshot, const HelperOptions &options, const ToastRecord &toast)
{
    const std::u16string text = joinToastText(toast.texts);
    const std::u16string title = deriveTitle(text);
    const Client *matched[4];
    std::size_t count = 0;
    for (const Client &client : kClients) {
        if (options.*client.gate && client.matches(toast.appName, toast.appId, title, text))
            matched[count++] = &client;
    }
    if (count == 0)
        return;
    const std::int64_t timeMs = ticksToMs(toast.creationTicks);
    snapshot.debugNotifications.push_back(
        {toast.appName, toast.appId, title, text.substr(0, kDebugTextUnits), toast.id, timeMs});
    for (std::size_t i = 0; i < count; ++i)
        updatePlatformEntry(snapshot.*(matched[i]->entry), toast.id, timeMs, toast.appName, toast.appId, title, text);
}

void runRefresh(NotificationSnapshot &snapshot, const HelperOptions &options, NotificationSource &source)
{
    if (!options.gateQq && !options.gateWechat && !options.gateDingtalk && !options.gateWecom)
        return;

    const AccessResult access = source.requestAccess();
    if (access.failed) {
        snapshot.lastError = access.error;
        return;
    }
    snapshot.accessKnown = true;
    snapshot.accessStatus = accessStatusName(access.status);
    snapshot.accessGranted = access.status == AccessAllowed;
    if (!snapshot.accessGranted)
        return;

    ToastListing listing = source.listToasts();
    snapshot.snapshotLoaded = listing.obtained;
    for (const ToastRecord &toast : listing.toasts)
        offerToast(snapshot, options, toast);
    if (listing.failed)
        snapshot.lastError = listing.error;
}

} // namespace

NotificationSnapshot refreshNotificationSnapshot(const HelperOptions &options, NotificationSource &source,
                                                 std::int64_t nowMsSince1970, std::uint32_t pid)
{
    NotificationSnapshot snapshot;
    snapshot.refreshedAtMs = nowMsSince1970;
    snapshot.helperPid = pid;
    try {
        runRefresh(snapshot, options, source);
    } catch (const std::exception &e) {
        const std::string what = e.what() ? e.what() : "";
        snapshot.lastError = what.empty() ? u"unknown_error" : toWide(what);
    } catch (...) {
        snapshot.lastError = u"unknown_error";
    }
    return snapshot;
}

} // namespace sorvath

namespace sorvath {

void NotificationSource::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline);
}

} // namespace sorvath
