// ScriptModel: the in-memory keyword search and its cache.
//
// Matching is case-insensitive: the cache keeps a case-folded copy of every
// searched field in one buffer (SearchIndex), the query terms are folded
// once, and each term is found with a vectorised scan for its first
// character followed by a comparison of the rest.

#include "storage/ScriptModel.h"

#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace {

// The category that holds AI-generated scripts for a while; its scripts
// never show up in the keyword search.
const QRegularExpression &aiTempCategoryName()
{
    static const QRegularExpression re(QStringLiteral("^AI推荐\\s*[\\(（]\\s*临时\\s*[\\)）]$"));
    return re;
}

enum MatchFlag : quint8 { TitleMatch = 1, ContentMatch = 2, TagMatch = 4 };

// First occurrence of needle in hay at or after from; -1 when none.
//
// Candidates are positions where both the needle's first and last
// character sit at the right distance, tested eight UTF-16 units at a time;
// only those are compared in full. For the short terms of a keyword search
// this skips almost every position without a call or a branch.
qsizetype findFrom(QStringView hay, QStringView needle, qsizetype from)
{
    const qsizetype n = needle.size();
    if (n == 1)
        return hay.indexOf(needle.front(), from);
    const qsizetype lastStart = hay.size() - n;
    if (from < 0)
        from = 0;
    if (from > lastStart)
        return -1;
    const char16_t *h = hay.utf16();
    const char16_t *nd = needle.utf16();
    const char16_t first = nd[0];
    const char16_t last = nd[n - 1];
    const size_t middleBytes = size_t(n - 2) * sizeof(char16_t);
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const __m128i firstV = _mm_set1_epi16(short(first));
    const __m128i lastV = _mm_set1_epi16(short(last));
    for (; i + 8 <= lastStart + 1; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + n - 1));
        uint mask = uint(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firstV), _mm_cmpeq_epi16(b, lastV))));
        while (mask) {
            const uint bit = qCountTrailingZeroBits(mask);
            const qsizetype pos = i + qsizetype(bit / 2);
            if (std::memcmp(h + pos + 1, nd + 1, middleBytes) == 0)
                return pos;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        if (h[i] == first && h[i + n - 1] == last && std::memcmp(h + i + 1, nd + 1, middleBytes) == 0)
            return i;
    }
    return -1;
}

// Match flags of one term against one script without the index: used only
// for terms holding U+0000, which the index uses as its field separator.
quint8 directMatch(const Script &s, const QString &term)
{
    quint8 flags = 0;
    if (s.title.contains(term, Qt::CaseInsensitive))
        flags |= TitleMatch;
    if (s.plainContent.contains(term, Qt::CaseInsensitive))
        flags |= ContentMatch;
    if (!s.matchKeywords.isEmpty()) {
        for (const QString &tag : Global::splitTags(s.matchKeywords)) {
            if (tag.contains(term, Qt::CaseInsensitive) || (tag.size() > 1 && term.contains(tag, Qt::CaseInsensitive))) {
                flags |= TagMatch;
                break;
            }
        }
    }
    return flags;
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
    const bool hideTombstones = !m_deleteTombstones.isEmpty() && isCurrentUser(m_tombstoneUserId);

    struct Row
    {
        const Script *script;
        QString foldedTitle;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(scripts.size()));
    qsizetype textSize = 0;
    for (const Script &s : scripts) {
        if (s.isTemporary || aiTempCategories.contains(s.categoryId)
            || (hideTombstones && m_deleteTombstones.contains(s.id)))
            continue;
        rows.push_back({&s, s.title.toCaseFolded()});
        textSize += s.title.size() + s.plainContent.size() + s.matchKeywords.size() + 3;
    }
    // Cache order: sort order, then title without regard to case, then id.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.script->sortOrder != b.script->sortOrder)
            return a.script->sortOrder < b.script->sortOrder;
        const int c = a.foldedTitle.compare(b.foldedTitle);
        if (c != 0)
            return c < 0;
        return a.script->id < b.script->id;
    });

    m_scriptCache.clear();
    m_scriptCache.reserve(qsizetype(rows.size()));
    SearchIndex index;
    index.text.reserve(textSize);
    index.fieldStart.reserve(rows.size() * 3);
    index.fieldScript.reserve(rows.size() * 3);
    index.fieldKind.reserve(rows.size() * 3);
    auto addField = [&index](int script, quint8 kind, const QString &folded) {
        index.fieldStart.push_back(index.text.size());
        index.fieldScript.push_back(script);
        index.fieldKind.push_back(kind);
        index.text += folded;
        index.text += QChar(0);
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Script &s = *rows[i].script;
        m_scriptCache.append(s);
        addField(int(i), TitleMatch, rows[i].foldedTitle);
        addField(int(i), ContentMatch, s.plainContent.toCaseFolded());
        if (!s.matchKeywords.isEmpty()) {
            for (const QString &tag : Global::splitTags(s.matchKeywords.toCaseFolded())) {
                if (tag.size() > 1) {
                    index.scriptsByTag[tag].push_back(int(i));
                    index.longestTag = qMax(index.longestTag, tag.size());
                }
                addField(int(i), TagMatch, tag);
            }
        }
    }
    m_searchIndex = std::move(index);
    m_scriptCacheValid = true;
}

