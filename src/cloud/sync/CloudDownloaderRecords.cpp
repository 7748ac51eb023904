#include "cloud/sync/CloudDownloaderRecords.h"

#include "core/Global.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CloudRecords {

namespace {

int wholeInt(double d)
{
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<int>(d);
}

QVariant keywordsOfText(const QString &text)
{
    // A single tag without separators or outer spaces is its own result.
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace()) {
        bool separator = false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u',' || u == 0xFF0C || u == u'\n' || u == u'\r') {
                separator = true;
                break;
            }
        }
        if (!separator)
            return text;
    }
    return Global::splitTags(text).join(QLatin1Char('\n'));
}

QVariant imageFilesOfText(const QString &text, int *droppedNames);
QVariant attachmentFileOfText(const QString &text, bool *changed);

} // namespace

int toInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    return wholeInt(value.toDouble());
}

int toInt(const FieldValue &value)
{
    return value.kind == FieldValue::Number ? wholeInt(value.number) : 0;
}

FieldValue fieldValue(const QJsonValue &value)
{
    FieldValue f;
    switch (value.type()) {
    case QJsonValue::Undefined:
        break;
    case QJsonValue::Null:
        f.kind = FieldValue::Null;
        break;
    case QJsonValue::Bool:
        f.kind = FieldValue::Bool;
        break;
    case QJsonValue::Double:
        f.kind = FieldValue::Number;
        f.number = value.toDouble();
        break;
    case QJsonValue::String:
        f.kind = FieldValue::Text;
        f.text = value.toString();
        break;
    default:
        f.kind = FieldValue::Other;
        break;
    }
    return f;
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

QVariant toText(const FieldValue &value)
{
    return value.kind == FieldValue::Text ? QVariant(value.text) : nullText();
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
    return keywordsOfText(value.toString());
}

QVariant keywords(const FieldValue &value)
{
    return value.kind == FieldValue::Text ? keywordsOfText(value.text) : nullText();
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
    return imageFilesOfText(value.toString(), droppedNames);
}

QVariant imageFiles(const FieldValue &value, int *droppedNames)
{
    if (droppedNames)
        *droppedNames = 0;
    if (value.kind != FieldValue::Text)
        return nullText();
    return imageFilesOfText(value.text, droppedNames);
}

namespace {

QVariant imageFilesOfText(const QString &text, int *droppedNames)
{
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

} // namespace

QVariant attachmentFile(const QJsonValue &value, bool *changed)
{
    if (changed)
        *changed = false;
    if (!value.isString())
        return nullText();
    return attachmentFileOfText(value.toString(), changed);
}

QVariant attachmentFile(const FieldValue &value, bool *changed)
{
    if (changed)
        *changed = false;
    if (value.kind != FieldValue::Text)
        return nullText();
    return attachmentFileOfText(value.text, changed);
}

namespace {

QVariant attachmentFileOfText(const QString &text, bool *changed)
{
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

} // namespace

ScriptFields scriptFields(const QJsonObject &s)
{
    ScriptFields f;
    f.id = fieldValue(s.value(QLatin1String("id")));
    f.categoryId = fieldValue(s.value(QLatin1String("category_id")));
    f.title = fieldValue(s.value(QLatin1String("title")));
    f.plainContent = fieldValue(s.value(QLatin1String("plain_content")));
    f.jsonData = fieldValue(s.value(QLatin1String("json_data")));
    f.imageFiles = fieldValue(s.value(QLatin1String("image_files")));
    f.color = fieldValue(s.value(QLatin1String("color")));
    f.textColor = fieldValue(s.value(QLatin1String("text_color")));
    f.sortOrder = fieldValue(s.value(QLatin1String("sort_order")));
    f.itemType = fieldValue(s.value(QLatin1String("item_type")));
    f.hotkey = fieldValue(s.value(QLatin1String("hotkey")));
    f.matchKeywords = fieldValue(s.value(QLatin1String("match_keywords")));
    f.attachmentFile = fieldValue(s.value(QLatin1String("attachment_file")));
    f.createdAt = fieldValue(s.value(QLatin1String("created_at")));
    f.updatedAt = fieldValue(s.value(QLatin1String("updated_at")));
    f.teamId = fieldValue(s.value(QLatin1String("team_id")));
    return f;
}

namespace {

void readField(const JsonListReader::Value &v, FieldValue *f)
{
    using V = JsonListReader::Value;
    f->text = QString();
    f->number = 0;
    switch (v.type) {
    case V::Null:
        f->kind = FieldValue::Null;
        break;
    case V::True:
    case V::False:
        f->kind = FieldValue::Bool;
        break;
    case V::Number:
        f->kind = JsonListReader::toDouble(v, &f->number) ? FieldValue::Number : FieldValue::Other;
        break;
    case V::String:
        f->kind = FieldValue::Text;
        f->text = JsonListReader::toString(v);
        break;
    case V::Array:
    case V::Object:
        f->kind = FieldValue::Other;
        break;
    default:
        f->kind = FieldValue::Missing;
        break;
    }
}

} // namespace

void readScriptFields(const JsonListReader::Value &element, ScriptFields *out)
{
    *out = ScriptFields();
    out->element = element;
    JsonListReader::Members members(element);
    QByteArrayView key;
    JsonListReader::Value value;
    while (members.next(&key, &value)) {
        FieldValue *field = nullptr;
        switch (key.size()) {
        case 2:
            if (key == "id")
                field = &out->id;
            break;
        case 5:
            if (key == "title")
                field = &out->title;
            else if (key == "color")
                field = &out->color;
            break;
        case 6:
            if (key == "hotkey")
                field = &out->hotkey;
            break;
        case 7:
            if (key == "team_id")
                field = &out->teamId;
            break;
        case 9:
            if (key == "json_data") {
                // Decoded once: the text to store and the UTF-8 the image check reads.
                out->jsonDataUtf8 = QByteArray();
                if (value.type == JsonListReader::Value::String && JsonListReader::toUtf8(value, &out->jsonDataUtf8)) {
                    out->jsonData.kind = FieldValue::Text;
                    out->jsonData.number = 0;
                    out->jsonData.text = out->jsonDataUtf8.isEmpty() ? JsonListReader::toString(value)
                                                                     : QString::fromUtf8(out->jsonDataUtf8);
                    continue;
                }
                out->jsonDataUtf8 = QByteArray();
                field = &out->jsonData;
            } else if (key == "item_type") {
                field = &out->itemType;
            }
            break;
        case 10:
            if (key == "sort_order")
                field = &out->sortOrder;
            else if (key == "text_color")
                field = &out->textColor;
            else if (key == "created_at")
                field = &out->createdAt;
            else if (key == "updated_at")
                field = &out->updatedAt;
            break;
        case 11:
            if (key == "category_id")
                field = &out->categoryId;
            else if (key == "image_files")
                field = &out->imageFiles;
            break;
        case 13:
            if (key == "plain_content")
                field = &out->plainContent;
            break;
        case 14:
            if (key == "match_keywords")
                field = &out->matchKeywords;
            break;
        case 15:
            if (key == "attachment_file")
                field = &out->attachmentFile;
            break;
        default:
            break;
        }
        if (field)
            readField(value, field);
    }
}

bool contentMayHoldImages(QByteArrayView utf8)
{
    if (!JsonListReader::isStrictJson(utf8))
        return true;
    qsizetype begin = 0;
    qsizetype end = utf8.size();
    while (begin < end && (utf8[begin] == ' ' || utf8[begin] == '\t' || utf8[begin] == '\n' || utf8[begin] == '\r'))
        ++begin;
    while (end > begin && (utf8[end - 1] == ' ' || utf8[end - 1] == '\t' || utf8[end - 1] == '\n' || utf8[end - 1] == '\r'))
        --end;
    if (begin >= end || utf8[begin] != '[')
        return true;   // the older block form and anything else: the full check decides
    JsonListReader::Span span;
    span.begin = begin;
    span.end = end;
    JsonListReader items(utf8, span);
    JsonListReader::Value item;
    while (items.next(&item)) {
        if (item.type != JsonListReader::Value::Object)
            continue;
        JsonListReader::Members members(item);
        QByteArrayView key;
        JsonListReader::Value value;
        JsonListReader::Value type;
        while (members.next(&key, &value)) {
            if (key == "type")
                type = value;
        }
        double d = 0;
        if (type.type == JsonListReader::Value::Number && JsonListReader::toDouble(type, &d) && d == 2.0)
            return true;
    }
    return false;
}

ScriptValues scriptValues(const QJsonObject &s)
{
    return scriptValues(scriptFields(s));
}

ScriptValues scriptValues(const ScriptFields &s)
{
    ScriptValues v;
    v.cloudId = toInt(s.id);
    v.title = toText(s.title);
    v.plainContent = toText(s.plainContent);
    int dropped = 0;
    v.jsonData = toText(s.jsonData);
    if (!v.jsonData.isNull()) {
        // Most contents hold no image at all: the full check, which parses
        // the content, only runs where an image item may be.
        const bool mayHoldImages = contentMayHoldImages(s.jsonDataUtf8.isNull() ? s.jsonData.text.toUtf8()
                                                                                : s.jsonDataUtf8);
        if (mayHoldImages)
            v.jsonData = ImageFileManager::withStoredImageNamesOnly(s.jsonData.text, &dropped);
    }
    if (dropped > 0)
        qWarning().noquote() << "CloudRecords::scriptValues - 内容中不合法的图片名已忽略 cloudId =" << v.cloudId
                             << "count =" << dropped;
    v.imageFiles = imageFiles(s.imageFiles, &dropped);
    if (dropped > 0)
        qWarning().noquote() << "CloudRecords::scriptValues - 忽略不合法的图片名 cloudId =" << v.cloudId
                             << "count =" << dropped;
    v.color = toText(s.color);
    v.sortOrder = toInt(s.sortOrder);
    v.itemType = toInt(s.itemType);
    v.hotkey = toText(s.hotkey);
    v.matchKeywords = keywords(s.matchKeywords);
    bool attachmentChanged = false;
    v.attachmentFile = attachmentFile(s.attachmentFile, &attachmentChanged);
    if (attachmentChanged)
        qWarning().noquote() << "CloudRecords::scriptValues - 附件名已收窄为文件名 cloudId =" << v.cloudId;
    v.createdAt = toText(s.createdAt);
    v.updatedAt = toText(s.updatedAt);
    v.teamId = (s.teamId.kind == FieldValue::Missing || s.teamId.kind == FieldValue::Null) ? nullInt()
                                                                                           : QVariant(toInt(s.teamId));
    return v;
}

QJsonObject imageFilesOf(const ScriptFields &f)
{
    if (f.imageFiles.kind == FieldValue::Text && !f.imageFiles.text.isEmpty())
        return QJsonObject{{QStringLiteral("image_files"), f.imageFiles.text}};
    if (f.imageFiles.kind == FieldValue::Other)
        return QJsonObject{
            {QStringLiteral("image_files"),
             QJsonDocument::fromJson(f.element.text.toByteArray()).object().value(QStringLiteral("image_files"))}};
    return QJsonObject();
}

} // namespace CloudRecords
