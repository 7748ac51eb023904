// Tests of the notification helper (sorvath).
//   test_notifyhelper_sorvath logic <path of sorvath>
//   test_notifyhelper_sorvath dbus <path of sorvath>   (needs an X display)
// Prints one line per failed check, then "N passed, M failed".

#include "HelperOptions.h"
#include "HelperPlatform.h"
#include "NotificationSnapshot.h"
#include "StateFile.h"
#include "TextCodec.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace sorvath;

namespace {

// --- check harness ---------------------------------------------------------

int g_passed = 0;
int g_failed = 0;
std::string g_context;

void check(bool ok, const std::string &what)
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL [%s] %s\n", g_context.c_str(), what.c_str());
        std::fflush(stdout);
    }
}

template<typename A, typename B>
void checkEqual(const A &actual, const B &expected, const std::string &what)
{
    if (actual == expected) {
        ++g_passed;
        return;
    }
    std::ostringstream out;
    out << what << ": got [" << actual << "] expected [" << expected << "]";
    check(false, out.str());
}

std::string u8(const std::u16string &text) { return toNarrow(text); }

// --- files and processes -----------------------------------------------------

std::string makeTempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvath-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeTree(const std::string &path)
{
    const std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0)
        std::printf("note: could not remove %s\n", path.c_str());
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

