#include "autoreply/QQCapabilityCache.h"

#include "core/Global.h"
#include "platform/helpers/BoundedFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

const char *const kFileName = "qq_uia_capabilities.json";

} // namespace

bool QQCapabilityRecord::matches(const QQExecutableIdentity &identity) const
{
    return !exePath.isEmpty() && exePath.compare(identity.path, Qt::CaseInsensitive) == 0
           && processName.compare(identity.processName, Qt::CaseInsensitive) == 0
           && exeModifiedMs == identity.modifiedMs;
}

QQCapabilityCache::QQCapabilityCache(const QString &path)
    : m_path(path.isEmpty() ? defaultPath() : path)
{
}

QString QQCapabilityCache::defaultPath()
{
    return Global::getAppDataPath() + QStringLiteral("/compat/") + QLatin1String(kFileName);
}

std::optional<QQCapabilityRecord> QQCapabilityCache::parse(const QByteArray &json, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<QQCapabilityRecord> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!doc.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject o = doc.object();
    QQCapabilityRecord r;

    if (const QJsonValue v = o.value(QStringLiteral("schema_version")); !v.isUndefined()) {
        if (!v.isDouble() || v.toDouble() != 1.0)
            return fail(QStringLiteral("schema_version"));
        r.schemaVersion = 1;
    }
    const auto text = [&](const char *key, QString *out, int maxLength) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString() || v.toString().size() > maxLength)
            return false;
        *out = v.toString();
        return true;
    };
    if (!text("exe_path", &r.exePath, 1040) || !text("process_name", &r.processName, 260)
        || !text("detected_at", &r.detectedAt, 64))
        return fail(QStringLiteral("text field"));
    if (!r.exePath.isEmpty() && !QDir::isAbsolutePath(r.exePath) && !r.exePath.contains(QLatin1Char(':')))
        return fail(QStringLiteral("exe_path"));

    if (const QJsonValue v = o.value(QStringLiteral("exe_last_modified_ms")); !v.isUndefined()) {
        bool ok = false;
        qint64 ms = -1;
        if (v.isString()) {
            const QString s = v.toString();
            ms = s.toLongLong(&ok);
            ok = ok && !s.isEmpty() && s.size() <= 19;
            for (QChar c : s)
                ok = ok && c.isDigit();
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            ok = d >= 0 && d <= 9.0e15 && d == std::floor(d);
            if (ok)
                ms = qint64(d);
        }
        if (!ok || ms < 0)
            return fail(QStringLiteral("exe_last_modified_ms"));
        r.exeModifiedMs = ms;
    }
    const auto flag = [&](const char *key, bool *out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return false;
        *out = v.toBool();
        return true;
    };
    if (!flag("uia_unread_known", &r.unreadKnown) || !flag("uia_unread_available", &r.unreadAvailable)
        || !flag("uia_chat_known", &r.chatKnown) || !flag("uia_chat_available", &r.chatAvailable))
        return fail(QStringLiteral("flag"));
    // An availability without its known mark is not something this program writes.
    if ((r.unreadAvailable && !r.unreadKnown) || (r.chatAvailable && !r.chatKnown))
        return fail(QStringLiteral("available without known"));
    return r;
}

QByteArray QQCapabilityCache::serialize(const QQCapabilityRecord &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("schema_version"), r.schemaVersion);
    o.insert(QStringLiteral("exe_path"), r.exePath);
    o.insert(QStringLiteral("process_name"), r.processName);
    o.insert(QStringLiteral("exe_last_modified_ms"), QString::number(r.exeModifiedMs));
    o.insert(QStringLiteral("detected_at"), r.detectedAt);
    o.insert(QStringLiteral("uia_unread_known"), r.unreadKnown);
    o.insert(QStringLiteral("uia_unread_available"), r.unreadAvailable);
    o.insert(QStringLiteral("uia_chat_known"), r.chatKnown);
    o.insert(QStringLiteral("uia_chat_available"), r.chatAvailable);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool QQCapabilityCache::load()
{
    m_loaded = true;
    m_record = QQCapabilityRecord();
    // Whatever stands in the file's place (a FIFO, a device, a huge file) is
    // read within the bound or refused, never waited on.
    const tivra::platform::helpers::BoundedFile file = tivra::platform::helpers::BoundedFile::read(m_path, 64 * 1024);
    if (file.status == tivra::platform::helpers::BoundedFile::Status::Missing)
        return true;
    if (!file.ok()) {
        qWarning().noquote() << "[QQAutoReply] 无法读取UIA能力缓存文件:" << QFileInfo(m_path).fileName() << file.error;
        return false;
    }
    QString error;
    const std::optional<QQCapabilityRecord> parsed = parse(file.bytes, &error);
    if (!parsed) {
        qWarning().noquote() << "[QQAutoReply] UIA能力缓存JSON解析失败:" << error;
        return false;
    }
    m_record = *parsed;
    return true;
}

std::optional<bool> QQCapabilityCache::query(const QQExecutableIdentity &identity, Kind kind)
{
    if (!m_loaded && !load())
        return std::nullopt;
    if (!m_record.matches(identity))
        return std::nullopt;
    if (kind == Kind::Unread)
        return m_record.unreadKnown ? std::optional<bool>(m_record.unreadAvailable) : std::nullopt;
    return m_record.chatKnown ? std::optional<bool>(m_record.chatAvailable) : std::nullopt;
}

void QQCapabilityCache::record(const QQExecutableIdentity &identity, Kind kind, bool available)
{
    if (identity.path.isEmpty())
        return;
    if (!m_loaded)
        load();
    if (!m_record.matches(identity))
        m_record = QQCapabilityRecord();
    m_record.exePath = identity.path;
    m_record.processName = identity.processName;
    m_record.exeModifiedMs = identity.modifiedMs;
    m_record.detectedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (kind == Kind::Unread) {
        m_record.unreadKnown = true;
        m_record.unreadAvailable = available;
    } else {
        m_record.chatKnown = true;
        m_record.chatAvailable = available;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(serialize(m_record)) < 0 || !file.commit())
        qWarning().noquote() << "[QQAutoReply] 无法写入UIA能力缓存文件:" << QFileInfo(m_path).fileName();
}
