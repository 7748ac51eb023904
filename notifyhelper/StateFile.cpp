#include "StateFile.h"

#include "HelperPlatform.h"
#include "TextCodec.h"

#include <cstdio>

namespace sorvath {

std::u16string jsonEscape(const std::u16string &text)
{
    std::u16string out;
    out.reserve(text.size() + 8);
    for (char16_t unit : text) {
        switch (unit) {
        case u'\b': out += u"\\b"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\f': out += u"\\f"; break;
        case u'\r': out += u"\\r"; break;
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        default:
            if (unit < 0x20) {
                static const char16_t hex[] = u"0123456789abcdef";
                out += u"\\u00";
                out.push_back(hex[unit >> 4]);
                out.push_back(hex[unit & 0xF]);
            } else {
                out.push_back(unit);
            }
        }
    }
    return out;
}

namespace {

class JsonObject
{
public:
    explicit JsonObject(std::string &out) : m_out(out) { m_out.push_back('{'); }
    ~JsonObject() { m_out.push_back('}'); }

    void boolean(const char *key, bool value) { name(key); m_out += value ? "true" : "false"; }
    void integer(const char *key, long long value) { name(key); m_out += std::to_string(value); }
    void unsignedInteger(const char *key, unsigned long long value) { name(key); m_out += std::to_string(value); }
    void string(const char *key, const std::u16string &value)
    {
        name(key);
        m_out.push_back('"');
        m_out += toNarrow(jsonEscape(value));
        m_out.push_back('"');
    }
    void raw(const char *key, const std::string &json) { name(key); m_out += json; }
    void name(const char *key)
    {
        if (!m_first)
            m_out.push_back(',');
        m_first = false;
        m_out.push_back('"');
        m_out += key;
        m_out += "\":";
    }

private:
    std::string &m_out;
    bool m_first = true;
};

// Who sent a notification and what it says, in the same fields in both records.
template <typename Record>
void messageFields(JsonObject &o, const Record &r)
{
    o.string("appName", r.appName);
    o.string("appId", r.appId);
    o.string("title", r.title);
    o.string("text", r.text);
}

std::string debugJson(const DebugNotification &d)
{
    std::string out;
    {
        JsonObject o(out);
        messageFields(o, d);
        o.unsignedInteger("id", d.id);
        o.integer("creationTimeMs", d.creationTimeMs);
    }
    return out;
}

} // namespace

std::string platformEntryJson(const PlatformNotificationEntry &entry)
{
    std::string out;
    {
        JsonObject o(out);
        o.boolean("hasNotification", entry.hasNotification);
        o.unsignedInteger("latestNotificationId", entry.latestNotificationId);
        o.integer("latestCreationTimeMs", entry.latestCreationTimeMs);
        messageFields(o, entry);
    }
    return out;
}

std::string stateFileText(const NotificationSnapshot &s)
{
    std::string out;
    {
        JsonObject o(out);
        o.boolean("accessKnown", s.accessKnown);
        o.boolean("accessGranted", s.accessGranted);
        o.boolean("snapshotLoaded", s.snapshotLoaded);
        o.integer("refreshedAtMs", s.refreshedAtMs);
        o.unsignedInteger("helperPid", s.helperPid);
        o.string("accessStatus", s.accessStatus);
        o.raw("qq", platformEntryJson(s.qq));
        o.raw("wechat", platformEntryJson(s.wechat));
        o.raw("dingtalk", platformEntryJson(s.dingtalk));
        o.raw("wecom", platformEntryJson(s.wecom));
        o.string("lastError", s.lastError);
        o.unsignedInteger("debugNotificationCount", s.debugNotifications.size());
        o.name("debugNotifications");
        out.push_back('[');
        for (std::size_t i = 0; i < s.debugNotifications.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            out += debugJson(s.debugNotifications[i]);
        }
        out.push_back(']');
    }
    return out;
}

bool writeStateFile(const std::string &path, const NotificationSnapshot &snapshot)
{
    if (path.empty())
        return false;
    const std::string folder = parentFolder(path);
    if (!folder.empty() && !createPrivateFolders(folder))
        return false;
    const std::string temporary = path + ".tmp";
    if (!writeWholeFile(temporary, stateFileText(snapshot)))
        return false;
    if (replaceFile(temporary, path))
        return true;
    removeFile(temporary);
    return false;
}

bool StateFileWriter::write(const NotificationSnapshot &snapshot)
{
    NotificationSnapshot report = snapshot;
    report.refreshedAtMs = 0;
    std::string text = stateFileText(report);
    if (m_hasWritten && text == m_written && fileExists(m_path))
        return true;
    if (!writeStateFile(m_path, snapshot))
        return false;
    ++m_writes;
    m_written = std::move(text);
    m_hasWritten = true;
    return true;
}

} // namespace sorvath
