#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <memory>
#include <type_traits>

// One script record of an import on its way from a file to the cloud and the
// local store. The import's JSON form of a script (the form the cloud request
// and the local write-back read) carries some twenty keys; a library of a
// hundred thousand rows as JSON objects takes several hundred megabytes, so
// the records are kept as members and turned into JSON a batch at a time.
//
// toJson() gives the JSON form key for key: a key the record came without
// stays away. fromJson() takes any JSON form without loss: a value of a type
// the member does not hold (a text id, a fractional number) is kept as it
// came and given back by toJson(), while the member holds what the import's
// readers of that key take from it (a number read as an int, anything else
// read as a text is empty).
struct ImportScript
{
    enum Field : quint32 {
        Id = 1u << 0,
        CategoryId = 1u << 1,
        Product = 1u << 2,
        Title = 1u << 3,
        PlainContent = 1u << 4,
        JsonData = 1u << 5,
        ImageFiles = 1u << 6,
        ItemType = 1u << 7,
        Hotkey = 1u << 8,
        MatchKeywords = 1u << 9,
        Color = 1u << 10,
        TextColor = 1u << 11,
        SortOrder = 1u << 12,
        CreatedAt = 1u << 13,
        UpdatedAt = 1u << 14,
        CloudId = 1u << 15,
        CloudCategoryId = 1u << 16,
        SourceRow = 1u << 17,
        TeamId = 1u << 18,
        AttachmentFile = 1u << 19,
        Overwrite = 1u << 20,
    };

    // The texts that most records of a file leave empty or have alike (a
    // reader gives all its rows one of these), and the keys of other names
    // and values of other types, as they came.
    struct Shared : QSharedData
    {
        QString product;
        QString jsonData;
        QString imageFiles;
        QString color;
        QString textColor;
        QString createdAt;
        QString updatedAt;
        QString attachmentFile;
        QJsonObject other;
    };

    ImportScript();

    int id = 0;
    int categoryId = 0;
    int itemType = 0;
    int sortOrder = 0;
    int cloudId = 0;
    int cloudCategoryId = 0;
    int sourceRow = 0;
    int teamId = 0; // 0 with teamNull: the JSON null
    bool teamNull = true;
    bool overwrite = false;
    // json_data is the content's own form (Global::textToContentJson of the
    // plain content), made when the JSON form is asked for.
    bool jsonDataFromContent = false;
    quint32 fields = 0; // the keys the record has
    QString title;
    QString plainContent;
    QString hotkey;
    QString matchKeywords;
    QSharedDataPointer<Shared> shared;

    bool has(Field f) const { return (fields & f) != 0; }
    QString contentJson() const;
    void setOverwrite(bool on);

    QJsonObject toJson() const;
    static ImportScript fromJson(const QJsonObject &object);
};
Q_DECLARE_TYPEINFO(ImportScript, Q_RELOCATABLE_TYPE);

// The records of one import, in file order. They are kept in blocks of a
// fixed size rather than in one array: a single array of a hundred thousand
// records is tens of megabytes that each growth copies whole, a pause the
// window would show while a file is read.
//
// A list of more than a few blocks keeps only the block it grows and the few
// last used in memory: the others wait in a temporary file (removed with the
// list, and at once from the folder where the system allows it), so that
// what an import holds follows the piece it works on, not the file. A
// reference a list gives stays valid while no more than two other blocks
// are used after it.
class ImportScripts
{
public:
    static constexpr qsizetype kBlock = 512;
    // Blocks held in memory before the list begins to keep blocks in its file.
    static constexpr int kMemoryBlocks = 8;
    // Blocks read back from the file and kept while they are used.
    static constexpr int kCachedBlocks = 3;

    template <bool Const>
    class Iterator
    {
    public:
        using List = std::conditional_t<Const, const ImportScripts, ImportScripts>;
        using Ref = std::conditional_t<Const, const ImportScript &, ImportScript &>;
        Iterator(List *list, qsizetype index)
            : m_list(list)
            , m_index(index)
        {
        }
        Ref operator*() const { return (*m_list)[m_index]; }
        Iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator &o) const { return m_index == o.m_index; }
        bool operator!=(const Iterator &o) const { return m_index != o.m_index; }

    private:
        List *m_list;
        qsizetype m_index;
    };

    ImportScripts();
    ~ImportScripts();
    ImportScripts(ImportScripts &&other) noexcept;
    ImportScripts &operator=(ImportScripts &&other) noexcept;
    ImportScripts(const ImportScripts &) = delete;
    ImportScripts &operator=(const ImportScripts &) = delete;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ImportScript &at(qsizetype i) const;
    const ImportScript &operator[](qsizetype i) const { return at(i); }
    ImportScript &operator[](qsizetype i);
    void append(ImportScript script);
    // Keeps the first n records (n no more than size()).
    void truncate(qsizetype n);

    Iterator<true> begin() const { return {this, 0}; }
    Iterator<true> end() const { return {this, m_size}; }
    Iterator<false> begin() { return {this, 0}; }
    Iterator<false> end() { return {this, m_size}; }

    // For tests: the size of a block (0: kBlock again), and the most records
    // any list held in memory at once since the last reset.
    static void setBlockSizeForTesting(qsizetype records);
    static qsizetype residentPeakForTesting();
    static void resetResidentPeakForTesting();
    // For tests: every read of the list's file fails (as a damaged disk's).
    static void setReadsFailForTesting(bool fail);

private:
    struct Spool;
    static qsizetype blockSize();
    // The block of record i in memory (read back from the file if need be).
    QList<ImportScript> &block(qsizetype b, bool changes) const;
    void keepInFile(qsizetype b) const;
    void countResident(qsizetype delta) const;

    mutable QList<QList<ImportScript>> m_blocks;
    qsizetype m_size = 0;
    qsizetype m_block = kBlock; // the block size of this list
    mutable qsizetype m_resident = 0;
    mutable std::unique_ptr<Spool> m_spool;
};

namespace importscripts {
QJsonArray toJson(const ImportScripts &scripts);
ImportScripts fromJson(const QJsonArray &scripts);
} // namespace importscripts
