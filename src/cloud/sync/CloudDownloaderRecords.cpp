#include "cloud/sync/CloudDownloaderRecords.h"

#include "core/Global.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CloudRecords {

int toInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<int>(d);
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QVariant nullInt()
{
    return QVariant(QMetaType::fromType<int>());
}

QVariant toText(const QJsonValue &value)
{
    if (!value.isString())
        return nullText();
    return value.toString();
}

QVariant teamId(const QJsonObject &object)
{
    const QJsonValue value = object.value(QStringLiteral("team_id"));
    if (value.isUndefined() || value.isNull())
        return nullInt();
    return toInt(value);
}

QJsonObject objectAt(const QJsonArray &array, int index)
{
    return array.at(index).toObject();
}

int toIntOrDecimalText(const QJsonValue &value)
{
    if (value.isDouble())
        return toInt(value);
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

QVariant keywords(const QJsonValue &value)
{
    if (!value.isString())
        return nullText();
    return Global::splitTags(value.toString()).join(QLatin1Char('\n'));
}

bool isImageName(const QString &name)
{
    // The image store's rule for names that reach it from outside.
    return ImageFileManager::isStoredImageName(name);
}

QVariant imageFiles(const QJsonValue &value, int *droppedNames)
{
    if (droppedNames)
        *droppedNames = 0;
    if (!value.isString())
        return nullText();
    const QString text = value.toString();
    if (text.isEmpty())
        return text;
    QStringList kept;
    int dropped = 0;
    for (const QString &part : text.split(QLatin1Char('|'))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        if (isImageName(name))
            kept.append(name);
        else
            ++dropped;
    }
    if (droppedNames)
        *droppedNames = dropped;
    if (dropped == 0)
        return text;
    const QString joined = kept.join(QLatin1Char('|'));
    return joined.isNull() ? QStringLiteral("") : joined;
}

QVariant attachmentFile(const QJsonValue &value, bool *changed)
{
    if (changed)
        *changed = false;
    if (!value.isString())
        return nullText();
    const QString text = value.toString();
    QString name = text;
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // A drive prefix ("C:name") or any other colon has no place in a bare name.
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        name = name.mid(colon + 1);
    bool control = false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            control = true;
            break;
        }
    }
    if (control || name == QLatin1String(".") || name == QLatin1String("..") || name.trimmed().isEmpty())
        name.clear();
    if (changed)
        *changed = name != text;
    return name.isNull() ? QStringLiteral("") : name;
}

ScriptValues scriptValues(const QJsonObject &s)
{
    ScriptValues v;
    v.cloudId = toInt(s.value(QStringLiteral("id")));
    v.title = toText(s.value(QStringLiteral("title")));
    v.plainContent = toText(s.value(QStringLiteral("plain_content")));
    int dropped = 0;
    v.jsonData = toText(s.value(QStringLiteral("json_data")));
    if (!v.jsonData.isNull())
        v.jsonData = ImageFileManager::withStoredImageNamesOnly(v.jsonData.toString(), &dropped);
    if (dropped > 0)
        qWarning().noquote() << "CloudRecords::scriptValues - 内容中不合法的图片名已忽略 cloudId =" << v.cloudId
                             << "count =" << dropped;
    v.imageFiles = imageFiles(s.value(QStringLiteral("image_files")), &dropped);
    if (dropped > 0)
        qWarning().noquote() << "CloudRecords::scriptValues - 忽略不合法的图片名 cloudId =" << v.cloudId
                             << "count =" << dropped;
    v.color = toText(s.value(QStringLiteral("color")));
    v.sortOrder = toInt(s.value(QStringLiteral("sort_order")));
    v.itemType = toInt(s.value(QStringLiteral("item_type")));
    v.hotkey = toText(s.value(QStringLiteral("hotkey")));
    v.matchKeywords = keywords(s.value(QStringLiteral("match_keywords")));
    bool attachmentChanged = false;
    v.attachmentFile = attachmentFile(s.value(QStringLiteral("attachment_file")), &attachmentChanged);
    if (attachmentChanged)
        qWarning().noquote() << "CloudRecords::scriptValues - 附件名已收窄为文件名 cloudId =" << v.cloudId;
    v.createdAt = toText(s.value(QStringLiteral("created_at")));
    v.updatedAt = toText(s.value(QStringLiteral("updated_at")));
    v.teamId = teamId(s);
    return v;
}

} // namespace CloudRecords
