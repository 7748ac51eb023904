#include "importexport/ImportScript.h"

#include "core/Global.h"
#include "platform/Platform.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <QJsonArray>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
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

// ---- ImportScripts

namespace {

qsizetype g_blockForTesting = 0;
std::atomic<bool> g_readsFail{false};
// The records every list holds in memory (lists end on pool threads too),
// and the most since the tests' last reset.
std::atomic<qsizetype> g_resident{0};
std::atomic<qsizetype> g_residentPeak{0};

// A block as bytes: each record's members, and the texts records share once
// per block (the records that shared them share them again when read back).
QByteArray blockBytes(const QList<ImportScript> &block)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    QHash<const ImportScript::Shared *, qint32> shared;
    const ImportScript::Shared *none = emptyShared().constData();
    out << qint32(block.size());
    for (const ImportScript &s : block) {
        const ImportScript::Shared *more = s.shared.constData();
        if (more == none) {
            out << qint32(-1);
        } else if (const auto it = shared.constFind(more); it != shared.cend()) {
            out << it.value();
        } else {
            const qint32 index = qint32(shared.size());
            shared.insert(more, index);
            out << index << more->product << more->jsonData << more->imageFiles << more->color << more->textColor
                << more->createdAt << more->updatedAt << more->attachmentFile << more->other;
        }
        out << qint32(s.id) << qint32(s.categoryId) << qint32(s.itemType) << qint32(s.sortOrder) << qint32(s.cloudId)
            << qint32(s.cloudCategoryId) << qint32(s.sourceRow) << qint32(s.teamId) << s.teamNull << s.overwrite
            << s.jsonDataFromContent << s.fields << s.title << s.plainContent << s.hotkey << s.matchKeywords;
    }
    return bytes;
}

bool readBlock(const QByteArray &bytes, QList<ImportScript> *block)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QList<QSharedDataPointer<ImportScript::Shared>> shared;
    qint32 count = 0;
    in >> count;
    block->clear();
    block->reserve(count);
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ImportScript s;
        qint32 index = 0;
        in >> index;
        if (index == shared.size()) {
            QSharedDataPointer<ImportScript::Shared> more(new ImportScript::Shared);
            in >> more->product >> more->jsonData >> more->imageFiles >> more->color >> more->textColor
                >> more->createdAt >> more->updatedAt >> more->attachmentFile >> more->other;
            shared.append(more);
        }
        if (index >= 0 && index < shared.size())
            s.shared = shared.at(index);
        qint32 v[8] = {};
        for (qint32 &n : v)
            in >> n;
        s.id = v[0];
        s.categoryId = v[1];
        s.itemType = v[2];
        s.sortOrder = v[3];
        s.cloudId = v[4];
        s.cloudCategoryId = v[5];
        s.sourceRow = v[6];
        s.teamId = v[7];
        in >> s.teamNull >> s.overwrite >> s.jsonDataFromContent >> s.fields >> s.title >> s.plainContent >> s.hotkey
            >> s.matchKeywords;
        block->append(std::move(s));
    }
    return in.status() == QDataStream::Ok && block->size() == count;
}

std::FILE *openReadWrite(const QString &name)
{
#if defined(Q_OS_WIN)
    return _wfopen(reinterpret_cast<const wchar_t *>(name.utf16()), L"w+b");
#else
    return std::fopen(QFile::encodeName(name).constData(), "w+b");
#endif
}

bool seek(std::FILE *file, qint64 at)
{
#if defined(Q_OS_WIN)
    return _fseeki64(file, at, SEEK_SET) == 0;
#else
    return fseeko(file, off_t(at), SEEK_SET) == 0;
#endif
}

} // namespace

// The file the blocks wait in. The system removes it once it is closed, or
// its name goes from the folder as soon as it is open (the open file stays),
// so that not even a process killed mid-import leaves its records behind.
struct ImportScripts::Spool
{
    std::FILE *file = nullptr;
    QString name; // still to remove when the file is closed
    qint64 end = 0;
    bool failed = false;             // the file could not be made or written: blocks stay in memory
    QHash<qsizetype, QPair<qint64, qint64>> places; // blocks in the file: where and how long
    QList<qsizetype> cached;         // blocks read back, the last used last
    QSet<qsizetype> changed;         // of these, the ones changed since

    ~Spool()
    {
        if (file)
            std::fclose(file);
        if (!name.isEmpty())
            QFile::remove(name);
    }

    bool open()
    {
        if (file || failed)
            return file != nullptr;
        QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/tivra-import-XXXXXX"));
        temporary.setAutoRemove(false);
        if (!temporary.open()) {
            failed = true;
            return false;
        }
        name = temporary.fileName();
        temporary.close();
        // Where the system removes the file itself once it is closed (on
        // Windows an open file keeps its name), or else its name goes now.
        file = tivra::platform::current().system().openScratchFile(name);
        if (file) {
            name.clear();
            return true;
        }
        file = openReadWrite(name);
        if (!file) {
            failed = true;
            return false;
        }
        if (QFile::remove(name))
            name.clear();
        return true;
    }

    bool write(const QByteArray &bytes, qint64 *at)
    {
        if (!open())
            return false;
        if (!seek(file, end)
            || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size())
            || std::fflush(file) != 0) {
            failed = true;
            return false;
        }
        *at = end;
        end += bytes.size();
        return true;
    }

    QByteArray read(qint64 at, qint64 length)
    {
        if (g_readsFail.load())
            return QByteArray();
        QByteArray bytes(length, Qt::Uninitialized);
        if (!seek(file, at)
            || std::fread(bytes.data(), 1, size_t(length), file) != size_t(length))
            return QByteArray();
        return bytes;
    }
};