unsigned fileMode(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using Env = std::vector<std::string>;

// A child with exactly the given environment (plus PATH), its output going
// to outFile (or the test's own when empty).
pid_t spawn(const std::vector<std::string> &args, const Env &env, const std::string &outFile = {})
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    Env full = env;
    if (const char *path = std::getenv("PATH"))
        full.push_back(std::string("PATH=") + path);
    std::vector<char *> envp;
    for (const std::string &e : full)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// Waits for a condition, polling; false when it has not held within limit.
// The limit only turns a hang into a failure: no result depends on it.
bool waitFor(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The exit code, or -1 when the child was killed or did not end in time
// (it is then killed).
int waitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20))
{
    int status = 0;
    pid_t done = 0;
    const bool ended = waitFor([&] { done = waitpid(pid, &status, WNOHANG); return done != 0; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string> &args, const Env &env, const std::string &outFile = {})
{
    return waitExit(spawn(args, env, outFile));
}

// --- a scripted notification store -------------------------------------------

struct FakeSource : NotificationSource
{
    AccessResult access{false, AccessAllowed, {}};
    ToastListing listing{true, {}, false, {}};
    bool throwOnList = false;
    std::string throwMessage;
    int accessCalls = 0;

    AccessResult requestAccess() override
    {
        ++accessCalls;
        return access;
    }
    ToastListing listToasts() override
    {
        if (throwOnList)
            throw std::runtime_error(throwMessage);
        return listing;
    }
};

ToastRecord toast(const std::u16string &appName, const std::u16string &appId, std::vector<std::u16string> texts,
                  std::uint32_t id = 1, std::int64_t ticks = 130000000000000000LL)
{
    return ToastRecord{appName, appId, std::move(texts), id, ticks};
}

HelperOptions allGates() { return HelperOptions{}; }

NotificationSnapshot refresh(FakeSource &source, const HelperOptions &options = allGates())
{
    return refreshNotificationSnapshot(options, source, 1700000000000LL, 4242);
}

// The clients whose entries a snapshot filled, as "qq,wechat,…".
std::string filled(const NotificationSnapshot &s)
{
    std::string out;
    auto add = [&](bool has, const char *name) {
        if (has)
            out += out.empty() ? name : std::string(",") + name;
    };
    add(s.qq.hasNotification, "qq");
    add(s.wechat.hasNotification, "wechat");
    add(s.dingtalk.hasNotification, "dingtalk");
    add(s.wecom.hasNotification, "wecom");
    return out;
}

// --- logic -------------------------------------------------------------------

void testClassification()
{
    g_context = "classification";
    struct Row
    {
        const char *name;
        std::u16string appName, appId;
        std::vector<std::u16string> texts;
        const char *clients;
    };
    const Row rows[] = {
        {"qq by app name, ASCII case ignored", u"QQ", u"", {u"张三", u"你好"}, "qq"},
        {"full-width QQ is not qq", u"ＱＱ", u"", {u"张三", u"你好"}, ""},
        {"qq by app id", u"", u"C:\\Program Files\\Tencent\\QQNT\\QQ.exe", {u"x"}, "qq"},
        {"qq by a desktop entry", u"Tencent", u"com.tencent.qq", {u"x"}, "qq"},
        {"a folder named qq on the way is no program", u"", u"C:\\Users\\qq\\Viewer.exe", {u"x"}, ""},
        {"a program whose name merely holds qq", u"qqmusic", u"", {u"QQ音乐", u"x"}, ""},
        {"QQ音乐 is not qq", u"QQ音乐", u"", {u"QQ", u"x"}, ""},
        {"a mail program's QQ group text", u"Thunderbird", u"thunderbird", {u"QQ群通知", u"x"}, ""},
        {"qq mail app is never qq", u"QQ邮箱", u"", {u"张三", u"你好"}, ""},
        {"mail app holding 邮箱 and 腾讯", u"腾讯邮箱", u"", {u"hi"}, ""},
        {"foxmail with a QQ title", u"Foxmail", u"", {u"QQ群", u"hi"}, ""},
        {"a new-mail title from the QQ program is QQ's", u"QQ", u"", {u"新邮件", u"hi"}, "qq"},
        {"wechat by app name", u"微信", u"", {u"李四", u"在吗"}, "wechat"},
        {"wechat by app id", u"", u"WeChat.exe", {u"x"}, "wechat"},
        {"a browser's 微信支付 is not wechat", u"Firefox", u"firefox", {u"微信支付", u"付款成功"}, ""},
        {"a browser's text naming every client", u"Chromium", u"", {u"钉钉 企业微信 腾讯QQ 消息"}, ""},
        {"wecom app is never wechat", u"企业微信", u"", {u"赵六", u"收到"}, "wecom"},
        {"wxwork id is never wechat", u"Chat", u"WXWork.exe", {u"微信"}, "wecom"},
        {"WeChat Work is wecom", u"WeChat Work", u"", {u"x"}, "wecom"},
        {"dingtalk by app name", u"钉钉", u"", {u"王五", u"开会"}, "dingtalk"},
        {"dingtalk by a desktop entry", u"Chat", u"com.alibabainc.dingtalk", {u"x"}, "dingtalk"},
        {"a mail text naming 钉钉", u"Evolution", u"", {u"会议", u"钉钉 链接"}, ""},
        {"the id tells the program before the name", u"QQ", u"com.tencent.wechat", {u"x"}, "wechat"},
        {"unrelated app", u"Firefox", u"firefox", {u"下载完成", u"report.pdf"}, ""},
        // No program named: the words of the text decide.
        {"no program: qq by title", u"", u"", {u"QQ群", u"hi"}, "qq"},
        {"no program: qq by text and a message title", u"", u"", {u"新消息 来自腾讯QQ"}, "qq"},
        {"no program: 腾讯QQ text without a message title", u"", u"", {u"来自 腾讯QQ"}, ""},
        {"no program: a new-mail title is no qq", u"", u"", {u"新邮件", u"QQ"}, ""},
        {"no program: wechat by text", u"", u"", {u"分享自 微信"}, "wechat"},
        {"no program: 企业微信 in the title is both", u"", u"", {u"企业微信", u"x"}, "wechat,wecom"},
        {"no program: dingtalk by title, case ignored", u"", u"", {u"dingtalk", u"x"}, "dingtalk"},
        {"no program: wecom by title, case ignored", u"", u"", {u"wecom", u"x"}, "wecom"},
        {"a blank name names no program", u" ", u"", {u"钉钉"}, "dingtalk"},
    };
    for (const Row &row : rows) {
        FakeSource source;
        source.listing.toasts = {toast(row.appName, row.appId, row.texts)};
        const NotificationSnapshot s = refresh(source);
        checkEqual(filled(s), std::string(row.clients), row.name);
        checkEqual(s.debugNotifications.size(), std::string(row.clients).empty() ? 0u : 1u,
                   std::string(row.name) + ": one debug record per matching notification");
    }

    checkEqual(containsIgnoreCase(u"abc", u""), true, "empty needle");
    checkEqual(containsIgnoreCase(u"ab", u"abc"), false, "needle longer than haystack");
    checkEqual(containsIgnoreCase(u"x WeChat y", u"wECHAT"), true, "ASCII letters fold");
    checkEqual(containsIgnoreCase(u"ＱＱ", u"qq"), false, "full-width letters do not fold");
}

void testTextAndTitle()
{
    g_context = "text and title";
    checkEqual(u8(joinToastText({u"", u"张三", u"", u"你好 世界"})), std::string("张三 你好 世界"), "empty texts skipped");
    checkEqual(u8(deriveTitle(u"张三 你好 世界")), std::string("张三"), "title is the first word");
    checkEqual(u8(deriveTitle(u"张三")), std::string("张三"), "text without space is its own title");
    checkEqual(u8(deriveTitle(u"")), std::string(""), "empty text, empty title");
    checkEqual(ticksToMs(19999), 1LL, "ticks truncate");
    checkEqual(ticksToMs(-19999), -1LL, "ticks truncate toward zero");

    FakeSource source;
    std::u16string longText(300, u'字');
    longText[10] = u' ';
    source.listing.toasts = {toast(u"QQ", u"", {longText})};
    const NotificationSnapshot s = refresh(source);
    checkEqual(s.qq.text.size(), 300u, "the entry keeps the whole text");
    check(s.debugNotifications.size() == 1 && s.debugNotifications[0].text == longText.substr(0, 120),
          "the debug record keeps the first 120 code units");
    checkEqual(s.qq.title.size(), 10u, "title from the long text");
}

void testNewestPerClient()
{
    g_context = "newest per client";
    const std::int64_t t = 130000000000000000LL;
    // Same millisecond (different ticks within it): the larger id wins,
    // whichever comes first in the list.
    for (int order = 0; order < 2; ++order) {
        FakeSource source;
        ToastRecord a = toast(u"QQ", u"", {u"A"}, 9, t + 1);
        ToastRecord b = toast(u"QQ", u"", {u"B"}, 5, t + 9000);
        source.listing.toasts = order == 0 ? std::vector<ToastRecord>{a, b} : std::vector<ToastRecord>{b, a};
        const NotificationSnapshot s = refresh(source);
        checkEqual(u8(s.qq.text), std::string("A"), "same millisecond: larger id, order " + std::to_string(order));
        checkEqual(s.qq.latestCreationTimeMs, t / 10000, "time in ms since 1601");
        checkEqual(s.debugNotifications.size(), 2u, "both recorded");
    }
    {
        FakeSource source;
        source.listing.toasts = {toast(u"QQ", u"", {u"old"}, 100, t), toast(u"QQ", u"", {u"new"}, 1, t + 10000),
                                 toast(u"QQ", u"", {u"same"}, 1, t + 10000)};
        const NotificationSnapshot s = refresh(source);
        checkEqual(u8(s.qq.text), std::string("new"), "a later time beats a larger id; a twin does not replace");
        checkEqual(s.qq.latestNotificationId, 1u, "id of the newest");
    }
    {
        FakeSource source;
        source.listing.toasts = {toast(u"", u"", {u"企业微信", u"x"}, 3, t)};
        const NotificationSnapshot s = refresh(source);
        checkEqual(s.debugNotifications.size(), 1u, "two clients, one debug record");
        check(s.wechat.hasNotification && s.wecom.hasNotification && s.wechat.latestNotificationId == 3
                  && s.wecom.latestNotificationId == 3,
              "offered to both clients");
    }
}

void testRefreshFlow()
{
    g_context = "refresh";
    {
        FakeSource source;
        source.listing.toasts = {toast(u"QQ", u"", {u"x"})};
        HelperOptions none;
        none.gateQq = none.gateWechat = none.gateDingtalk = none.gateWecom = false;
        const NotificationSnapshot s = refresh(source, none);
        checkEqual(source.accessCalls, 0, "all gates off: the store is not asked");
        check(!s.accessKnown && !s.accessGranted && !s.snapshotLoaded && s.accessStatus.empty() && filled(s).empty(),
              "all gates off: an empty snapshot");
        checkEqual(s.refreshedAtMs, 1700000000000LL, "refresh time");
        checkEqual(s.helperPid, 4242u, "pid");
    }
    struct StatusRow
    {
        int status;
        const char *name;
    };
    for (const StatusRow &row : {StatusRow{0, "Unspecified"}, StatusRow{2, "Denied"}, StatusRow{7, "Unknown"}}) {
        FakeSource source;
        source.access.status = row.status;
        source.listing.toasts = {toast(u"QQ", u"", {u"x"})};
        const NotificationSnapshot s = refresh(source);
        checkEqual(u8(s.accessStatus), std::string(row.name), "status name");
        check(s.accessKnown && !s.accessGranted && !s.snapshotLoaded && filled(s).empty() && s.lastError.empty()
                  && s.debugNotifications.empty(),
              std::string("not allowed is no failure: ") + row.name);
    }
    {
        FakeSource source;
        source.access = {true, 0, u"总线错误"};
        const NotificationSnapshot s = refresh(source);
        check(!s.accessKnown && u8(s.lastError) == "总线错误", "a failed access request ends in lastError");
    }
    {
        FakeSource source;
        source.listing = {true, {toast(u"QQ", u"", {u"first"}, 1), toast(u"钉钉", u"", {u"second"}, 2)}, true, u"element 2"};
        const NotificationSnapshot s = refresh(source);
        check(s.snapshotLoaded && filled(s) == "qq,dingtalk" && u8(s.lastError) == "element 2"
                  && s.debugNotifications.size() == 2,
              "a failure after some elements keeps them and sets lastError");
    }
    {
        FakeSource source;
        source.listing = {false, {}, true, u"no list"};
        const NotificationSnapshot s = refresh(source);
        check(s.accessGranted && !s.snapshotLoaded && u8(s.lastError) == "no list", "no list: not loaded, lastError");
    }
    {
        FakeSource source;
        source.throwOnList = true;
        source.throwMessage = "disk gone";
        checkEqual(u8(refresh(source).lastError), std::string("disk gone"), "an exception's message");
        source.throwMessage = "";
        checkEqual(u8(refresh(source).lastError), std::string("unknown_error"), "an exception without message");
    }
    {
        FakeSource source;
        source.listing.toasts = {toast(u"微信", u"", {u"李四", u"在吗"}), toast(u"企业微信", u"", {u"赵六"})};
        HelperOptions onlyWecom;
        onlyWecom.gateQq = onlyWecom.gateWechat = onlyWecom.gateDingtalk = false;
        const NotificationSnapshot s = refresh(source, onlyWecom);
        check(filled(s) == "wecom" && s.debugNotifications.size() == 1 && u8(s.debugNotifications[0].appName) == "企业微信",
              "only the WeCom gate: a WeChat notification is not evaluated");
    }
}

const std::string kEmptyEntry = "{\"hasNotification\":false,\"latestNotificationId\":0,\"latestCreationTimeMs\":0,"
                                "\"appName\":\"\",\"appId\":\"\",\"title\":\"\",\"text\":\"\"}";

void testJson()
{
    g_context = "json";
    NotificationSnapshot empty;
    empty.refreshedAtMs = 1700000000123LL;
    empty.helperPid = 77;
    const std::string expected = "{\"accessKnown\":false,\"accessGranted\":false,\"snapshotLoaded\":false,"
                                 "\"refreshedAtMs\":1700000000123,\"helperPid\":77,\"accessStatus\":\"\","
                                 "\"qq\":" + kEmptyEntry + ",\"wechat\":" + kEmptyEntry + ",\"dingtalk\":" + kEmptyEntry
        + ",\"wecom\":" + kEmptyEntry + ",\"lastError\":\"\",\"debugNotificationCount\":0,\"debugNotifications\":[]}";
    checkEqual(stateFileText(empty), expected, "the empty file, byte for byte");

    const std::u16string hostile = u"a\"b\\c\nd\u0001e\b\t\f\r\u001f/\u007f中文";
    checkEqual(u8(jsonEscape(hostile)), std::string("a\\\"b\\\\c\\nd\\u0001e\\b\\t\\f\\r\\u001f/\x7f中文"), "escaping");

    PlatformNotificationEntry entry;
    updatePlatformEntry(entry, 4294967295u, -3, u"QQ", u"qq.exe", u"张三", u"张三 \"hi\"");
    checkEqual(platformEntryJson(entry),
               std::string("{\"hasNotification\":true,\"latestNotificationId\":4294967295,\"latestCreationTimeMs\":-3,"
                           "\"appName\":\"QQ\",\"appId\":\"qq.exe\",\"title\":\"张三\",\"text\":\"张三 \\\"hi\\\"\"}"),
               "an entry");

    NotificationSnapshot three;
    three.refreshedAtMs = -5;
    for (std::uint32_t i = 1; i <= 3; ++i)
        three.debugNotifications.push_back({u"A", u"B", u"T", u"X", i, 10 * i});
    const std::string text = stateFileText(three);
    check(text.find("\"refreshedAtMs\":-5,") != std::string::npos, "a negative time");
    check(text.find("\"debugNotificationCount\":3,\"debugNotifications\":["
                    "{\"appName\":\"A\",\"appId\":\"B\",\"title\":\"T\",\"text\":\"X\",\"id\":1,\"creationTimeMs\":10},"
                    "{\"appName\":\"A\",\"appId\":\"B\",\"title\":\"T\",\"text\":\"X\",\"id\":2,\"creationTimeMs\":20},"
                    "{\"appName\":\"A\",\"appId\":\"B\",\"title\":\"T\",\"text\":\"X\",\"id\":3,\"creationTimeMs\":30}]}")
              != std::string::npos,
          "three debug records");
}

void testCodec()
{
    g_context = "codec";
    struct Row
    {
        const char *name;
        std::string utf8;
        std::u16string utf16;
    };
    const Row toWideRows[] = {
        {"empty", "", u""},
        {"ascii and CJK", "ab中", u"ab中"},
        {"four-byte sequence", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
        {"truncated at the end", "a\xE4\xB8", u"a\uFFFD"},
        {"broken lead before ASCII", "\xC3(", u"\uFFFD("},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Row &row : toWideRows)
        check(toWide(row.utf8) == row.utf16, std::string("toWide: ") + row.name);

    checkEqual(toNarrow(u"ab中\U0001F600"), std::string("ab中\xF0\x9F\x98\x80"), "toNarrow with a pair");
    checkEqual(toNarrow(std::u16string{u'a', char16_t(0xD800), u'b'}), std::string("a\xEF\xBF\xBD" "b"), "lone high");
    checkEqual(toNarrow(std::u16string{char16_t(0xDC00)}), std::string("\xEF\xBF\xBD"), "lone low");
    checkEqual(toNarrow(std::u16string{char16_t(0xD800)}), std::string("\xEF\xBF\xBD"), "high at the end");
}

void testOptions()
{
    g_context = "options";
    struct Row
    {
        const char *name;
        std::vector<const char *> args;
        bool loop;
        int intervalMs;
        const char *gates; // q w d c
        const char *stateFile;
    };
    const Row rows[] = {
        {"no arguments", {}, false, 1500, "qwdc", "DEF"},
        {"interval 100", {"--interval-ms", "100"}, false, 500, "qwdc", "DEF"},
        {"interval -5", {"--interval-ms", "-5"}, false, 500, "qwdc", "DEF"},
        {"interval 500", {"--interval-ms", "500"}, false, 500, "qwdc", "DEF"},
        {"interval 501", {"--interval-ms", "501"}, false, 501, "qwdc", "DEF"},
        {"interval 750ms", {"--interval-ms", "750ms"}, false, 750, "qwdc", "DEF"},
        {"interval with space and sign", {"--interval-ms", " \t+800"}, false, 800, "qwdc", "DEF"},
        {"interval as the last argument", {"--loop", "--interval-ms"}, true, 1500, "qwdc", "DEF"},
        {"interval without digits", {"--interval-ms", "900", "--interval-ms", "fast"}, false, 900, "qwdc", "DEF"},
        {"interval beyond 32 bits", {"--interval-ms", "2147483648"}, false, 1500, "qwdc", "DEF"},
        {"interval at the 32-bit limit", {"--interval-ms", "2147483647"}, false, 2147483647, "qwdc", "DEF"},
        {"loop then once", {"--loop", "--once"}, false, 1500, "qwdc", "DEF"},
        {"once then loop", {"--once", "--loop"}, true, 1500, "qwdc", "DEF"},
        {"gates qq, wecom", {"--gate-platforms", "qq, wecom"}, false, 1500, "q--c", "DEF"},
        {"gates in capitals", {"--gate-platforms", "QQ"}, false, 1500, "----", "DEF"},
        {"empty gate list", {"--gate-platforms", ""}, false, 1500, "----", "DEF"},
        {"gate list with tabs and empty pieces", {"--gate-platforms", " wechat\t,,dingtalk "}, false, 1500, "-wd-", "DEF"},
        {"gate list then loop", {"--gate-platforms", "qq", "--loop"}, true, 1500, "q---", "DEF"},
        {"gate option last", {"--gate-platforms"}, false, 1500, "qwdc", "DEF"},
        {"state file", {"--state-file", "/x/状态.json", "stray"}, false, 1500, "qwdc", "/x/状态.json"},
        {"state file option last", {"--state-file"}, false, 1500, "qwdc", "DEF"},
        {"options are case-sensitive", {"--LOOP", "--Once"}, false, 1500, "qwdc", "DEF"},
    };
    for (const Row &row : rows) {
        std::vector<const char *> argv = {"sorvath"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const HelperOptions o = parseHelperOptions(static_cast<int>(argv.size()), argv.data(), "DEF");
        const std::string gates = std::string(o.gateQq ? "q" : "-") + (o.gateWechat ? "w" : "-")
            + (o.gateDingtalk ? "d" : "-") + (o.gateWecom ? "c" : "-");
        check(o.loop == row.loop && o.intervalMs == row.intervalMs && gates == row.gates && o.stateFile == row.stateFile,
              std::string(row.name) + ": loop " + std::to_string(o.loop) + " interval " + std::to_string(o.intervalMs)
                  + " gates " + gates + " file " + o.stateFile);
    }
}

void testPaths()
{
    g_context = "paths";
    checkEqual(xdgDataHome("/data", "/home/u"), std::string("/data"), "XDG_DATA_HOME");
    checkEqual(xdgDataHome("/data/", "/home/u"), std::string("/data"), "trailing slash");
    checkEqual(xdgDataHome(nullptr, "/home/u"), std::string("/home/u/.local/share"), "HOME");
    checkEqual(xdgDataHome("", "/home/u"), std::string("/home/u/.local/share"), "empty XDG_DATA_HOME");
    checkEqual(xdgDataHome("relative", "/home/u"), std::string("/home/u/.local/share"), "relative XDG_DATA_HOME");
    checkEqual(instanceLockPath("/run/user/7", "/data"), std::string("/run/user/7/tivra-sorvath.lock"), "lock at run");
    checkEqual(instanceLockPath(nullptr, "/data"), std::string("/data/Calvenor/tivra/compat/tivra-sorvath.lock"),
               "lock beside the state file");
    checkEqual(parentFolder("s.json"), std::string(""), "bare name");
    checkEqual(parentFolder("/s.json"), std::string("/"), "root");
    checkEqual(parentFolder("a/b/s.json"), std::string("a/b"), "relative");
}

void testWriteStateFile(const std::string &dir)
{
    g_context = "state file";
    NotificationSnapshot snapshot;
    snapshot.refreshedAtMs = 12;
    snapshot.qq.text = u"张三 你好";
    const std::string expected = stateFileText(snapshot);

    const std::string nested = dir + "/a/b/c/s.json";
    check(writeStateFile(nested, snapshot), "missing folders: written");
    checkEqual(readFile(nested), expected, "missing folders: content");
    check(!exists(nested + ".tmp"), "no temporary file left");
    checkEqual(fileMode(nested), 0600u, "the file is the owner's only");
    checkEqual(fileMode(dir + "/a/b/c"), 0700u, "new folders are the owner's only");

    // A bare file name lands in the current folder.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) && chdir(dir.c_str()) == 0) {
        check(writeStateFile("bare.json", snapshot), "bare name: written");
        if (chdir(cwd) != 0)
            std::printf("note: cannot return to %s\n", cwd);
        checkEqual(readFile(dir + "/bare.json"), expected, "bare name: in the current folder");
    }

    const std::string target = dir + "/s.json";
    writeFile(target, "previous");
    // The temporary name is taken by a folder: nothing is written.
    mkdir((target + ".tmp").c_str(), 0700);
    writeFile(target + ".tmp/keep", "x");
    check(!writeStateFile(target, snapshot), "temporary file cannot be made: false");
    checkEqual(readFile(target), std::string("previous"), "temporary file cannot be made: previous file kept");
    removeTree(target + ".tmp");

    // A link planted at the temporary name is not written through.
    writeFile(dir + "/victim", "victim");
    if (symlink((dir + "/victim").c_str(), (target + ".tmp").c_str()) == 0) {
        check(writeStateFile(target, snapshot), "link at the temporary name: written");
        checkEqual(readFile(dir + "/victim"), std::string("victim"), "the link's target is untouched");
        checkEqual(readFile(target), expected, "link at the temporary name: content");
    }

    // The move fails (the target is a folder that holds a file).
    const std::string folderTarget = dir + "/taken";
    mkdir(folderTarget.c_str(), 0700);
    writeFile(folderTarget + "/keep", "x");
    check(!writeStateFile(folderTarget, snapshot), "the move fails: false");
    check(!exists(folderTarget + ".tmp"), "the move fails: no temporary file left");
    checkEqual(readFile(folderTarget + "/keep"), std::string("x"), "the move fails: nothing deleted");

    check(!writeStateFile("", snapshot), "no path: false");

    // A looping helper rewrites the file only when what it reports changed.
    {
        const std::string loopFile = dir + "/loop.json";
        StateFileWriter writer(loopFile);
        NotificationSnapshot cycle = snapshot;
        check(writer.write(cycle), "first cycle: written");
        const std::string first = readFile(loopFile);
        cycle.refreshedAtMs = 99;
        check(writer.write(cycle) && writer.writes() == 1 && readFile(loopFile) == first,
              "a later refresh with the same report: the file stays as it is");
        cycle.wechat.text = u"李四 在吗";
        check(writer.write(cycle) && writer.writes() == 2 && readFile(loopFile) == stateFileText(cycle),
              "a changed report: rewritten with its refresh time");
        removeFile(loopFile);
        check(writer.write(cycle) && writer.writes() == 3 && readFile(loopFile) == stateFileText(cycle),
              "a file removed from outside is written again");
    }

    // A disk that fills up during the write: the partial text never
    // replaces the previous file. Run in a child, whose file size limit
    // stands in for the full disk.
    writeFile(target, "previous");
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(writeStateFile(target, snapshot) ? 1 : 0);
    }
    checkEqual(waitExit(child), 0, "full disk: false");
    checkEqual(readFile(target), std::string("previous"), "full disk: previous file kept");
    check(!exists(target + ".tmp"), "full disk: no temporary file left");
}

// The program itself: exit codes, the single-instance guard and the default
// path, with all gates off or no session bus (nothing here needs a desktop).
void testProgram(const std::string &sorvath, const std::string &dir)
{
    g_context = "program";
    const std::string runDir = dir + "/run";
    mkdir(runDir.c_str(), 0700);
    const Env env = {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + runDir};
    const std::string state = dir + "/state/s.json";

    // Another instance holds the guard: exit 0 at once, nothing written.
    const int lockFd = open((runDir + "/tivra-sorvath.lock").c_str(), O_RDWR | O_CREAT, 0600);
    check(lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) == 0, "the test holds the guard");
    checkEqual(run({sorvath, "--loop", "--state-file", state}, env), 0, "second instance: exit 0");
    check(!exists(state), "second instance: nothing written");
    close(lockFd);

    checkEqual(run({sorvath, "--gate-platforms", "QQ", "--state-file", state}, env), 0, "single run: exit 0");
    const std::string text = readFile(state);
    check(text.find("{\"accessKnown\":false,\"accessGranted\":false,\"snapshotLoaded\":false,\"refreshedAtMs\":") == 0
              && text.find(",\"accessStatus\":\"\",\"qq\":" + kEmptyEntry + ",\"wechat\":" + kEmptyEntry
                           + ",\"dingtalk\":" + kEmptyEntry + ",\"wecom\":" + kEmptyEntry
                           + ",\"lastError\":\"\",\"debugNotificationCount\":0,\"debugNotifications\":[]}")
                  != std::string::npos,
          "gates in capitals: access unknown, four empty entries");

    // The guard cannot be set up: exit 2, nothing written.
    const std::string blocker = dir + "/not-a-folder";
    writeFile(blocker, "x");
    const std::string state2 = dir + "/state2.json";
    checkEqual(run({sorvath, "--state-file", state2}, {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + blocker + "/run"}), 2,
               "guard fails: exit 2");
    check(!exists(state2), "guard fails: nothing written");

    // No arguments: the default file under the data folder.
    const std::string home = dir + "/home";
    checkEqual(run({sorvath}, {"HOME=" + home, "XDG_RUNTIME_DIR=" + runDir}), 0, "defaults: exit 0");
    const std::string byDefault = readFile(home + "/.local/share/Calvenor/tivra/compat/sorvath_state.json");
    check(byDefault.find("\"accessKnown\":true,\"accessGranted\":false,\"snapshotLoaded\":false") != std::string::npos
              && byDefault.find("\"accessStatus\":\"Unspecified\"") != std::string::npos,
          "defaults: written under HOME's data folder; no session bus gives Unspecified");
    checkEqual(run({sorvath, "--gate-platforms", ""}, {"HOME=" + home, "XDG_DATA_HOME=" + dir + "/data",
                                                      "XDG_RUNTIME_DIR=" + runDir}),
               0, "XDG_DATA_HOME: exit 0");
    check(exists(dir + "/data/Calvenor/tivra/compat/sorvath_state.json"), "XDG_DATA_HOME: the default file is there");

    // A session bus: a single run watches it and sees nothing yet; a bus
    // whose rules refuse monitors gives Denied.
    const std::string busState = dir + "/bus.json";
    checkEqual(run({"dbus-run-session", "--", sorvath, "--once", "--state-file", busState}, env), 0, "bus: exit 0");
    check(readFile(busState).find("{\"accessKnown\":true,\"accessGranted\":true,\"snapshotLoaded\":true,") == 0
              && readFile(busState).find("\"accessStatus\":\"Allowed\"") != std::string::npos,
          "bus: allowed, the list read: " + readFile(busState));
    writeFile(dir + "/deny.conf",
              "<busconfig><type>session</type><listen>unix:dir=" + dir + "</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
              "<deny send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Monitoring\"/>"
              "</policy></busconfig>");
    checkEqual(run({"dbus-run-session", "--config-file=" + dir + "/deny.conf", "--", sorvath, "--once", "--state-file",
                    busState},
                   env),
               0, "monitors refused: exit 0");
    const std::string denied = readFile(busState);
    check(denied.find("{\"accessKnown\":true,\"accessGranted\":false,\"snapshotLoaded\":false,") == 0
              && denied.find("\"accessStatus\":\"Denied\"") != std::string::npos
              && denied.find("\"lastError\":\"\"") != std::string::npos,
          "monitors refused: Denied, no failure: " + denied);
}

int runLogic(const std::string &sorvath)
{
    testClassification();
    testTextAndTitle();
    testNewestPerClient();
    testRefreshFlow();
    testJson();
    testCodec();
    testOptions();
    testPaths();
    const std::string dir = makeTempDir();
    testWriteStateFile(dir);
    testProgram(sorvath, dir);
    removeTree(dir);
    return 0;
}

// --- the desktop scenario ----------------------------------------------------

// The object of one entry ("qq", …) in a state file's text.
std::string entryText(const std::string &state, const std::string &key)
{
    const std::size_t start = state.find("\"" + key + "\":{");
    if (start == std::string::npos)
        return {};
    const std::size_t end = state.find('}', start);
    return state.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

long long numberAfter(const std::string &text, const std::string &key)
{
    const std::size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

long long cpuTicks(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

// Runs inside dbus-run-session: dunst serves the bus, sorvath watches it.
int runDbusInner(const std::string &sorvath, const std::string &dir)
{
    g_context = "desktop";
    Env env;
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "LC_ALL",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char *value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    const pid_t server = spawn({"dunst"}, env, dir + "/dunst.log");
    const bool serving = waitFor([&] {
        run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"},
            env, dir + "/owner.txt");
        return readFile(dir + "/owner.txt").find("boolean true") != std::string::npos;
    });
    check(serving, "dunst serves org.freedesktop.Notifications");

    const std::string state = dir + "/state/s.json";
    const pid_t helper = spawn({sorvath, "--loop", "--interval-ms", "100", "--state-file", state}, env);
    check(waitFor([&] { return readFile(state).find("\"accessGranted\":true") != std::string::npos; }),
          "the looping helper watches the bus");

    // Each notification as notify-send sends it; "-p" prints the id the
    // server gave it.
    const std::vector<std::vector<std::string>> notes = {
        {"-a", "QQ", "张三", "你好"},
        {"-a", "Firefox", "下载完成", "report.pdf"},
        {"-a", "微信", "李四", "在吗"},
        {"-p", "-a", "钉钉", "王五", "开会"},
        {"-p", "-a", "企业微信", "赵六", "收到"},
        {"-a", "QQ邮箱", "新邮件", "账单"},
        {"-a", "QQ", "-h", "string:desktop-entry:com.tencent.qq", "张三", "第二条 \"引号\""},
        // Other programs whose texts name the chat clients belong to none.
        {"-a", "Thunderbird", "QQ群通知", "新成员"},
        {"-a", "Firefox", "微信支付", "付款成功"},
        {"-a", "Evolution", "会议邀请", "钉钉 会议链接"},
        {"-a", "qqmusic", "QQ音乐", "正在播放"},
    };
    std::vector<std::string> serverIds;
    for (const std::vector<std::string> &note : notes) {
        std::vector<std::string> args = {"notify-send"};
        args.insert(args.end(), note.begin(), note.end());
        const std::string out = dir + "/notify-send.txt";
        checkEqual(run(args, env, out), 0, "notify-send " + note[note.size() - 2]);
        std::string id = readFile(out);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        serverIds.push_back(id);
    }
    const std::string dingtalkId = serverIds[3];
    const std::string wecomId = serverIds[4];
    check(!dingtalkId.empty() && !wecomId.empty(), "the server gave ids");
    // An update of the DingTalk notification replaces it.
    checkEqual(run({"notify-send", "-a", "钉钉", "-r", dingtalkId, "王五", "改期"}, env), 0, "notify-send -r");

    std::string text;
    const bool complete = waitFor([&] {
        text = readFile(state);
        return text.find("第二条") != std::string::npos && text.find("改期") != std::string::npos
            && text.find("赵六") != std::string::npos;
    });
    check(complete, "the state file shows the notifications");
    const std::string qq = entryText(text, "qq");
    check(qq.find("\"hasNotification\":true") != std::string::npos
              && qq.find("\"appName\":\"QQ\",\"appId\":\"com.tencent.qq\",\"title\":\"张三\","
                         "\"text\":\"张三 第二条 \\\"引号\\\"\"}")
                     != std::string::npos,
          "qq: the newest of two, app id from the desktop-entry hint: " + qq);
    check(entryText(text, "wechat").find("\"appName\":\"微信\",\"appId\":\"微信\",\"title\":\"李四\",\"text\":\"李四 在吗\"}")
              != std::string::npos,
          "wechat: " + entryText(text, "wechat"));
    check(entryText(text, "dingtalk").find("\"title\":\"王五\",\"text\":\"王五 改期\"}") != std::string::npos
              && text.find("开会") == std::string::npos,
          "dingtalk: the update replaced the first: " + entryText(text, "dingtalk"));
    check(entryText(text, "wecom").find("\"appName\":\"企业微信\",\"appId\":\"企业微信\",\"title\":\"赵六\"")
              != std::string::npos,
          "wecom: " + entryText(text, "wecom"));
    checkEqual(numberAfter(text, "debugNotificationCount"), 5LL, "five chat notifications held");
    check(text.find("下载完成") == std::string::npos && text.find("QQ邮箱") == std::string::npos,
          "unrelated and mail notifications are ignored");
    for (const char *program : {"Thunderbird", "Firefox", "Evolution", "qqmusic"})
        check(text.find(program) == std::string::npos,
              std::string("a program that is no chat client reaches no entry: ") + program);
    check(numberAfter(qq, "latestCreationTimeMs") > numberAfter(entryText(text, "wechat"), "latestCreationTimeMs"),
          "times of arrival order the notifications");

    // Closed by its program: gone from the next snapshot.
    checkEqual(run({"dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.Notifications",
                    "/org/freedesktop/Notifications", "org.freedesktop.Notifications.CloseNotification",
                    "uint32:" + wecomId},
                   env),
               0, "CloseNotification");
    check(waitFor([&] {
              text = readFile(state);
              return entryText(text, "wecom").find("\"hasNotification\":false") != std::string::npos;
          }),
          "a closed notification leaves its entry empty");
    checkEqual(numberAfter(text, "debugNotificationCount"), 4LL, "four chat notifications held");

    // Expired on the server: gone as well (the entry falls back to the one
    // before it).
    checkEqual(run({"notify-send", "-t", "3000", "-a", "钉钉", "王五", "很快过期"}, env), 0, "notify-send -t");
    check(waitFor([&] { return readFile(state).find("很快过期") != std::string::npos; }),
          "a notification with a timeout arrives");
    check(waitFor([&] {
              text = readFile(state);
              return text.find("很快过期") == std::string::npos;
          }),
          "an expired notification leaves the snapshot");
    check(entryText(text, "dingtalk").find("\"text\":\"王五 改期\"") != std::string::npos,
          "the entry falls back to the program's earlier notification: " + entryText(text, "dingtalk"));

    // A notification centre keeps the newest 20 of each program.
    for (int i = 0; i <= 20; ++i) {
        const std::string title = (i < 10 ? "n0" : "n") + std::to_string(i);
        checkEqual(run({"notify-send", "-a", "DingTalk", title, "x"}, env), 0, "notify-send " + title);
    }
    check(waitFor([&] {
              text = readFile(state);
              return text.find("n20 x") != std::string::npos;
          }),
          "21 notifications of one program arrive");
    std::size_t fromOneApp = 0;
    for (std::size_t at = text.find("\"appName\":\"DingTalk\""); at != std::string::npos;
         at = text.find("\"appName\":\"DingTalk\"", at + 1))
        ++fromOneApp;
    checkEqual(fromOneApp, 21u, "its newest 20 in the debug records, plus the entry");
    check(text.find("\"n00 x\"") == std::string::npos && text.find("\"n01 x\"") != std::string::npos
              && text.find("王五 改期") != std::string::npos,
          "the oldest of that program dropped out, other programs' stay");
    checkEqual(numberAfter(text, "debugNotificationCount"), 24LL, "24 chat notifications held");

    // A flood of programs: the helper keeps 32 programs, dropping those
    // that sent nothing for longest, but never the latest program of a
    // chat client. Each flood program is QQ by its name.
    // Forty programs overflow the 32 with ten to spare; each is a process
    // and a drawn notification, which a loaded two-core machine pays for.
    const int flood = 40;
    for (int i = 0; i < flood; ++i) {
        const std::string name = "QQ " + std::to_string(i);
        checkEqual(run({"notify-send", "-a", name, "洪水", "f" + std::to_string(i)}, env), 0, "notify-send " + name);
    }
    check(waitFor([&] {
              text = readFile(state);
              return text.find("洪水 f" + std::to_string(flood - 1)) != std::string::npos;
          }),
          "the flood arrives");
    std::size_t floodHeld = 0;
    for (std::size_t at = text.find("\"appName\":\"QQ "); at != std::string::npos;
         at = text.find("\"appName\":\"QQ ", at + 1))
        ++floodHeld;
    // 32 programs: WeChat's and the DingTalk one (each its client's latest),
    // and the 30 newest flood programs (one of them also in the qq entry).
    checkEqual(floodHeld, 31u, "the 30 newest flood programs, plus the entry");
    checkEqual(numberAfter(text, "debugNotificationCount"), 51LL, "51 chat notifications held");
    check(text.find("洪水 f" + std::to_string(flood - 31) + "\"") == std::string::npos
              && text.find("洪水 f" + std::to_string(flood - 30) + "\"") != std::string::npos,
          "older flood programs dropped out");
    check(entryText(text, "wechat").find("\"text\":\"李四 在吗\"") != std::string::npos
              && entryText(text, "dingtalk").find("\"text\":\"n20 x\"") != std::string::npos,
          "the other chat clients' notifications outlive the flood");
    check(text.size() < 16 * 1024, "the state file stays small: " + std::to_string(text.size()) + " bytes");

    // Nothing changes: the file is not rewritten, cycle after cycle (four
    // pauses of the helper pass here: a rewrite would show).
    const auto stamp = [&] {
        struct stat st;
        if (stat(state.c_str(), &st) != 0)
            return std::string();
        return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "."
            + std::to_string(st.st_mtim.tv_nsec);
    };
    const std::string before = stamp();
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * 500 + 200));
    check(!before.empty() && stamp() == before, "no change, no rewrite");

    // The pause: successive files lie at least the clamped 500 ms apart by
    // the helper's own clock, and the helper sleeps rather than spins. Each
    // new file is answered by a new notification, so each cycle has a
    // change to write.
    std::vector<long long> times;
    const long long cpuBefore = cpuTicks(helper);
    const bool cycled = waitFor([&] {
        const long long t = numberAfter(readFile(state), "refreshedAtMs");
        if (t > 0 && (times.empty() || t != times.back())) {
            times.push_back(t);
            run({"notify-send", "-a", "微信", "李四", "第" + std::to_string(times.size()) + "条"}, env);
        }
        return times.size() >= 5;
    });
    const long long cpuAfter = cpuTicks(helper);
    check(cycled, "the loop keeps writing");
    for (std::size_t i = 1; i < times.size(); ++i)
        check(times[i] - times[i - 1] >= 500, "cycle " + std::to_string(i) + " lasted "
                                                  + std::to_string(times[i] - times[i - 1]) + " ms");
    if (times.size() >= 2) {
        const long long spanMs = times.back() - times.front();
        const long long cpuMs = (cpuAfter - cpuBefore) * 1000 / sysconf(_SC_CLK_TCK);
        check(cpuMs * 4 < spanMs, "no busy wait: " + std::to_string(cpuMs) + " ms of CPU in " + std::to_string(spanMs)
                                      + " ms");
    }

    // A second instance ends at once with 0 and writes nothing.
    const std::string second = dir + "/second.json";
    checkEqual(run({sorvath, "--once", "--state-file", second}, env), 0, "second instance: exit 0");
    check(!exists(second), "second instance: nothing written");

    // Once the first is ended from outside, the guard is free again; a
    // single run watches only for its own moment and sees no notification.
    kill(helper, SIGTERM);
    waitExit(helper);
    checkEqual(run({sorvath, "--once", "--state-file", second}, env), 0, "after the first: exit 0");
    const std::string once = readFile(second);
    check(once.find("{\"accessKnown\":true,\"accessGranted\":true,\"snapshotLoaded\":true") == 0
              && once.find("\"accessStatus\":\"Allowed\"") != std::string::npos
              && once.find("\"debugNotificationCount\":0") != std::string::npos,
          "after the first: a single run writes an empty snapshot: " + once);

    kill(server, SIGTERM);
    waitExit(server);
    return 0;
}

std::string selfPath(const char *argv0)
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string(argv0);
}

