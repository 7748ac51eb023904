#include "core/Script.h"

#include "core/Category.h"
#include "core/FrequentPhrase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace {

QString indentedJson(const QJsonArray &items)
{
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
}

// The older block form: {"blocks": [{"type": "paragraph"|"text", "content": ...},
// {"type": "image", "file_name": ...}, ...]}.
QJsonArray itemsFromBlocks(const QJsonArray &blocks)
{
    QJsonArray items;
    for (const QJsonValue &value : blocks) {
        if (!value.isObject())
            continue;
        const QJsonObject block = value.toObject();
        const QString kind = block.value(QLatin1String("type")).toString().trimmed().toLower();
        if (kind == QLatin1String("paragraph") || kind == QLatin1String("text")) {
            items.append(QJsonObject{{QStringLiteral("type"), 1},
                                     {QStringLiteral("value"), block.value(QLatin1String("content")).toString()}});
        } else if (kind == QLatin1String("image")) {
            const QString name = block.value(QLatin1String("file_name")).toString().trimmed();
            if (!name.isEmpty())
                items.append(QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("value"), name}});
        }
    }
    return items;
}

} // namespace

QJsonArray Script::contentItems() const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (doc.isArray())
        return doc.array();
    if (doc.isObject()) {
        const QJsonValue blocks = doc.object().value(QLatin1String("blocks"));
        if (blocks.isArray())
            return itemsFromBlocks(blocks.toArray());
    }
    return {};
}

void Script::appendTextBlock(const QString &text)
{
    if (text.isEmpty())
        return;
    QJsonArray items = contentItems();
    items.append(QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), text}});
    jsonData = indentedJson(items);
}

void Script::appendImageBlock(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QJsonArray items = contentItems();
    items.append(QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("value"), fileName}});
    jsonData = indentedJson(items);
    addImageFile(fileName);
}

void Script::addImageFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QStringList names;
    if (!imageFiles.isEmpty())
        names = imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (names.contains(fileName, Qt::CaseSensitive))
        return;
    names.append(fileName);
    imageFiles = names.join(QLatin1Char('|'));
    if (!imageFiles.isEmpty())
        imageFiles.append(QLatin1Char('|'));
}

bool Script::hasImages() const
{
    if (!hasImagesComputed) {
        hasImagesValue = !imageFiles.isEmpty();
        hasImagesComputed = true;
    }
    return hasImagesValue;
}

void registerRecordMetaTypes()
{
    qRegisterMetaType<Script>("Script");
    qRegisterMetaType<QList<Script>>("QList<Script>");
    qRegisterMetaType<Category>("Category");
    qRegisterMetaType<QList<Category>>("QList<Category>");
    qRegisterMetaType<FrequentPhrase>("FrequentPhrase");
    qRegisterMetaType<QList<FrequentPhrase>>("QList<FrequentPhrase>");
}

// Every program that uses scripts links this file, so the record types are
// known by name before the first queued connection is made.
Q_CONSTRUCTOR_FUNCTION(registerRecordMetaTypes)
