#pragma once

// What UI Automation can read of one installed QQ executable: its unread
// list and its chat area, each unknown, available or not. The record is tied
// to the executable by path, file name and modification time, so another
// installation or an update starts from unknown again. It lives in memory
// and in "<data folder>/compat/qq_uia_capabilities.json", written atomically
// (a half-written file never replaces the old one) and read with every field
// checked: a file with a field of the wrong kind counts as unreadable, is
// reported, and is replaced by the next record.

#include <QByteArray>
#include <QString>

#include <optional>

struct QQExecutableIdentity
{
    QString path;          // absolute, forward slashes
    QString processName;   // the file name
    qint64 modifiedMs = 0; // 0 when the file is missing
};

struct QQCapabilityRecord
{
    int schemaVersion = 1;
    QString exePath;
    QString processName;
    qint64 exeModifiedMs = 0;
    QString detectedAt;  // UTC, ISO 8601 with "Z"
    bool unreadKnown = false;
    bool unreadAvailable = false;
    bool chatKnown = false;
    bool chatAvailable = false;

    bool matches(const QQExecutableIdentity &identity) const;
};

class QQCapabilityCache
{
public:
    enum class Kind { Unread, Chat };

    // path: the JSON file; empty: the data folder's.
    explicit QQCapabilityCache(const QString &path = QString());

    static QString defaultPath();
    // The file's content as a record; nullopt (and the reason) when it is not
    // a JSON object or a field has the wrong kind or an impossible value.
    // Missing keys keep their defaults.
    static std::optional<QQCapabilityRecord> parse(const QByteArray &json, QString *error = nullptr);
    static QByteArray serialize(const QQCapabilityRecord &record);

    // Known capability of the executable, nullopt when unknown (no record, a
    // record of another executable, or an unreadable file).
    std::optional<bool> query(const QQExecutableIdentity &identity, Kind kind);
    // Records the capability for the executable (a record of another one is
    // dropped first) and writes the file.
    void record(const QQExecutableIdentity &identity, Kind kind, bool available);

    const QQCapabilityRecord &current() const { return m_record; }
    QString path() const { return m_path; }

private:
    bool load();

    QString m_path;
    bool m_loaded = false;
    QQCapabilityRecord m_record;
};
