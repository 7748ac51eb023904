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

namespace {

// The words of a program name: runs of ASCII letters and digits and of
// non-ASCII code units, ASCII letters lower-cased. An id that is a path
// counts by its last part only, since the folders on the way may be named
// anything.
std::vector<std::u16string> programWords(std::u16string name)
{
    const std::size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        name.erase(0, slash + 1);
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t unit : name) {
        const bool inWord = unit >= 0x80 || (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z')
            || (unit >= u'A' && unit <= u'Z');
        if (inWord) {
            word.push_back(lowerAscii(unit));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

bool hasWord(const std::vector<std::u16string> &words, Needles names)
{
    for (const std::u16string &word : words) {
        for (const char16_t *name : names) {
            if (word == name)
                return true;
        }
    }
    return false;
}

// One name of a program (its id or its display name). A program is known by
// whole words of its name, so "QQ音乐", "qqmusic" or a browser are no chat
// client, and a mail program of the same maker is never its chat client.
ProgramClient clientOfName(const std::u16string &name)
{
    const std::vector<std::u16string> words = programWords(name);
    if (words.empty())
        return ProgramClient::Unknown;
    for (const std::u16string &word : words) {
        if (word.find(u"邮箱") != std::u16string::npos)
            return ProgramClient::None;
    }
    if (hasWord(words, {u"qqmail", u"foxmail"}))
        return ProgramClient::None;
    if (hasWord(words, {u"企业微信", u"wecom", u"wxwork", u"wework"})
        || (hasWord(words, {u"wechat"}) && hasWord(words, {u"work"})))
        return ProgramClient::WeCom;
    if (hasWord(words, {u"微信", u"wechat", u"weixin", u"wechatapp"}))
        return ProgramClient::WeChat;
    if (hasWord(words, {u"钉钉", u"dingtalk"}))
        return ProgramClient::DingTalk;
    if (hasWord(words, {u"qq", u"qqnt", u"腾讯qq", u"txqq"}))
        return ProgramClient::Qq;
    return ProgramClient::None;
}

// The text rules of each client, for a notification that names no program.
bool qqByText(const Fields &f)
{
    if (isQqMailNotification(f.appName, f.appId, f.title, f.text))
        return false;
    if (holds(kQq, f))
        return true;
    return containsIgnoreCase(f.text, u"腾讯QQ") && containsIgnoreCase(f.title, u"消息");
}

bool weChatByText(const Fields &f) { return !holds(kWeComApp, f) && holds(kWeChat, f); }

bool classify(ProgramClient client, const std::u16string &appName, const std::u16string &appId,
              const std::u16string &title, const std::u16string &text, bool (*byText)(const Fields &))
{
    const ProgramClient program = programClient(appName, appId);
    if (program != ProgramClient::Unknown)
        return program == client;
    return byText(Fields{appName, appId, title, text});
}

} // namespace

ProgramClient programClient(const std::u16string &appName, const std::u16string &appId)
{
    // The id (the desktop entry, the AppUserModelId) names the program more
    // surely than its display name.
    const ProgramClient byId = clientOfName(appId);
    if (byId != ProgramClient::Unknown && byId != ProgramClient::None)
        return byId;
    const ProgramClient byName = clientOfName(appName);
    return byName == ProgramClient::Unknown ? byId : byName;
}

bool isQqNotification(const std::u16string &appName, const std::u16string &appId,
                      const std::u16string &title, const std::u16string &text)
{
    return classify(ProgramClient::Qq, appName, appId, title, text, qqByText);
}

bool isWeChatNotification(const std::u16string &appName, const std::u16string &appId,
                          const std::u16string &title, const std::u16string &text)
{
    return classify(ProgramClient::WeChat, appName, appId, title, text, weChatByText);
}

bool isDingTalkNotification(const std::u16string &appName, const std::u16string &appId,
                            const std::u16string &title, const std::u16string &text)
{
    return classify(ProgramClient::DingTalk, appName, appId, title, text,
                    [](const Fields &f) { return holds(kDingTalk, f); });
}

bool isWeComNotification(const std::u16string &appName, const std::u16string &appId,
                         const std::u16string &title, const std::u16string &text)
{
    return classify(ProgramClient::WeCom, appName, appId, title, text,
                    [](const Fields &f) { return holds(kWeCom, f); });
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