int runDbus(const std::string &self, const std::string &sorvath)
{
    g_context = "desktop";
    const char *display = std::getenv("TIVRA_XVFB_DISPLAY");
    if (!display || !*display)
        display = std::getenv("DISPLAY");
    if (!display || !*display) {
        check(false, "needs an X display for the notification server (TIVRA_XVFB_DISPLAY or DISPLAY)");
        return 0;
    }
    const std::string dir = makeTempDir();
    for (const char *sub : {"/home", "/run", "/config", "/data"})
        mkdir((dir + sub).c_str(), 0700);
    // The server keeps a notification until it is closed, unless the
    // notification asks for a timeout of its own.
    mkdir((dir + "/config/dunst").c_str(), 0700);
    writeFile(dir + "/config/dunst/dunstrc", "[global]\n    idle_threshold = 0\n[urgency_low]\n    timeout = 0\n"
                                             "[urgency_normal]\n    timeout = 0\n[urgency_critical]\n    timeout = 0\n");
    const Env env = {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run", "XDG_CONFIG_HOME=" + dir + "/config",
                     "XDG_DATA_HOME=" + dir + "/data", std::string("DISPLAY=") + display,
                     // notify-send reads its arguments in the locale's encoding.
                     "LC_ALL=C.UTF-8"};
    const int rc = waitExit(spawn({"dbus-run-session", "--", self, "dbus-inner", sorvath, dir}, env, dir + "/inner.log"),
                            std::chrono::seconds(240));
    const std::string log = readFile(dir + "/inner.log");
    std::fputs(log.c_str(), stdout);
    check(rc == 0 && log.find(" 0 failed") != std::string::npos, "the scenario under dbus-run-session");
    removeTree(dir);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s logic|dbus <path of sorvath>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        if (mode == "logic")
            runLogic(argv[2]);
        else if (mode == "dbus")
            runDbus(selfPath(argv[0]), argv[2]);
        else if (mode == "dbus-inner" && argc >= 4)
            runDbusInner(argv[2], argv[3]);
        else
            check(false, "unknown mode " + mode);
    } catch (const std::exception &e) {
        check(false, std::string("exception: ") + e.what());
    }
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
