#pragma once

// The rows a script retrieval scores: every ordinary script with customer
// phrasings (id, sort order, phrasings), grouped by category and kept in
// memory between retrievals, so that a retrieval for a customer message does
// not read the whole scripts table again.
//
// What is kept stays true through the store's per-category versions, which
// the store raises on every insert, update and delete of a script, whoever
// writes it: each read compares them and reads again only the categories
// whose version moved. A store without versions, or one that is not a file
// (an in-memory database), is read afresh each time.
//
// Process-wide and thread-safe: each caller reads with the connection of its
// own thread; what it gets is an immutable snapshot that later writes never
// change.

#include "ai/NLPIntentMatcher.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace retrieval {

// The candidate rows of one category; texts sit in one buffer. The
// phrasings of row i are tokenised once, when the row is read, as text i of
// prepared (with the matcher's dictionaries of that moment).
struct CategoryRows
{
    struct Row
    {
        int id = 0;
        int sortOrder = 0;
        quint32 start = 0;   // of the phrasings in text
        quint32 length = 0;
    };
    std::vector<Row> rows;
    std::vector<char16_t> text;
    NLPIntentMatcher::PreparedKeywords prepared;

    QStringView keywords(const Row &row) const { return QStringView(text.data() + row.start, qsizetype(row.length)); }
};

struct CandidateSnapshot
{
    QHash<int, std::shared_ptr<const CategoryRows>> categories;
    qsizetype rowCount = 0;
};

// The candidates of the store behind db as it is now. Null when they cannot
// be read (the error is logged).
std::shared_ptr<const CandidateSnapshot> currentCandidates(const QSqlDatabase &db);

// Forgets what is kept (for tests and after a store was replaced in place).
void dropCandidates();

// The statement that reads the candidate rows: of every category, or of the
// one bound to its only placeholder.
QString candidateSql(bool oneCategory);
// The one-category statement for a store without the phrasings index.
QString categoryThroughTable();

} // namespace retrieval