ImportScripts::ImportScripts()
    : m_block(blockSize())
{
}

ImportScripts::~ImportScripts()
{
    countResident(-m_resident);
}

ImportScripts::ImportScripts(ImportScripts &&other) noexcept
    : m_blocks(std::move(other.m_blocks))
    , m_size(std::exchange(other.m_size, 0))
    , m_block(other.m_block)
    , m_resident(std::exchange(other.m_resident, 0))
    , m_spool(std::move(other.m_spool))
{
}

ImportScripts &ImportScripts::operator=(ImportScripts &&other) noexcept
{
    if (this != &other) {
        countResident(-m_resident);
        m_blocks = std::move(other.m_blocks);
        other.m_blocks.clear();
        m_size = std::exchange(other.m_size, 0);
        m_block = other.m_block;
        m_resident = std::exchange(other.m_resident, 0);
        m_spool = std::move(other.m_spool);
    }
    return *this;
}

qsizetype ImportScripts::blockSize()
{
    return g_blockForTesting > 0 ? g_blockForTesting : kBlock;
}

void ImportScripts::setBlockSizeForTesting(qsizetype records)
{
    g_blockForTesting = qMax<qsizetype>(0, records);
}

qsizetype ImportScripts::residentPeakForTesting()
{
    return g_residentPeak.load();
}

void ImportScripts::setReadsFailForTesting(bool fail)
{
    g_readsFail.store(fail);
}

void ImportScripts::resetResidentPeakForTesting()
{
    g_residentPeak.store(g_resident.load());
}

void ImportScripts::countResident(qsizetype delta) const
{
    m_resident += delta;
    const qsizetype all = g_resident.fetch_add(delta) + delta;
    qsizetype peak = g_residentPeak.load();
    while (all > peak && !g_residentPeak.compare_exchange_weak(peak, all)) {
    }
}

// Puts block b (full, not the last) into the file and frees it; a block the
// file cannot take stays in memory.
void ImportScripts::keepInFile(qsizetype b) const
{
    if (!m_spool)
        m_spool = std::make_unique<Spool>();
    QList<ImportScript> &records = m_blocks[b];
    if (records.isEmpty())
        return;
    qint64 at = 0;
    const QByteArray bytes = blockBytes(records);
    if (!m_spool->write(bytes, &at)) {
        // It stays in memory, where it is read from from now on.
        m_spool->places.remove(b);
        m_spool->changed.remove(b);
        m_spool->cached.removeAll(b);
        return;
    }
    m_spool->places.insert(b, {at, bytes.size()});
    m_spool->changed.remove(b);
    m_spool->cached.removeAll(b);
    countResident(-records.size());
    records = QList<ImportScript>();
}

QList<ImportScript> &ImportScripts::block(qsizetype b, bool changes) const
{
    QList<ImportScript> &records = m_blocks[b];
    if (!m_spool || !m_spool->places.contains(b))
        return records; // in memory all along
    if (m_spool->cached.contains(b)) {
        m_spool->cached.removeAll(b);
        m_spool->cached.append(b);
    } else {
        while (m_spool->cached.size() >= kCachedBlocks) {
            const qsizetype old = m_spool->cached.takeFirst();
            if (m_spool->changed.contains(old)) {
                keepInFile(old);
            } else {
                countResident(-m_blocks[old].size());
                m_blocks[old] = QList<ImportScript>();
            }
        }
        const QPair<qint64, qint64> place = m_spool->places.value(b);
        if (!readBlock(m_spool->read(place.first, place.second), &records))
            throw std::runtime_error("the import's temporary file could not be read back");
        countResident(records.size());
        m_spool->cached.append(b);
    }
    if (changes)
        m_spool->changed.insert(b);
    return records;
}

const ImportScript &ImportScripts::at(qsizetype i) const
{
    return block(i / m_block, false).at(i % m_block);
}

ImportScript &ImportScripts::operator[](qsizetype i)
{
    return block(i / m_block, true)[i % m_block];
}

void ImportScripts::append(ImportScript script)
{
    if (m_size % m_block == 0) {
        // The block before is full: beyond the first few, it waits in the
        // file until it is used again.
        const qsizetype full = m_blocks.size();
        if (full >= kMemoryBlocks)
            for (qsizetype b = 0; b < full; ++b)
                if (!m_blocks.at(b).isEmpty() && !(m_spool && m_spool->cached.contains(b)))
                    keepInFile(b);
        m_blocks.append(QList<ImportScript>());
        m_blocks.last().reserve(m_block);
    }
    block(m_blocks.size() - 1, true).append(std::move(script));
    countResident(1);
    ++m_size;
}

void ImportScripts::truncate(qsizetype n)
{
    if (n >= m_size)
        return;
    m_size = qMax<qsizetype>(0, n);
    const qsizetype blocks = (m_size + m_block - 1) / m_block;
    if (blocks > 0) {
        // The new last block is in memory, where it grows again.
        QList<ImportScript> last = block(blocks - 1, false);
        if (m_spool) {
            m_spool->places.remove(blocks - 1);
            m_spool->cached.removeAll(blocks - 1);
            m_spool->changed.remove(blocks - 1);
        }
        countResident(-m_blocks[blocks - 1].size());
        m_blocks[blocks - 1] = QList<ImportScript>();
        if (m_size % m_block != 0)
            last.resize(m_size % m_block);
        countResident(last.size());
        m_blocks[blocks - 1] = std::move(last);
    }
    for (qsizetype b = blocks; b < m_blocks.size(); ++b) {
        countResident(-m_blocks.at(b).size());
        if (m_spool) {
            m_spool->places.remove(b);
            m_spool->cached.removeAll(b);
            m_spool->changed.remove(b);
        }
    }
    m_blocks.resize(blocks);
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
