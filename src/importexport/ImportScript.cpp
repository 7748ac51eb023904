#include "importexport/ImportScript.h"

#include "core/Global.h"

#include <QHash>
#include <QJsonArray>
#include <QVariant>

#include <cmath>
#include <iterator>

namespace {

struct IntKey
{
    const char *name;
    ImportScript::Field field;
    int ImportScript::*member;
};

struct TextKey
{
    const char *name;
    ImportScript::Field field;
    QString ImportScript::*member;
};

struct SharedTextKey
{
    const char *name;
    ImportScript::Field field;
    QString ImportScript::Shared::*member;
};

const IntKey kIntKeys[] = {
    {"id", ImportScript::Id, &ImportScript::id},
    {"category_id", ImportScript::CategoryId, &ImportScript::categoryId},
    {"item_type", ImportScript::ItemType, &ImportScript::itemType},
    {"sort_order", ImportScript::SortOrder, &ImportScript::sortOrder},
    {"cloud_id", ImportScript::CloudId, &ImportScript::cloudId},
    {"cloud_category_id", ImportScript::CloudCategoryId, &ImportScript::cloudCategoryId},
    {"source_row", ImportScript::SourceRow, &ImportScript::sourceRow},
};

const TextKey kTextKeys[] = {
    {"title", ImportScript::Title, &ImportScript::title},
    {"plain_content", ImportScript::PlainContent, &ImportScript::plainContent},
    {"hotkey", ImportScript::Hotkey, &ImportScript::hotkey},
    {"match_keywords", ImportScript::MatchKeywords, &ImportScript::matchKeywords},
};

const SharedTextKey kSharedTextKeys[] = {
    {"product", ImportScript::Product, &ImportScript::Shared::product},
    {"json_data", ImportScript::JsonData, &ImportScript::Shared::jsonData},
    {"image_files", ImportScript::ImageFiles, &ImportScript::Shared::imageFiles},
    {"color", ImportScript::Color, &ImportScript::Shared::color},
    {"text_color", ImportScript::TextColor, &ImportScript::Shared::textColor},
    {"created_at", ImportScript::CreatedAt, &ImportScript::Shared::createdAt},
    {"updated_at", ImportScript::UpdatedAt, &ImportScript::Shared::updatedAt},
    {"attachment_file", ImportScript::AttachmentFile, &ImportScript::Shared::attachmentFile},
};

const QSharedDataPointer<ImportScript::Shared> &emptyShared()
{
    static const QSharedDataPointer<ImportScript::Shared> empty(new ImportScript::Shared);
    return empty;
}

// A JSON number that an int holds exactly.
bool exactInt(const QJsonValue &v, int *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= -2147483648.0 && d <= 2147483647.0) || std::trunc(d) != d)
        return false;
    *out = int(d);
    return true;
}

} // namespace

ImportScript::ImportScript()
    : shared(emptyShared())
{
}

QString ImportScript::contentJson() const
{
    return jsonDataFromContent ? Global::textToContentJson(plainContent) : shared->jsonData;
}

void ImportScript::setOverwrite(bool on)
{
    overwrite = on;
    fields |= Overwrite;
    // Read through the const pointer: the shared texts are copied only for
    // a record that has to change them.
    if (std::as_const(shared)->other.contains(QLatin1String("overwrite")))
        shared->other.remove(QLatin1String("overwrite"));
}

