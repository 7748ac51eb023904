// The reader of large reply lists against Qt's JSON parser: every text the
// reader's check accepts must parse, the list it finds must be the array the
// parser finds at "data"."data", and every script the writers read from the
// text must have the fields they read from the parsed object.
// Input: a reply body.

#include "cloud/sync/CloudDownloaderRecords.h"
#include "core/JsonListReader.h"
#include "support/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <cstdlib>

using namespace CloudRecords;

namespace {

bool sameField(const FieldValue &a, const FieldValue &b)
{
    if (a.kind != b.kind || a.text != b.text || a.text.isNull() != b.text.isNull())
        return false;
    return a.kind != FieldValue::Number || a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
}

bool sameFields(const ScriptFields &a, const ScriptFields &b)
{
    return sameField(a.id, b.id) && sameField(a.categoryId, b.categoryId) && sameField(a.title, b.title)
           && sameField(a.plainContent, b.plainContent) && sameField(a.jsonData, b.jsonData)
           && sameField(a.imageFiles, b.imageFiles) && sameField(a.color, b.color)
           && sameField(a.textColor, b.textColor) && sameField(a.sortOrder, b.sortOrder)
           && sameField(a.itemType, b.itemType) && sameField(a.hotkey, b.hotkey)
           && sameField(a.matchKeywords, b.matchKeywords) && sameField(a.attachmentFile, b.attachmentFile)
           && sameField(a.createdAt, b.createdAt) && sameField(a.updatedAt, b.updatedAt)
           && sameField(a.teamId, b.teamId);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    const QByteArray text = fuzzsupport::bytes(data, size);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool qtAccepts = error.error == QJsonParseError::NoError;
    // The parser takes only an object or an array as the whole text.
    const QByteArray trimmed = text.trimmed();
    const bool container = !trimmed.isEmpty() && (trimmed.front() == '{' || trimmed.front() == '[');
    if (JsonListReader::isStrictJson(text) && container && !qtAccepts)
        abort();   // the check let through a text the parser refuses

    JsonListReader::Span span;
    if (!JsonListReader::locate(text, {"data", "data"}, &span))
        return 0;
    if (!qtAccepts)
        abort();
    const QJsonValue list = document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("data"));
    if (!list.isArray() || list.toArray().size() != span.count)
        abort();
    const QJsonArray items = list.toArray();
    JsonListReader reader(text, span);
    JsonListReader::Value element;
    qsizetype i = 0;
    ScriptFields fromText;
    while (reader.next(&element)) {
        if (i >= items.size())
            abort();
        readScriptFields(element, &fromText);
        if (!sameFields(fromText, scriptFields(items.at(i).toObject())))
            abort();
        if (element.type == JsonListReader::Value::String
            && JsonListReader::toString(element) != items.at(i).toString())
            abort();
        ++i;
    }
    if (i != items.size())
        abort();
    return 0;
}
