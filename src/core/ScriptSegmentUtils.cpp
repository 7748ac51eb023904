#include "core/ScriptSegmentUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool ScriptSegmentUtils::containsSeparator(const Script &script)
{
    return script.plainContent.contains(separator, Qt::CaseSensitive);
}

QStringList ScriptSegmentUtils::splitText(const QString &text)
{
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

bool ScriptSegmentUtils::isBlankSegment(const QString &text)
{
    return text.trimmed().isEmpty();
}

Script ScriptSegmentUtils::makeSegmentScript(const Script &source, const QString &text, const QStringList &images)
{
    Script segment;
    segment.id = 0;
    segment.categoryId = source.categoryId;
    segment.title = source.title;
    segment.color = source.color;
    segment.plainContent = text;

    QJsonArray items;
    if (!text.isEmpty())
        items.append(QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), text}});
    QStringList names;
    for (const QString &name : images) {
        if (name.isEmpty())
            continue;
        items.append(QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("value"), name}});
        names.append(name);
    }
    if (!names.isEmpty())
        segment.imageFiles = names.join(QLatin1Char('|')) + QLatin1Char('|');
    segment.jsonData = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
    return segment;
}

QList<Script> ScriptSegmentUtils::splitScript(const Script &script)
{
    if (!containsSeparator(script))
        return {script};

    QList<Script> result;
    const QJsonArray items = script.contentItems();

    if (!items.isEmpty()) {
        QString text;
        QStringList images;
        const auto close = [&]() {
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty() || !images.isEmpty())
                result.append(makeSegmentScript(script, trimmed, images));
        };
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const int type = item.value(QLatin1String("type")).toInt(0);
            const QString itemValue = item.value(QLatin1String("value")).toString();
            if (type == 1) {
                if (!itemValue.contains(separator)) {
                    text += itemValue;
                    continue;
                }
                const QStringList parts = splitText(itemValue);
                text += parts.first();
                for (qsizetype i = 1; i < parts.size(); ++i) {
                    close();
                    text = parts.at(i);
                    images.clear();
                }
            } else if (type == 2 && !itemValue.isEmpty()) {
                images.append(itemValue);
            }
        }
        close();
    } else {
        const QStringList parts = splitText(script.plainContent);
        const QStringList images = script.imageFiles.isEmpty()
                                       ? QStringList()
                                       : script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString t = parts.at(i).trimmed();
            if (t.isEmpty())
                continue;
            const bool last = i + 1 == parts.size();
            result.append(makeSegmentScript(script, t, last ? images : QStringList()));
        }
    }

    if (!result.isEmpty() && !script.attachmentFile.isEmpty())
        result.last().attachmentFile = script.attachmentFile;
    return result;
}

QList<Script> ScriptSegmentUtils::segmentScript(const Script &script, const QStringList &images)
{
    if (containsSeparator(script))
        return {};
    const QString t = script.plainContent.trimmed();
    if (images.isEmpty() || t.isEmpty())
        return {};
    return {makeSegmentScript(script, t, QStringList()), makeSegmentScript(script, QString(), images)};
}