QJsonObject ImportScript::toJson() const
{
    QJsonObject o;
    for (const IntKey &k : kIntKeys)
        if (fields & k.field)
            o.insert(QLatin1String(k.name), this->*k.member);
    for (const TextKey &k : kTextKeys)
        if (fields & k.field)
            o.insert(QLatin1String(k.name), this->*k.member);
    for (const SharedTextKey &k : kSharedTextKeys)
        if (fields & k.field)
            o.insert(QLatin1String(k.name), k.field == JsonData ? contentJson() : (*shared).*k.member);
    if (fields & TeamId)
        o.insert(QLatin1String("team_id"), teamNull ? QJsonValue() : QJsonValue(teamId));
    if (fields & Overwrite)
        o.insert(QLatin1String("overwrite"), overwrite);
    for (auto it = shared->other.constBegin(); it != shared->other.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

namespace {

// Where a key of the JSON form goes: the index of its entry in one of the
// tables, found once for all records.
struct KeySlot
{
    enum Kind { Int, Text, SharedText, Team, Overwrite } kind;
    int index;
};

const QHash<QString, KeySlot> &keySlots()
{
    static const QHash<QString, KeySlot> keyTable = [] {
        QHash<QString, KeySlot> map;
        for (int i = 0; i < int(std::size(kIntKeys)); ++i)
            map.insert(QLatin1String(kIntKeys[i].name), {KeySlot::Int, i});
        for (int i = 0; i < int(std::size(kTextKeys)); ++i)
            map.insert(QLatin1String(kTextKeys[i].name), {KeySlot::Text, i});
        for (int i = 0; i < int(std::size(kSharedTextKeys)); ++i)
            map.insert(QLatin1String(kSharedTextKeys[i].name), {KeySlot::SharedText, i});
        map.insert(QStringLiteral("team_id"), {KeySlot::Team, 0});
        map.insert(QStringLiteral("overwrite"), {KeySlot::Overwrite, 0});
        return map;
    }();
    return keyTable;
}

} // namespace

ImportScript ImportScript::fromJson(const QJsonObject &object)
{
    ImportScript s;
    s.shared = new Shared;
    Shared &more = *s.shared;
    const QHash<QString, KeySlot> &keyTable = keySlots();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto place = keyTable.constFind(key);
        // A text, or anything else kept as it came.
        const auto takeText = [&](QString &member, Field field) {
            if (value.isString()) {
                member = value.toString();
                s.fields |= field;
            } else {
                more.other.insert(key, value);
            }
        };
        if (place == keyTable.cend()) {
            more.other.insert(key, value);
            continue;
        }
        switch (place->kind) {
        case KeySlot::Int: {
            const IntKey &k = kIntKeys[place->index];
            if (exactInt(value, &(s.*k.member))) {
                s.fields |= k.field;
            } else {
                s.*k.member = value.toVariant().toInt();
                more.other.insert(key, value);
            }
            break;
        }
        case KeySlot::Text:
            takeText(s.*kTextKeys[place->index].member, kTextKeys[place->index].field);
            break;
        case KeySlot::SharedText:
            takeText(more.*kSharedTextKeys[place->index].member, kSharedTextKeys[place->index].field);
            break;
        case KeySlot::Team:
            if (value.isNull() || exactInt(value, &s.teamId)) {
                s.teamNull = value.isNull();
                s.fields |= TeamId;
            } else {
                s.teamId = value.toVariant().toInt();
                s.teamNull = value.isUndefined();
                more.other.insert(key, value);
            }
            break;
        case KeySlot::Overwrite:
            if (value.isBool()) {
                s.overwrite = value.toBool();
                s.fields |= Overwrite;
            } else {
                more.other.insert(key, value);
            }
            break;
        }
    }
    return s;
}

void ImportScripts::append(ImportScript script)
{
    if (m_size % kBlock == 0) {
        m_blocks.append(QList<ImportScript>());
        m_blocks.last().reserve(kBlock);
    }
    m_blocks.last().append(std::move(script));
    ++m_size;
}

void ImportScripts::truncate(qsizetype n)
{
    if (n >= m_size)
        return;
    m_size = qMax<qsizetype>(0, n);
    m_blocks.resize((m_size + kBlock - 1) / kBlock);
    if (m_size % kBlock != 0)
        m_blocks.last().resize(m_size % kBlock);
}

QJsonArray importscripts::toJson(const ImportScripts &scripts)
{
    QJsonArray array;
    for (const ImportScript &s : scripts)
        array.append(s.toJson());
    return array;
}

ImportScripts importscripts::fromJson(const QJsonArray &scripts)
{
    ImportScripts list;
    for (const QJsonValue &v : scripts)
        list.append(ImportScript::fromJson(v.toObject()));
    return list;
}
