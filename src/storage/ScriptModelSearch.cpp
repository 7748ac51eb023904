// ScriptModel: the in-memory keyword search and its cache.

#include "storage/ScriptModel.h"

#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <array>

namespace {

// The category that holds AI-generated scripts for a while; its scripts
// never show up in the keyword search.
const QRegularExpression &aiTempCategoryName()
{
    static const QRegularExpression re(QStringLiteral("^AI推荐\\s*[\\(（]\\s*临时\\s*[\\)）]$"));
    return re;
}

enum MatchFlag { TitleMatch = 1, ContentMatch = 2, TagMatch = 4 };

// Whether a keyword tag and a term contain one another: the tag contains the
// term, or the term contains a tag of two or more characters. Both folded.
bool tagMatches(const QStringList &foldedTags, const QString &foldedTerm)
{
    for (const QString &tag : foldedTags) {
        if (tag.isEmpty())
            continue;
        if (tag.contains(foldedTerm))
            return true;
        if (tag.size() > 1 && foldedTerm.contains(tag))
            return true;
    }
    return false;
}

} // namespace

void ScriptModel::rebuildScriptCache(const QList<Script> &scripts)
{
    QSet<int> aiTempCategories;
    if (m_databaseManager) {
        QSqlQuery q(m_databaseManager->database());
        if (q.exec(QStringLiteral("SELECT id, name FROM categories"))) {
            while (q.next()) {
                if (aiTempCategoryName().match(q.value(QStringLiteral("name")).toString().trimmed()).hasMatch())
                    aiTempCategories.insert(q.value(QStringLiteral("id")).toInt());
            }
        }
    }

    // Folded keys are built once here; searches and the cache order use them.
    struct Row
    {
        const Script *script;
        SearchEntry entry;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(scripts.size()));
    for (const Script &s : scripts) {
        if (s.isTemporary || aiTempCategories.contains(s.categoryId) || m_deleteTombstones.contains(s.id))
            continue;
        Row row{&s, {}};
        row.entry.title = s.title.toCaseFolded();
        row.entry.plainContent = s.plainContent.toCaseFolded();
        if (!s.matchKeywords.isEmpty())
            row.entry.tags = Global::splitTags(s.matchKeywords.toCaseFolded());
        rows.push_back(std::move(row));
    }
    // Cache order: sort order, then title without regard to case, then id.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.script->sortOrder != b.script->sortOrder)
            return a.script->sortOrder < b.script->sortOrder;
        const int c = a.entry.title.compare(b.entry.title);
        if (c != 0)
            return c < 0;
        return a.script->id < b.script->id;
    });

    m_scriptCache.clear();
    m_scriptCache.reserve(qsizetype(rows.size()));
    m_searchIndex.clear();
    m_searchIndex.reserve(rows.size());
    for (Row &row : rows) {
        m_scriptCache.append(*row.script);
        m_searchIndex.push_back(std::move(row.entry));
    }
    m_scriptCacheValid = true;
}

void ScriptModel::ensureScriptCache()
{
    if (m_scriptCacheValid)
        return;
    purgeDeleteTombstones();
    rebuildScriptCache(getAllScripts());
}

QList<Script> ScriptModel::searchScripts(const QString &keyword)
{
    const QString query = keyword.trimmed();
    if (query.isEmpty())
        return {};
    ensureScriptCache();

    QStringList terms = Global::splitKeywords(query);
    for (QString &term : terms)
        term = term.toCaseFolded();
    if (terms.isEmpty())
        return {};

    // The cache is already in the tie-break order (sort order, title, id), so
    // ranking is a stable split into the four rank buckets.
    std::array<QList<Script>, 4> buckets;
    buckets[0].reserve(m_scriptCache.size() / 4 + 4);
    const qsizetype count = m_scriptCache.size();
    for (qsizetype i = 0; i < count; ++i) {
        const SearchEntry &e = m_searchIndex[size_t(i)];
        bool hit = true;
        for (const QString &term : terms) {
            if (!e.title.contains(term) && !e.plainContent.contains(term)
                && !(!e.tags.isEmpty() && tagMatches(e.tags, term))) {
                hit = false;
                break;
            }
        }
        if (!hit)
            continue;
        // Match flags of the hit: which places any term occurs in.
        int flags = 0;
        for (const QString &term : terms) {
            if (e.title.contains(term))
                flags |= TitleMatch;
            if (e.plainContent.contains(term))
                flags |= ContentMatch;
            if (!e.tags.isEmpty() && tagMatches(e.tags, term))
                flags |= TagMatch;
        }
        const int rank = (flags & TagMatch) ? 0 : (flags & TitleMatch) ? 1 : (flags & ContentMatch) ? 2 : 3;
        buckets[size_t(rank)].append(m_scriptCache.at(i));
    }
    QList<Script> result = std::move(buckets[0]);
    for (size_t r = 1; r < buckets.size(); ++r)
        result.append(buckets[r]);
    return result;
}