void ScriptModel::ensureScriptCache()
{
    if (m_scriptCacheValid)
        return;
    purgeDeleteTombstones();
    rebuildScriptCache(getAllScripts());
}

std::vector<quint8> ScriptModel::termMatches(const QString &foldedTerm) const
{
    std::vector<quint8> flags(size_t(m_scriptCache.size()), 0);
    const SearchIndex &index = m_searchIndex;
    const QStringView text(index.text);
    const qsizetype fields = qsizetype(index.fieldStart.size());

    // A field containing the term: title, content, or a tag containing it.
    qsizetype pos = 0;
    qsizetype field = 0;
    while ((pos = findFrom(text, foldedTerm, pos)) >= 0) {
        // Matches come in text order: walk on from the previous field when
        // the next match is close, else search the rest.
        const qsizetype near = qMin(field + 8, fields - 1);
        if (index.fieldStart[size_t(near)] > pos) {
            while (index.fieldStart[size_t(field + 1)] <= pos)
                ++field;
        } else {
            const auto it = std::upper_bound(index.fieldStart.begin() + near, index.fieldStart.end(), pos);
            field = (it - index.fieldStart.begin()) - 1;
        }
        flags[size_t(index.fieldScript[size_t(field)])] |= index.fieldKind[size_t(field)];
        // One match per field is enough: go on at the next field.
        pos = field + 1 < fields ? index.fieldStart[size_t(field + 1)] : text.size();
    }
    // A tag of two or more characters contained in the term: look every
    // such piece of the term up among the tags.
    if (!index.scriptsByTag.isEmpty()) {
        for (qsizetype start = 0; start + 1 < foldedTerm.size(); ++start) {
            for (qsizetype length = 2; length <= index.longestTag && start + length <= foldedTerm.size(); ++length) {
                const auto it = index.scriptsByTag.constFind(foldedTerm.mid(start, length));
                if (it == index.scriptsByTag.constEnd())
                    continue;
                for (const int script : *it)
                    flags[size_t(script)] |= TagMatch;
            }
        }
    }
    return flags;
}

QList<Script> ScriptModel::searchScripts(const QString &keyword)
{
    const QString query = keyword.trimmed();
    if (query.isEmpty())
        return {};
    ensureScriptCache();

    const QStringList terms = Global::splitKeywords(query);
    if (terms.isEmpty())
        return {};
    const size_t count = size_t(m_scriptCache.size());

    // Per script: the union of its match flags, and whether every term
    // matched somewhere (a hit).
    std::vector<quint8> flags(count, 0);
    std::vector<quint8> hit(count, 1);
    for (const QString &term : terms) {
        std::vector<quint8> matches;
        if (term.contains(QChar(0))) {
            matches.resize(count);
            for (size_t i = 0; i < count; ++i)
                matches[i] = directMatch(m_scriptCache.at(qsizetype(i)), term);
        } else {
            matches = termMatches(term.toCaseFolded());
        }
        for (size_t i = 0; i < count; ++i) {
            if (matches[i] == 0)
                hit[i] = 0;
            else
                flags[i] |= matches[i];
        }
    }

    // The cache is already in the tie-break order (sort order, title, id), so
    // ranking is a stable split into rank buckets: tag, title, content.
    std::vector<quint8> rank(count, 3);
    std::array<qsizetype, 3> sizes = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        if (!hit[i])
            continue;
        rank[i] = (flags[i] & TagMatch) ? 0 : (flags[i] & TitleMatch) ? 1 : 2;
        ++sizes[rank[i]];
    }
    std::array<QList<Script>, 3> buckets;
    for (size_t r = 0; r < 3; ++r)
        buckets[r].reserve(r == 0 ? sizes[0] + sizes[1] + sizes[2] : sizes[r]);
    for (size_t i = 0; i < count; ++i) {
        if (rank[i] < 3)
            buckets[rank[i]].append(m_scriptCache.at(qsizetype(i)));
    }
    QList<Script> result = std::move(buckets[0]);
    result.append(buckets[1]);
    result.append(buckets[2]);
    return result;
}
