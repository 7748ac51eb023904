// ScriptModel: the in-memory keyword search and its cache.
//
// The cache keeps a light copy of every searchable script: its texts, as
// stored, in one buffer, and its numbers in an entry (SearchCache). Matching
// is case-insensitive without a folded copy of the texts: a query term is
// folded once, each of its characters then stands for the characters that
// fold to it, and a vectorised scan tests the term's first and last
// character eight UTF-16 units at a time; only those candidates are compared
// in full.
//
// Writes made through the model note the rows they touched; when the event
// loop next turns (and at the latest before the next search) those rows are
// read again and their entries replaced, so an edit costs a read of one row,
// not a reload of the table, and the search after it finds the cache current.

#include "storage/ScriptModel.h"

#include "core/Global.h"
#include "storage/DatabaseManager.h"
#include "storage/ScanWorkers.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVarLengthArray>

#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <type_traits>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TIVRA_SEARCH_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define TIVRA_SEARCH_AVX2 1
#endif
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

// A cache refresh that names more rows than this reloads the table instead.
constexpr int kMaxRefreshRows = 2000;

// The columns the cache reads, in the order the loader expects them.
const char kCacheColumns[] = "id, category_id, title, plain_content, color, text_color, sort_order, item_type, "
                             "hotkey, match_keywords, cloud_id, cloud_category_id, team_id";

inline char16_t fold16(char16_t c)
{
    const char32_t f = QChar::toCaseFolded(char32_t(c));
    return f <= 0xFFFF ? char16_t(f) : char16_t(0);
}

// Characters of the basic plane whose case folding is another character,
// listed under the character they fold to.
const QHash<char16_t, QVarLengthArray<char16_t, 4>> &foldSources()
{
    static const QHash<char16_t, QVarLengthArray<char16_t, 4>> table = [] {
        QHash<char16_t, QVarLengthArray<char16_t, 4>> t;
        for (char32_t c = 1; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const char32_t f = QChar::toCaseFolded(c);
            if (f != c && f <= 0xFFFF)
                t[char16_t(f)].append(char16_t(c));
        }
        return t;
    }();
    return table;
}

// Every character whose folding is the folded character c.
QVarLengthArray<char16_t, 4> foldClass(char16_t c)
{
    QVarLengthArray<char16_t, 4> out;
    if (fold16(c) == c)
        out.append(c);
    const auto &sources = foldSources();
    const auto it = sources.constFind(c);
    if (it != sources.constEnd())
        out.append(it->constData(), it->size());
    return out;
}

// A folded query term prepared for the scan.
struct Needle
{
    QString folded;
    std::array<char16_t, 4> first{};
    std::array<char16_t, 4> last{};
    int firstCount = 0;
    int lastCount = 0;
    bool exact = true;     // every character stands only for itself
    bool vector = true;    // the end characters' classes fit the vector test
    // Both end classes are one character or an ASCII letter in its two
    // cases: c | orMask == key tests the class with one comparison.
    bool caseBit = false;
    char16_t firstOr = 0, firstKey = 0, lastOr = 0, lastKey = 0;
};

// A class of one character (mask 0), or an ASCII letter in both cases
// (mask 0x20, key the small letter).
bool caseBitClass(const QVarLengthArray<char16_t, 4> &cls, char16_t *mask, char16_t *key)
{
    if (cls.size() == 1) {
        *mask = 0;
        *key = cls.front();
        return true;
    }
    if (cls.size() != 2)
        return false;
    const char16_t a = qMin(cls[0], cls[1]);
    const char16_t b = qMax(cls[0], cls[1]);
    if (a >= u'A' && a <= u'Z' && b == char16_t(a | 0x20)) {
        *mask = 0x20;
        *key = b;
        return true;
    }
    return false;
}

Needle makeNeedle(const QString &folded)
{
    Needle nd;
    nd.folded = folded;
    for (const QChar ch : folded) {
        const auto cls = foldClass(ch.unicode());
        if (cls.size() != 1 || cls.front() != ch.unicode())
            nd.exact = false;
    }
    const auto firstClass = foldClass(folded.front().unicode());
    const auto lastClass = foldClass(folded.back().unicode());
    nd.vector = firstClass.size() <= 4 && lastClass.size() <= 4;
    nd.firstCount = int(qMin<qsizetype>(4, firstClass.size()));
    nd.lastCount = int(qMin<qsizetype>(4, lastClass.size()));
    for (int i = 0; i < nd.firstCount; ++i)
        nd.first[size_t(i)] = firstClass[i];
    for (int i = 0; i < nd.lastCount; ++i)
        nd.last[size_t(i)] = lastClass[i];
    nd.caseBit = caseBitClass(firstClass, &nd.firstOr, &nd.firstKey) && caseBitClass(lastClass, &nd.lastOr, &nd.lastKey);
    return nd;
}

inline bool verifyAt(const char16_t *h, qsizetype pos, const Needle &nd)
{
    const qsizetype n = nd.folded.size();
    const char16_t *f = reinterpret_cast<const char16_t *>(nd.folded.constData());
    const char16_t *at = h + pos;
    if (nd.exact) {
        for (qsizetype k = 0; k < n; ++k) {
            if (at[k] != f[k])
                return false;
        }
        return true;
    }
    for (qsizetype k = 0; k < n; ++k) {
        if (fold16(at[k]) != f[k])
            return false;
    }
    return true;
}

inline bool inSet(char16_t c, const std::array<char16_t, 4> &set, int count)
{
    for (int i = 0; i < count; ++i) {
        if (set[size_t(i)] == c)
            return true;
    }
    return false;
}

#ifdef TIVRA_SEARCH_AVX2

// How the wide scan tests a needle's end characters: each end one
// character; each end one character or an ASCII letter in its two cases
// (c | mask == key); each end a class of up to four characters.
enum class WideTest { Single, CaseBit, Classes };

// The wide form of the scan below for machines that have it: from i, the
// first block of 32 positions in which some position's first and last
// characters fit the needle; *mask gets two bits per such position (bit
// 2k for position i + k). Returns the block's start, or where it stopped
// without a candidate (fewer than 32 positions left, *mask 0). No call in
// the loop, so everything it needs stays in registers.
// The constants of the wide test of one needle.
struct WideConsts
{
    __m256i f[4];
    __m256i l[4];
    __m256i firstOr, lastOr;
};

template <WideTest Test>
__attribute__((target("avx2"), always_inline)) inline __m256i wideBlock(const char16_t *p, qsizetype tail,
                                                                       const WideConsts &k)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + tail));
    __m256i ma;
    __m256i mb;
    if (Test == WideTest::Single) {
        ma = _mm256_cmpeq_epi16(a, k.f[0]);
        mb = _mm256_cmpeq_epi16(b, k.l[0]);
    } else if (Test == WideTest::CaseBit) {
        ma = _mm256_cmpeq_epi16(_mm256_or_si256(a, k.firstOr), k.f[0]);
        mb = _mm256_cmpeq_epi16(_mm256_or_si256(b, k.lastOr), k.l[0]);
    } else {
        ma = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, k.f[0]), _mm256_cmpeq_epi16(a, k.f[1])),
                             _mm256_or_si256(_mm256_cmpeq_epi16(a, k.f[2]), _mm256_cmpeq_epi16(a, k.f[3])));
        mb = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(b, k.l[0]), _mm256_cmpeq_epi16(b, k.l[1])),
                             _mm256_or_si256(_mm256_cmpeq_epi16(b, k.l[2]), _mm256_cmpeq_epi16(b, k.l[3])));
    }
    return _mm256_and_si256(ma, mb);
}

template <WideTest Test>
__attribute__((target("avx2"), always_inline)) inline WideConsts wideConsts(const Needle &nd)
{
    WideConsts k;
    for (int j = 0; j < 4; ++j) {
        k.f[j] = _mm256_set1_epi16(short(nd.first[size_t(qMin(j, nd.firstCount - 1))]));
        k.l[j] = _mm256_set1_epi16(short(nd.last[size_t(qMin(j, nd.lastCount - 1))]));
    }
    if (Test == WideTest::CaseBit) {
        k.f[0] = _mm256_set1_epi16(short(nd.firstKey));
        k.l[0] = _mm256_set1_epi16(short(nd.lastKey));
    }
    k.firstOr = _mm256_set1_epi16(short(nd.firstOr));
    k.lastOr = _mm256_set1_epi16(short(nd.lastOr));
    return k;
}

template <WideTest Test>
__attribute__((target("avx2"))) qsizetype wideCandidates(const char16_t *h, qsizetype i, qsizetype lastStart,
                                                        const Needle &nd, quint64 *mask)
{
    const qsizetype tail = nd.folded.size() - 1;
    const WideConsts k = wideConsts<Test>(nd);
    for (; i + 32 <= lastStart + 1; i += 32) {
        // Asked for well ahead: the stream alone does not keep the memory
        // busy enough (a scan of a large cache takes about half the time).
        // As read once: the text streams past without pushing out of the
        // caches what the rows' paint after the search works with.
        _mm_prefetch(reinterpret_cast<const char *>(h + i) + 2048, _MM_HINT_NTA);
        const __m256i m0 = wideBlock<Test>(h + i, tail, k);
        const __m256i m1 = wideBlock<Test>(h + i + 16, tail, k);
        const __m256i any = _mm256_or_si256(m0, m1);
        if (!_mm256_testz_si256(any, any)) {
            *mask = quint64(uint(_mm256_movemask_epi8(m0))) | (quint64(uint(_mm256_movemask_epi8(m1))) << 32);
            return i;
        }
    }
    *mask = 0;
    return i;
}

// Which wide test a needle takes.
WideTest wideTestOf(const Needle &nd)
{
    return nd.firstCount == 1 && nd.lastCount == 1 ? WideTest::Single
        : nd.caseBit                               ? WideTest::CaseBit
                                                   : WideTest::Classes;
}

// First occurrence from i by the wide scan; -1 when none up to where it
// stopped, *next (the caller finishes from there).
__attribute__((target("avx2"))) qsizetype findWide(const char16_t *h, qsizetype i, qsizetype lastStart,
                                                   const Needle &nd, qsizetype *next)
{
    const WideTest test = wideTestOf(nd);
    for (;;) {
        quint64 mask = 0;
        switch (test) {
        case WideTest::Single:
            i = wideCandidates<WideTest::Single>(h, i, lastStart, nd, &mask);
            break;
        case WideTest::CaseBit:
            i = wideCandidates<WideTest::CaseBit>(h, i, lastStart, nd, &mask);
            break;
        case WideTest::Classes:
            i = wideCandidates<WideTest::Classes>(h, i, lastStart, nd, &mask);
            break;
        }
        if (!mask)
            break;
        while (mask) {
            const uint bit = uint(qCountTrailingZeroBits(mask));
            const qsizetype pos = i + qsizetype(bit / 2);
            if (verifyAt(h, pos, nd)) {
                *next = i;
                return pos;
            }
            mask &= ~(quint64(3) << bit);
        }
        i += 32;
    }
    *next = i;
    return -1;
}

// Every occurrence from i on that starts at or before lastStart, by the
// wide scan, without leaving the loop: onMatch(pos) is called for each and
// returns where the search goes on (after pos). Returns where the wide scan
// stopped (fewer than 32 positions left); the caller finishes from there.
template <WideTest Test, typename OnMatch>
__attribute__((target("avx2"))) qsizetype wideForEach(const char16_t *h, qsizetype i, qsizetype lastStart,
                                                     const Needle &nd, OnMatch &onMatch)
{
    const qsizetype tail = nd.folded.size() - 1;
    const WideConsts k = wideConsts<Test>(nd);
    while (i + 32 <= lastStart + 1) {
        if (i + 1024 <= lastStart)
            _mm_prefetch(reinterpret_cast<const char *>(h + i) + 2048, _MM_HINT_NTA);
        const __m256i m0 = wideBlock<Test>(h + i, tail, k);
        const __m256i m1 = wideBlock<Test>(h + i + 16, tail, k);
        const __m256i any = _mm256_or_si256(m0, m1);
        qsizetype next = i + 32;
        if (!_mm256_testz_si256(any, any)) {
            quint64 mask = quint64(uint(_mm256_movemask_epi8(m0))) | (quint64(uint(_mm256_movemask_epi8(m1))) << 32);
            while (mask) {
                const uint bit = uint(qCountTrailingZeroBits(mask));
                const qsizetype pos = i + qsizetype(bit / 2);
                if (!verifyAt(h, pos, nd)) {
                    mask &= ~(quint64(3) << bit);
                    continue;
                }
                const qsizetype after = onMatch(pos);
                if (after >= i + 32) {
                    next = after;
                    break;
                }
                // Candidates of this block from there on (after - i is 1 to 31).
                mask &= ~quint64(0) << (2 * (after - i));
            }
        }
        i = next;
    }
    return i;
}

bool hasWideScan()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// First occurrence of the needle in h[from, end) without regard to case;
// -1 when none. The needle holds no U+0000 and no surrogate.
qsizetype findFrom(const char16_t *h, qsizetype from, qsizetype end, const Needle &nd)
{
    const qsizetype n = nd.folded.size();
    const qsizetype lastStart = end - n;
    if (from > lastStart || nd.firstCount == 0 || nd.lastCount == 0)
        return -1;
    qsizetype i = from;
    if (!nd.vector) {
        const char16_t f0 = nd.folded.front().unicode();
        for (; i <= lastStart; ++i) {
            if (fold16(h[i]) == f0 && verifyAt(h, i, nd))
                return i;
        }
        return -1;
    }
#ifdef TIVRA_SEARCH_AVX2
    if (hasWideScan()) {
        const qsizetype found = findWide(h, i, lastStart, nd, &i);
        if (found >= 0)
            return found;
    }
#endif
#ifdef TIVRA_SEARCH_SSE2
    if (nd.firstCount == 1 && nd.lastCount == 1) {
        const __m128i firstV = _mm_set1_epi16(short(nd.first[0]));
        const __m128i lastV = _mm_set1_epi16(short(nd.last[0]));
        for (; i + 8 <= lastStart + 1; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + n - 1));
            uint mask = uint(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firstV), _mm_cmpeq_epi16(b, lastV))));
            while (mask) {
                const uint bit = qCountTrailingZeroBits(mask);
                const qsizetype pos = i + qsizetype(bit / 2);
                if (verifyAt(h, pos, nd))
                    return pos;
                mask &= ~(3u << bit);
            }
        }
    } else {
        __m128i firstV[4];
        __m128i lastV[4];
        for (int k = 0; k < 4; ++k) {
            firstV[k] = _mm_set1_epi16(short(nd.first[size_t(qMin(k, nd.firstCount - 1))]));
            lastV[k] = _mm_set1_epi16(short(nd.last[size_t(qMin(k, nd.lastCount - 1))]));
        }
        for (; i + 8 <= lastStart + 1; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + n - 1));
            const __m128i ma = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, firstV[0]), _mm_cmpeq_epi16(a, firstV[1])),
                                            _mm_or_si128(_mm_cmpeq_epi16(a, firstV[2]), _mm_cmpeq_epi16(a, firstV[3])));
            const __m128i mb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(b, lastV[0]), _mm_cmpeq_epi16(b, lastV[1])),
                                            _mm_or_si128(_mm_cmpeq_epi16(b, lastV[2]), _mm_cmpeq_epi16(b, lastV[3])));
            uint mask = uint(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
            while (mask) {
                const uint bit = qCountTrailingZeroBits(mask);
                const qsizetype pos = i + qsizetype(bit / 2);
                if (verifyAt(h, pos, nd))
                    return pos;
                mask &= ~(3u << bit);
            }
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        if (inSet(h[i], nd.first, nd.firstCount) && inSet(h[i + n - 1], nd.last, nd.lastCount) && verifyAt(h, i, nd))
            return i;
    }
    return -1;
}

// Every occurrence of the needle in h[from, end) without regard to case,
// from the left: onMatch(pos) is called for each and returns where the
// search goes on (after pos; occurrences that start before it are skipped).
template <typename OnMatch>
void forEachMatch(const char16_t *h, qsizetype from, qsizetype end, const Needle &nd, OnMatch &&onMatch)
{
    qsizetype i = from;
#ifdef TIVRA_SEARCH_AVX2
    const qsizetype lastStart = end - nd.folded.size();
    if (nd.vector && nd.firstCount > 0 && nd.lastCount > 0 && i <= lastStart && hasWideScan()) {
        switch (wideTestOf(nd)) {
        case WideTest::Single:
            i = wideForEach<WideTest::Single>(h, i, lastStart, nd, onMatch);
            break;
        case WideTest::CaseBit:
            i = wideForEach<WideTest::CaseBit>(h, i, lastStart, nd, onMatch);
            break;
        case WideTest::Classes:
            i = wideForEach<WideTest::Classes>(h, i, lastStart, nd, onMatch);
            break;
        }
    }
#endif
    qsizetype pos;
    while ((pos = findFrom(h, i, end, nd)) >= 0)
        i = onMatch(pos);
}

// The entry in [from, end) whose text holds position pos, from is at or
// before it: a galloping search, as the matches of a term are often far apart.
template <typename Spans>
size_t entryAt(const Spans &spans, size_t from, size_t end, qsizetype pos)
{
    if (from + 1 >= end || qsizetype(spans[from + 1].start) > pos)
        return from;
    size_t lo = from + 1;   // start <= pos
    size_t step = 1;
    while (lo + step < end && qsizetype(spans[lo + step].start) <= pos) {
        lo += step;
        step *= 2;
    }
    size_t hi = qMin(lo + step, end);   // start > pos, or the end
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (qsizetype(spans[mid].start) <= pos)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}


// A large cache is scanned in parts, each a block of consecutive entries (a
// block of the text), by the calling thread and a few kept workers at once;
// a small one by the calling thread alone. The parts are small, so a thread
// the machine runs late leaves its share to the others.
int g_searchThreads = 0;   // 0: as many as the machine has, up to six

template <typename Scan>
void forEachPart(size_t count, Scan &&scan)
{
    constexpr size_t kEntriesPerPart = 4096;
    constexpr size_t kSharedFrom = 16384;   // fewer entries: one thread
    const int threads = g_searchThreads > 0 ? g_searchThreads : qBound(1, QThread::idealThreadCount(), 6);
    if (threads <= 1 || count < kSharedFrom) {
        scan(size_t(0), count);
        return;
    }
    const size_t parts = (count + kEntriesPerPart - 1) / kEntriesPerPart;
    ScanWorkers::run(parts, threads - 1, [&scan, count](size_t part) {
        const size_t from = part * kEntriesPerPart;
        scan(from, qMin(count, from + kEntriesPerPart));
    });
}

// Terms the scan cannot take: U+0000 separates the cache's fields, and a
// surrogate pair folds as one character.
bool needsDirectMatch(const QString &term)
{
    for (const QChar c : term) {
        if (c.unicode() == 0 || c.isSurrogate())
            return true;
    }
    return false;
}

// visit(i) for each i in [0, count) whose byte is not 0, in order.
template <typename Visit>
void forEachNonZero(const quint8 *bytes, size_t count, Visit &&visit)
{
    size_t i = 0;
#ifdef TIVRA_SEARCH_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        for (uint mask = ~uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu; mask; mask &= mask - 1)
            visit(i + size_t(qCountTrailingZeroBits(mask)));
    }
#endif
    for (; i < count; ++i) {
        if (bytes[i])
            visit(i);
    }
}

// After a term's scan: an entry stays a hit only when the term matched it
// (term flags not 0), and collects the term's flags. False when no entry
// matched. Only hits have term flags.
bool mergeTermFlags(const quint8 *termFlags, quint8 *hit, quint8 *flags, size_t count)
{
    size_t i = 0;
    quint8 any = 0;
#ifdef TIVRA_SEARCH_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i anyV = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(termFlags + i));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hit + i));
        const __m128i fl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(flags + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(hit + i), _mm_andnot_si128(_mm_cmpeq_epi8(f, zero), h));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(flags + i), _mm_or_si128(fl, f));
        anyV = _mm_or_si128(anyV, f);
    }
    any = _mm_movemask_epi8(_mm_cmpeq_epi8(anyV, zero)) != 0xFFFF;
#endif
    for (; i < count; ++i) {
        const quint8 f = termFlags[i];
        hit[i] = quint8(hit[i] & quint8(f != 0));
        flags[i] = quint8(flags[i] | f);
        any = quint8(any | f);
    }
    return any != 0;
}

// Each entry's rank bucket: 1 tag match, else 2 title match, else 3
// content match; 0 for an entry that is no hit. counts[b] gets the number
// of entries of bucket b (counts[0] left alone).
void bucketHits(const quint8 *hit, const quint8 *flags, quint8 *bucket, size_t count, size_t counts[4])
{
    static constexpr quint8 kBucket[8] = {3, 2, 3, 2, 1, 1, 1, 1};
    size_t i = 0;
#ifdef TIVRA_SEARCH_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i two = _mm_set1_epi8(2);
    const __m128i three = _mm_set1_epi8(3);
    const __m128i tagBit = _mm_set1_epi8(char(TagMatch));
    const __m128i titleBit = _mm_set1_epi8(char(TitleMatch));
    for (; i + 16 <= count; i += 16) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(flags + i));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hit + i));
        const __m128i tag = _mm_cmpeq_epi8(_mm_and_si128(f, tagBit), tagBit);
        const __m128i title = _mm_cmpeq_epi8(_mm_and_si128(f, titleBit), titleBit);
        __m128i b = _mm_sub_epi8(three, _mm_and_si128(tag, two));            // tag 1, else 3
        b = _mm_sub_epi8(b, _mm_andnot_si128(tag, _mm_and_si128(title, one)));   // title 2
        b = _mm_and_si128(b, _mm_sub_epi8(zero, h));                             // no hit 0
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bucket + i), b);
        counts[1] += size_t(qPopulationCount(uint(_mm_movemask_epi8(_mm_cmpeq_epi8(b, one)))));
        counts[2] += size_t(qPopulationCount(uint(_mm_movemask_epi8(_mm_cmpeq_epi8(b, two)))));
        counts[3] += size_t(qPopulationCount(uint(_mm_movemask_epi8(_mm_cmpeq_epi8(b, three)))));
    }
#endif
    for (; i < count; ++i) {
        const quint8 b = quint8(hit[i] * kBucket[flags[i] & 7]);
        bucket[i] = b;
        ++counts[b];
    }
}

quint32 tagHash(QStringView foldedTag)
{
    return quint32(qHash(foldedTag, 0));
}

template <typename T>
struct MovesAsBytes : std::is_trivially_copyable<T>
{
};
template <typename A, typename B>
struct MovesAsBytes<std::pair<A, B>>
    : std::bool_constant<std::is_trivially_copyable_v<A> && std::is_trivially_copyable_v<B>>
{
};

// Moves the sorted tail v[sortedEnd, end) of a few values into the sorted
// v[0, sortedEnd), each after its equals, in place: the runs between their
// places move up once, from the back (the order list and the tag index are
// megabytes, the tail a handful of values).
// Returns the first place whose value changed.
template <typename T, typename Less>
size_t insertSortedTail(std::vector<T> &v, size_t sortedEnd, Less less)
{
    static_assert(MovesAsBytes<T>::value, "the values are moved as bytes");
    const std::vector<T> tail(v.begin() + qsizetype(sortedEnd), v.end());
    size_t end = sortedEnd;   // v[0, end) is the part not yet moved
    for (size_t k = tail.size(); k > 0; --k) {
        const T &value = tail[k - 1];
        const size_t at = size_t(std::upper_bound(v.begin(), v.begin() + qsizetype(end), value, less) - v.begin());
        // v[at, end) moves up by k, past the k - 1 smaller values still to
        // come and this one, which lands just before it.
        // As bytes: a pair's assignment is not trivial to the compiler, which
        // would then move the run one value at a time.
        std::memmove(static_cast<void *>(v.data() + at + k), static_cast<const void *>(v.data() + at),
                     (end - at) * sizeof(T));
        v[at + k - 1] = value;
        end = at;
    }
    return end;
}

} // namespace

// ---- Building and updating the cache ----

QStringView ScriptModel::cacheText(quint32 start, quint32 length) const
{
    return QStringView(m_searchCache.text.data() + start, qsizetype(length));
}

ScriptModel::CacheTail ScriptModel::cacheTail(const SearchCache &cache, const CacheEntry &entry)
{
    const char16_t *p = cache.tails.data() + entry.tailStart;
    auto next = [&p](quint32 length) {
        const QStringView v(p, qsizetype(length));
        p += length + 1u;
        return v;
    };
    CacheTail t;
    t.color = next(entry.colorLength);
    t.textColor = next(entry.textColorLength);
    t.hotkey = next(entry.hotkeyLength);
    t.keywords = next(entry.keywordsLength);
    return t;
}

bool ScriptModel::cacheLess(int a, int b) const
{
    const CacheEntry &x = m_searchCache.entries[size_t(a)];
    const CacheEntry &y = m_searchCache.entries[size_t(b)];
    if (x.sortOrder != y.sortOrder)
        return x.sortOrder < y.sortOrder;
    const CacheSpan &xs = m_searchCache.spans[size_t(a)];
    const CacheSpan &ys = m_searchCache.spans[size_t(b)];
    const int c = cacheText(xs.start, xs.titleLength()).compare(cacheText(ys.start, ys.titleLength()), Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    return x.id < y.id;
}

QSet<int> ScriptModel::aiTempCategoryIds() const
{
    QSet<int> ids;
    if (!m_databaseManager)
        return ids;
    QSqlQuery q(m_databaseManager->database());
    if (q.exec(QStringLiteral("SELECT id, name FROM categories"))) {
        while (q.next()) {
            if (aiTempCategoryName().match(q.value(1).toString().trimmed()).hasMatch())
                ids.insert(q.value(0).toInt());
        }
    }
    return ids;
}

bool ScriptModel::hidesTombstone(int id) const
{
    return !m_deleteTombstones.isEmpty() && m_deleteTombstones.contains(id) && isCurrentUser(m_tombstoneUserId);
}

void ScriptModel::appendCacheEntry(const CacheEntry &values, QStringView title, QStringView plain, QStringView color,
                                   QStringView textColor, QStringView hotkey, QStringView keywords)
{
    SearchCache &c = m_searchCache;
    const int slot = int(c.entries.size());
    CacheEntry e = values;
    CacheSpan span;
    span.start = quint32(c.text.size());
    // Edits append to buffers of megabytes: they grow by a small step, not
    // by doubling, so the cache stays near the size of its texts. A load
    // from scratch lets them double (a step each time would copy a buffer a
    // hundred times) and trims them when done.
    auto grow = [this](std::vector<char16_t> &buffer, qsizetype adding) {
        const size_t needed = buffer.size() + size_t(adding) + 8;
        if (m_scriptCacheValid && needed > buffer.capacity() && buffer.capacity() > (1u << 20))
            buffer.reserve(needed + buffer.size() / 32);
    };
    grow(c.text, title.size() + plain.size() + keywords.size());
    grow(c.tails, color.size() + textColor.size() + hotkey.size() + keywords.size());
    auto putIn = [](std::vector<char16_t> &buffer, QStringView v) {
        buffer.insert(buffer.end(), v.utf16(), v.utf16() + v.size());
        buffer.push_back(0);
    };
    auto put = [&c, &putIn](QStringView v) { putIn(c.text, v); };
    auto clamp16 = [](QStringView v) { return v.first(qMin<qsizetype>(v.size(), 0xFFFF)); };
    color = clamp16(color);
    textColor = clamp16(textColor);
    hotkey = clamp16(hotkey);
    put(title);
    span.plainStart = quint32(c.text.size());
    put(plain);
    span.tagsStart = quint32(c.text.size());
    if (!keywords.isEmpty()) {
        for (const QString &tag : Global::splitTags(keywords.toString())) {
            put(tag);
            if (tag.size() > 1) {
                c.tagsByHash.emplace_back(tagHash(tag.toCaseFolded()), slot);
                c.longestTag = qMax(c.longestTag, tag.size());
            }
        }
    }
    span.searchedEnd = quint32(c.text.size());
    e.tailStart = quint32(c.tails.size());
    putIn(c.tails, color);
    putIn(c.tails, textColor);
    putIn(c.tails, hotkey);
    putIn(c.tails, keywords);
    e.colorLength = quint16(color.size());
    e.textColorLength = quint16(textColor.size());
    e.hotkeyLength = quint16(hotkey.size());
    e.keywordsLength = quint32(keywords.size());
    c.entries.push_back(e);
    c.spans.push_back(span);
    c.ids.push_back(e.id);
    c.live.push_back(1);
    c.setSlot(e.id, slot);
    ++c.alive;
}

void ScriptModel::killCacheEntry(int slot)
{
    SearchCache &c = m_searchCache;
    const CacheEntry &e = c.entries[size_t(slot)];
    if (!c.live[size_t(slot)])
        return;
    c.live[size_t(slot)] = 0;
    --c.alive;
    c.clearSlot(e.id, slot);
    const CacheSpan &span = c.spans[size_t(slot)];
    c.deadChars += qsizetype(span.searchedEnd - span.start);
    c.deadTailChars += qsizetype(e.tailLength());
}

void ScriptModel::sortCacheOrder()
{
    SearchCache &c = m_searchCache;
    c.order.clear();
    c.order.reserve(size_t(c.alive));
    for (size_t i = 0; i < c.entries.size(); ++i) {
        if (c.live[i])
            c.order.push_back(int(i));
    }
    // Cache order: sort order, then title without regard to case, then id.
    std::sort(c.order.begin(), c.order.end(), [this](int a, int b) { return cacheLess(a, b); });
    c.placesChanged(0);
    std::sort(c.tagsByHash.begin(), c.tagsByHash.end());
}

namespace {

// v moved into a buffer of exactly capacity values' room.
template <typename T>
void refit(std::vector<T> &v, size_t capacity)
{
    std::vector<T> fitted;
    fitted.reserve(qMax(capacity, v.size()));
    fitted.assign(v.begin(), v.end());
    v = std::move(fitted);
}

} // namespace

void ScriptModel::trimScriptCache()
{
    // The buffers grew by doubling while the table was read: keep what they
    // hold and a little room for the edits to come.
    SearchCache &c = m_searchCache;
    refit(c.text, c.text.size() + c.text.size() / 64 + 4096);
    refit(c.tails, c.tails.size() + c.tails.size() / 64 + 1024);
    refit(c.entries, c.entries.size() + c.entries.size() / 64 + 64);
    // The tables kept by slot grow with the entries.
    refit(c.spans, c.entries.capacity());
    refit(c.ids, c.entries.capacity());
    refit(c.live, c.entries.capacity());
    refit(c.tagsByHash, c.tagsByHash.size() + c.tagsByHash.size() / 64 + 64);
    c.order.reserve(c.order.size() + c.order.size() / 64 + 64);
}

void ScriptModel::compactScriptCache()
{
    SearchCache old = std::move(m_searchCache);
    m_searchCache = SearchCache();
    m_searchCache.text.reserve(old.text.size() - size_t(old.deadChars));
    m_searchCache.tails.reserve(old.tails.size() - size_t(old.deadTailChars));
    m_searchCache.entries.reserve(size_t(old.alive));
    std::vector<int> newSlot(old.entries.size(), -1);
    for (size_t i = 0; i < old.entries.size(); ++i) {
        if (!old.live[i])
            continue;
        const CacheEntry &e = old.entries[i];
        const CacheSpan &span = old.spans[i];
        auto view = [&old](quint32 start, quint32 length) {
            return QStringView(old.text.data() + start, qsizetype(length));
        };
        const CacheTail tail = cacheTail(old, e);
        newSlot[i] = int(m_searchCache.entries.size());
        appendCacheEntry(e, view(span.start, span.titleLength()), view(span.plainStart, span.plainLength()), tail.color,
                         tail.textColor, tail.hotkey, tail.keywords);
    }
    m_searchCache.order.reserve(old.order.size());
    for (const int slot : old.order)
        m_searchCache.order.push_back(newSlot[size_t(slot)]);
    std::sort(m_searchCache.tagsByHash.begin(), m_searchCache.tagsByHash.end());
}

// Reads "SELECT <cache columns> FROM scripts <condition>" into the cache:
// the whole table into an empty cache (refresh null), or the rows of a
// refresh, whose old entries (and those of every row read) are replaced
// unless the row reads back as its entry holds it.
void ScriptModel::loadScriptCache(const QString &condition, PendingRefresh *refresh, const QVariantList &values)
{
    if (!m_databaseManager)
        return;
    // A refresh reads a few rows, each with its category's name (one
    // statement fewer on the way to the search that follows a write).
    QSet<int> aiTemp = refresh ? QSet<int>() : aiTempCategoryIds();
    const QString categoryName = refresh
        ? QStringLiteral(", (SELECT name FROM categories WHERE categories.id = scripts.category_id)")
        : QString();
    const QString sql =
        QStringLiteral("SELECT %1%2 FROM scripts %3").arg(QLatin1String(kCacheColumns), categoryName, condition);
    // A statement with placeholders comes back (the one-row refresh after
    // each edit); any other is run once.
    std::optional<QSqlQuery> once;
    QSqlQuery *query = nullptr;
    if (!values.isEmpty()) {
        query = runKeptQuery(sql, values);
        if (!query)
            return;
    } else {
        once.emplace(m_databaseManager->database());
        once->setForwardOnly(true);
        if (!once->exec(sql)) {
            qWarning().noquote() << "ScriptModel::loadScriptCache - SQL查询失败:" << once->lastError().text();
            qWarning().noquote() << "ScriptModel::loadScriptCache - 查询:" << sql;
            return;
        }
        query = &*once;
    }
    QSqlQuery &q = *query;
    struct Row
    {
        CacheEntry entry;
        QString title, plain, color, textColor, hotkey, keywords;
    };
    auto read = [&q](Row &r) {
        r.entry.id = q.value(0).toInt();
        r.entry.categoryId = q.value(1).toInt();
        r.title = q.value(2).toString();
        r.plain = q.value(3).toString();
        r.color = q.value(4).toString();
        r.textColor = q.value(5).toString();
        r.entry.sortOrder = q.value(6).toInt();
        r.entry.itemType = quint8(q.value(7).toInt());
        r.hotkey = q.value(8).toString();
        r.keywords = Global::joinTags(q.value(9).toString());
        r.entry.cloudId = q.value(10).toInt();
        r.entry.cloudCategoryId = q.value(11).toInt();
        const QVariant team = q.value(12);
        r.entry.teamId = team.isNull() ? 0 : team.toInt();
    };
    auto excluded = [&](const Row &r) { return aiTemp.contains(r.entry.categoryId) || hidesTombstone(r.entry.id); };

    if (!refresh) {
        Row r;
        while (q.next()) {
            read(r);
            if (!excluded(r))
                appendCacheEntry(r.entry, r.title, r.plain, r.color, r.textColor, r.hotkey, r.keywords);
        }
        sortCacheOrder();
        trimScriptCache();
        return;
    }

    QList<Row> rows;
    QSet<int> rowIds;
    constexpr int kCategoryNameColumn = 13;   // after the cache's columns
    while (q.next()) {
        Row r;
        read(r);
        rowIds.insert(r.entry.id);
        if (aiTempCategoryName().match(q.value(kCategoryNameColumn).toString().trimmed()).hasMatch())
            aiTemp.insert(r.entry.categoryId);
        rows.append(std::move(r));
    }
    q.finish();
    // The entries to replace: every entry is tested, so the ids are looked
    // up in flat tables rather than hashed once per entry.
    auto flatTable = [](std::initializer_list<const QSet<int> *> sets) {
        int top = -1;
        for (const QSet<int> *set : sets) {
            for (const int v : *set)
                top = qMax(top, v);
        }
        std::vector<quint8> table(size_t(qBound(0, top + 1, 1 << 26)), 0);
        for (const QSet<int> *set : sets) {
            for (const int v : *set) {
                if (v >= 0 && size_t(v) < table.size())
                    table[size_t(v)] = 1;
            }
        }
        return table;
    };
    auto inTable = [](const std::vector<quint8> &table, const QSet<int> &fallback, int v) {
        return v >= 0 && size_t(v) < table.size() ? table[size_t(v)] != 0 : fallback.contains(v);
    };
    QSet<int> allIds = refresh->ids;
    allIds.unite(rowIds);
    const std::vector<quint8> idTable = flatTable({&allIds});
    const std::vector<quint8> categoryTable = flatTable({&refresh->categoryIds});
    const bool anyCategory = !refresh->categoryIds.isEmpty();
    const bool anyCloudId = !refresh->cloudIds.isEmpty();
    SearchCache &c = m_searchCache;
    // A category is refreshed whole when the store says it changed, yet
    // mostly one row of it did: a row read back as its entry holds it keeps
    // that entry, so only the rows that changed are replaced and re-sorted.
    auto cachedAs = [this](int slot, const Row &r) {
        const CacheEntry &e = m_searchCache.entries[size_t(slot)];
        const CacheEntry &v = r.entry;
        if (e.id != v.id || e.categoryId != v.categoryId || e.sortOrder != v.sortOrder || e.cloudId != v.cloudId
            || e.cloudCategoryId != v.cloudCategoryId || e.teamId != v.teamId || e.itemType != v.itemType)
            return false;
        // The tail fields as appendCacheEntry keeps them.
        auto clamp16 = [](QStringView t) { return t.first(qMin<qsizetype>(t.size(), 0xFFFF)); };
        const CacheSpan &span = m_searchCache.spans[size_t(slot)];
        const CacheTail tail = cacheTail(m_searchCache, e);
        return cacheText(span.start, span.titleLength()) == QStringView(r.title)
            && cacheText(span.plainStart, span.plainLength()) == QStringView(r.plain)
            && tail.color == clamp16(r.color) && tail.textColor == clamp16(r.textColor)
            && tail.hotkey == clamp16(r.hotkey) && tail.keywords == QStringView(r.keywords);
    };
    std::vector<quint8> unchanged(c.entries.size(), 0);
    std::vector<const Row *> changed;
    changed.reserve(size_t(rows.size()));
    for (const Row &r : std::as_const(rows)) {
        if (excluded(r))
            continue;   // its entry, if any, goes below
        const int slot = c.slotOf(r.entry.id);
        if (slot >= 0 && cachedAs(slot, r))
            unchanged[size_t(slot)] = 1;
        else
            changed.push_back(&r);
    }
    // The entries to replace: those of the ids alone are looked up; a
    // category or cloud id makes every entry a candidate.
    std::vector<int> killed;
    if (!anyCategory && !anyCloudId) {
        for (const int id : std::as_const(allIds)) {
            const int slot = c.slotOf(id);
            if (slot >= 0 && !unchanged[size_t(slot)])
                killed.push_back(slot);
        }
    } else {
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const CacheEntry &e = c.entries[i];
            if (c.live[i] && !unchanged[i]
                && (inTable(idTable, allIds, e.id)
                    || (anyCategory && inTable(categoryTable, refresh->categoryIds, e.categoryId))
                    || (anyCloudId && e.cloudId > 0 && refresh->cloudIds.contains(e.cloudId))))
                killed.push_back(int(i));
        }
    }
    for (const int slot : killed)
        killCacheEntry(slot);
    // A dead entry keeps its texts until the cache is compacted, so a few
    // are found in the order list by binary search; many by one pass.
    const auto less = [this](int a, int b) { return cacheLess(a, b); };
    // One entry written again (an edit): it moves from its old place in the
    // order list to its new one, and only the entries between them shift
    // (the list is a few hundred kilobytes, moved twice otherwise).
    if (killed.size() == 1 && changed.size() == 1) {
        const auto old = std::lower_bound(c.order.begin(), c.order.end(), killed.front(), less);
        if (old != c.order.end() && *old == killed.front()) {
            const size_t from = size_t(old - c.order.begin());
            const size_t oldTags = c.tagsByHash.size();
            const Row &r = *changed.front();
            appendCacheEntry(r.entry, r.title, r.plain, r.color, r.textColor, r.hotkey, r.keywords);
            const int slot = int(c.entries.size()) - 1;
            // Found beside the dead entry, which keeps its place until it goes.
            const size_t to =
                size_t(std::upper_bound(c.order.begin(), c.order.end(), slot, less) - c.order.begin());
            if (to > from) {
                std::move(c.order.begin() + qsizetype(from) + 1, c.order.begin() + qsizetype(to),
                          c.order.begin() + qsizetype(from));
                c.order[to - 1] = slot;
                c.placesChanged(from, to);
            } else {
                std::move_backward(c.order.begin() + qsizetype(to), c.order.begin() + qsizetype(from),
                                   c.order.begin() + qsizetype(from) + 1);
                c.order[to] = slot;
                c.placesChanged(to, from + 1);
            }
            finishCacheUpdate(oldTags);
            return;
        }
    }
    bool allFound = killed.size() <= 16;
    for (size_t k = 0; allFound && k < killed.size(); ++k) {
        const auto at = std::lower_bound(c.order.begin(), c.order.end(), killed[k], less);
        if (at != c.order.end() && *at == killed[k]) {
            c.placesChanged(size_t(at - c.order.begin()));
            c.order.erase(at);
        } else {
            allFound = false;
        }
    }
    if (!allFound) {
        c.order.erase(std::remove_if(c.order.begin(), c.order.end(),
                                     [&c](int slot) { return !c.live[size_t(slot)]; }),
                      c.order.end());
        c.placesChanged(0);
    }
    const size_t firstNew = c.entries.size();
    const size_t oldTags = c.tagsByHash.size();
    for (const Row *r : changed)
        appendCacheEntry(r->entry, r->title, r->plain, r->color, r->textColor, r->hotkey, r->keywords);
    // The new entries go into the order list at places found by binary
    // search (a merge would compare titles along the whole list), and so do
    // their tags into the tag index.
    std::vector<int> added;
    added.reserve(c.entries.size() - firstNew);
    for (size_t slot = firstNew; slot < c.entries.size(); ++slot)
        added.push_back(int(slot));
    std::sort(added.begin(), added.end(), less);
    c.order.insert(c.order.end(), added.begin(), added.end());
    c.placesChanged(insertSortedTail(c.order, c.order.size() - added.size(), less));
    finishCacheUpdate(oldTags);
}

void ScriptModel::finishCacheUpdate(size_t oldTags)
{
    SearchCache &c = m_searchCache;
    // The tags of the entries just added join an index of their own, kept
    // small: each joining the large one would move it, megabytes, up a place.
    // The small index joins the large one once it is no longer small.
    using Tag = std::pair<quint32, int>;
    if (c.tagsByHash.size() > oldTags) {
        std::sort(c.tagsByHash.begin() + qsizetype(oldTags), c.tagsByHash.end());
        const size_t kept = c.tagsAdded.size();
        c.tagsAdded.insert(c.tagsAdded.end(), c.tagsByHash.begin() + qsizetype(oldTags), c.tagsByHash.end());
        c.tagsByHash.resize(oldTags);
        insertSortedTail(c.tagsAdded, kept, std::less<Tag>());
    }
    if (c.tagsAdded.size() > 64 + c.tagsByHash.size() / 64) {
        c.tagsByHash.insert(c.tagsByHash.end(), c.tagsAdded.begin(), c.tagsAdded.end());
        std::inplace_merge(c.tagsByHash.begin(), c.tagsByHash.begin() + qsizetype(oldTags), c.tagsByHash.end());
        c.tagsAdded.clear();
    }
    const qsizetype dead = m_searchCache.deadChars + m_searchCache.deadTailChars;
    if (dead > qsizetype((m_searchCache.text.size() + m_searchCache.tails.size()) / 4) && dead > 65536)
        compactScriptCache();
}

void ScriptModel::applyPendingRefresh()
{
    PendingRefresh refresh = std::move(m_pendingRefresh);
    m_pendingRefresh = PendingRefresh();
    if (refresh.isEmpty())
        return;
    // The usual refresh, one row written: a kept statement.
    if (refresh.ids.size() == 1 && refresh.categoryIds.isEmpty() && refresh.cloudIds.isEmpty()) {
        loadScriptCache(QStringLiteral("WHERE id = ?"), &refresh, {*refresh.ids.cbegin()});
        return;
    }
    QStringList conditions;
    if (!refresh.ids.isEmpty())
        conditions << QStringLiteral("id IN (%1)").arg(idList(refresh.ids));
    if (!refresh.categoryIds.isEmpty())
        conditions << QStringLiteral("category_id IN (%1)").arg(idList(refresh.categoryIds));
    if (!refresh.cloudIds.isEmpty())
        conditions << QStringLiteral("cloud_id IN (%1)").arg(idList(refresh.cloudIds));
    loadScriptCache(QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" OR ")), &refresh);
}

void ScriptModel::noteScriptsChanged(const QList<int> &ids)
{
    if (!m_scriptCacheValid)
        return;
    for (const int id : ids)
        m_pendingRefresh.ids.insert(id);
    if (m_pendingRefresh.ids.size() > kMaxRefreshRows)
        clearScriptCache();
    queueScriptCacheRefresh();
}

void ScriptModel::noteCategoriesChanged(const QList<int> &categoryIds)
{
    if (!m_scriptCacheValid)
        return;
    for (const int id : categoryIds)
        m_pendingRefresh.categoryIds.insert(id);
    queueScriptCacheRefresh();
}

void ScriptModel::noteCloudScriptsChanged(const QList<int> &cloudIds)
{
    if (!m_scriptCacheValid)
        return;
    for (const int id : cloudIds) {
        if (id > 0)
            m_pendingRefresh.cloudIds.insert(id);
    }
    if (m_pendingRefresh.cloudIds.size() > kMaxRefreshRows)
        clearScriptCache();
    queueScriptCacheRefresh();
}

void ScriptModel::rebuildScriptCache(const QList<Script> &scripts)
{
    const QSet<int> aiTemp = aiTempCategoryIds();
    m_searchCache = SearchCache();
    m_pendingRefresh = PendingRefresh();
    m_scriptCacheValid = false;   // a load from scratch until the end
    // The caller vouches that the records are the store as it is now.
    m_searchCacheVersions = readCategoryVersions();
    for (const Script &s : scripts) {
        if (s.isTemporary || aiTemp.contains(s.categoryId) || hidesTombstone(s.id))
            continue;
        CacheEntry e;
        e.id = s.id;
        e.categoryId = s.categoryId;
        e.sortOrder = s.sortOrder;
        e.itemType = quint8(s.itemType);
        e.cloudId = s.cloudId;
        e.cloudCategoryId = s.cloudCategoryId;
        e.teamId = s.teamId;
        appendCacheEntry(e, s.title, s.plainContent, s.color, s.textColor, s.hotkey, s.matchKeywords);
    }
    sortCacheOrder();
    trimScriptCache();
    m_scriptCacheValid = true;
}

QSqlQuery *ScriptModel::runKeptQuery(const QString &sql, const QVariantList &values) const
{
    if (!m_databaseManager)
        return nullptr;
    const QSqlDatabase db = m_databaseManager->database();
    // A kept statement belongs to the connection it was prepared on: one
    // opened since (another account) gets statements of its own, and a
    // statement that stopped working (its connection closed) is prepared
    // again, once.
    std::shared_ptr<QSqlQuery> &kept = m_keptQueries[sql];
    const auto prepare = [&] {
        kept = std::make_shared<QSqlQuery>(db);
        kept->setForwardOnly(true);
        return kept->prepare(sql);
    };
    const auto run = [&] {
        for (int i = 0; i < values.size(); ++i)
            kept->bindValue(i, values.at(i));
        return kept->exec();
    };
    bool ok = false;
    if (kept && kept->driver() == db.driver())
        ok = run() || (prepare() && run());
    else
        ok = prepare() && run();
    if (!ok) {
        qWarning().noquote() << "ScriptModel::runKeptQuery - 查询失败:" << kept->lastError().text() << "查询:" << sql;
        m_keptQueries.remove(sql);
        return nullptr;
    }
    return kept.get();
}

QHash<int, qint64> ScriptModel::readCategoryVersions() const
{
    QHash<int, qint64> versions;
    QSqlQuery *q = runKeptQuery(QStringLiteral("SELECT category_id, version FROM script_category_versions"));
    if (!q)
        return versions;
    versions.reserve(m_searchCacheVersions.size());
    while (q->next())
        versions.insert(q->value(0).toInt(), q->value(1).toLongLong());
    // Done with: the statement keeps no read of the file open.
    q->finish();
    return versions;
}

void ScriptModel::noteStoreVersionChanges()
{
    const QHash<int, qint64> versions = readCategoryVersions();
    for (auto it = versions.constBegin(); it != versions.constEnd(); ++it) {
        if (m_searchCacheVersions.value(it.key(), 0) != it.value())
            m_pendingRefresh.categoryIds.insert(it.key());
    }
    m_searchCacheVersions = versions;
}

void ScriptModel::refreshScriptCache()
{
    noteStoreVersionChanges();
    if (!m_pendingRefresh.isEmpty())
        applyPendingRefresh();
}

void ScriptModel::queueScriptCacheRefresh()
{
    if (m_refreshQueued || !m_scriptCacheValid)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        if (m_scriptCacheValid)
            refreshScriptCache();
    });
}

void ScriptModel::ensureScriptCache()
{
    if (m_scriptCacheValid) {
        refreshScriptCache();
        return;
    }
    purgeDeleteTombstones();
    m_searchCache = SearchCache();
    m_pendingRefresh = PendingRefresh();
    // Read before the rows: a write in between shows as a change next time.
    m_searchCacheVersions = readCategoryVersions();
    loadScriptCache(QString(), nullptr);
    m_scriptCacheValid = true;
}

void ScriptModel::clearScriptCache()
{
    m_searchCache = SearchCache();
    m_pendingRefresh = PendingRefresh();
    m_scriptCacheValid = false;
}

// ---- Searching ----

Script ScriptModel::cachedScript(int slot) const
{
    const CacheEntry &e = m_searchCache.entries[size_t(slot)];
    const CacheSpan &span = m_searchCache.spans[size_t(slot)];
    Script s;
    s.id = e.id;
    s.categoryId = e.categoryId;
    s.sortOrder = e.sortOrder;
    s.itemType = e.itemType;
    s.cloudId = e.cloudId;
    s.cloudCategoryId = e.cloudCategoryId;
    s.teamId = e.teamId;
    s.title = cacheText(span.start, span.titleLength()).toString();
    s.plainContent = cacheText(span.plainStart, span.plainLength()).toString();
    const CacheTail tail = cacheTail(m_searchCache, e);
    s.color = tail.color.toString();
    s.textColor = tail.textColor.toString();
    s.hotkey = tail.hotkey.toString();
    s.matchKeywords = tail.keywords.toString();
    return s;
}

QList<int> ScriptModel::rankedHits(const QString &keyword, bool asIds)
{
    const QString query = keyword.trimmed();
    if (query.isEmpty())
        return {};
    ensureScriptCache();
    const QStringList terms = Global::splitKeywords(query);
    if (terms.isEmpty())
        return {};

    const SearchCache &c = m_searchCache;
    const size_t count = c.entries.size();
    const char16_t *text = c.text.data();
    // Per entry: the union of the match flags of all terms, and whether
    // every term so far matched (a hit). Terms after the first only look at
    // the hits of the terms before.
    std::vector<quint8> flags(count, 0);
    std::vector<quint8> hit(c.live.begin(), c.live.end());
    std::vector<quint8> termFlags(count, 0);

    auto tagsOf = [&](const CacheSpan &span, auto &&visit) {
        quint32 p = span.tagsStart;
        const quint32 end = span.searchedEnd;
        while (p < end) {
            quint32 q = p;
            while (q < end && text[q] != 0)
                ++q;
            if (visit(QStringView(text + p, qsizetype(q - p))))
                return;
            p = q + 1;
        }
    };

    // The rarest term first: the terms after it only look at its hits. How
    // rare a term is comes from counting it in the first part of the text
    // (a 128th, some hundreds of scripts at least: the counts only choose
    // the order, which does not change the result).
    struct Term
    {
        QString text;
        bool direct = false;
        QString folded;
        Needle needle;
        qsizetype sampleCount = 0;
    };
    std::vector<Term> ordered;
    ordered.reserve(size_t(terms.size()));
    const qsizetype sampleEnd = qMin(qsizetype(c.text.size()), qMax<qsizetype>(65536, qsizetype(c.text.size()) / 128));
    for (const QString &t : terms) {
        Term term;
        term.text = t;
        term.direct = needsDirectMatch(t);
        if (term.direct) {
            term.sampleCount = std::numeric_limits<qsizetype>::max();
        } else {
            term.folded = t.toCaseFolded();
            term.needle = makeNeedle(term.folded);
            if (terms.size() > 1) {
                forEachMatch(text, 0, sampleEnd, term.needle, [&term](qsizetype at) {
                    ++term.sampleCount;
                    return at + term.folded.size();
                });
            }
        }
        ordered.push_back(std::move(term));
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Term &a, const Term &b) { return a.sampleCount < b.sampleCount; });

    // The entries of each rank bucket (1 tag, 2 title, 3 content), counted
    // with the last term.
    size_t counts[4] = {};
    // The scanned terms come first in the order (a term matched directly
    // counts as the most common): each part of the cache takes them all, one
    // after another, while its text is still in the processor's cache; the
    // terms matched directly follow, over the whole cache.
    const size_t scannedTerms = size_t(std::find_if(ordered.begin(), ordered.end(),
                                                    [](const Term &term) { return term.direct; })
                                       - ordered.begin());
    // Entries lie one after another in the text: an entry's texts end where
    // the next one's start.
    auto textEnd = [&](size_t slot) {
        return slot + 1 < count ? qsizetype(c.spans[slot + 1].start) : qsizetype(c.text.size());
    };
    // Scans the entries [from, to) that are still hits for a field
    // containing the term; writes only their termFlags, so parts of the
    // cache can be scanned at once.
    auto scanEntries = [&](const Needle &needle, size_t from, size_t to) {
        // The runs of consecutive hits (after the first term, many short
        // runs spread over the part's text).
        struct Run
        {
            size_t first, last;           // entries [first, last)
            qsizetype textStart, textEnd;
        };
        // Runs a little text apart are scanned as one, over the entries
        // between (a scan's start costs more than a few hundred characters
        // scanned; their matches are passed over).
        constexpr qsizetype kJoinedGap = 512;
        std::vector<Run> runs;
        for (size_t s = from; s < to;) {
            while (s < to && !hit[s])
                ++s;
            const size_t a = s;
            while (s < to && hit[s])
                ++s;
            if (a == s)
                continue;
            if (!runs.empty() && qsizetype(c.spans[a].start) - runs.back().textEnd <= kJoinedGap) {
                runs.back().last = s;
                runs.back().textEnd = textEnd(s - 1);
            } else {
                runs.push_back({a, s, qsizetype(c.spans[a].start), textEnd(s - 1)});
            }
        }
        for (size_t r = 0; r < runs.size(); ++r) {
            const size_t a = runs[r].first;
            const size_t b = runs[r].last;
            size_t cur = a;
            forEachMatch(text, runs[r].textStart, runs[r].textEnd, needle, [&](qsizetype at) {
                cur = entryAt(c.spans, cur, b, at);
                if (!hit[cur])
                    return textEnd(cur);   // an entry between joined runs
                const CacheSpan &span = c.spans[cur];
                // Only the best field of an entry counts for its rank (tag,
                // then title, then content): after a title or content match
                // only its tags are still worth a look.
                if (at < qsizetype(span.tagsStart)) {
                    termFlags[cur] |= at < qsizetype(span.plainStart) ? TitleMatch : ContentMatch;
                    return qsizetype(span.tagsStart);
                }
                if (at < qsizetype(span.searchedEnd))
                    termFlags[cur] |= TagMatch;
                return textEnd(cur);
            });
        }
    };
    // A tag of two or more characters contained in the term: every such
    // piece of the term is looked up among the tags. The tags of one hash
    // are sorted by slot, so a part of the cache finds its own among them.
    struct PieceTags
    {
        QStringView piece;
        const std::pair<quint32, int> *begin;
        const std::pair<quint32, int> *end;
    };
    std::vector<std::vector<PieceTags>> pieceTagsOf(scannedTerms);
    const auto byHash = [](const std::pair<quint32, int> &a, const std::pair<quint32, int> &b) {
        return a.first < b.first;
    };
    for (const auto *index : {&c.tagsByHash, &c.tagsAdded}) {
        if (index->empty())
            continue;
        for (size_t t = 0; t < scannedTerms; ++t) {
            const QString &folded = ordered[t].folded;
            for (qsizetype start = 0; start + 1 < folded.size(); ++start) {
                for (qsizetype length = 2; length <= c.longestTag && start + length <= folded.size(); ++length) {
                    const QStringView piece = QStringView(folded).mid(start, length);
                    const auto range = std::equal_range(index->data(), index->data() + index->size(),
                                                        std::pair<quint32, int>{tagHash(piece), 0}, byHash);
                    if (range.first != range.second)
                        pieceTagsOf[t].push_back({piece, range.first, range.second});
                }
            }
        }
    }
    if (scannedTerms > 0) {
        const bool lastIsScanned = scannedTerms == ordered.size();
        // Each part scans its entries, looks its tags up and takes each
        // term's flags into its entries' own (and with the last term their
        // rank buckets) while they are at hand.
        std::atomic<bool> matched{false};
        std::atomic<size_t> partCounts[4] = {};
        forEachPart(count, [&](size_t from, size_t to) {
            bool partMatched = true;
            for (size_t t = 0; t < scannedTerms && partMatched; ++t) {
                std::fill(termFlags.begin() + qsizetype(from), termFlags.begin() + qsizetype(to), quint8(0));
                scanEntries(ordered[t].needle, from, to);
                for (const PieceTags &pt : pieceTagsOf[t]) {
                    auto it = std::lower_bound(pt.begin, pt.end, from, [](const std::pair<quint32, int> &e, size_t slot) {
                        return size_t(e.second) < slot;
                    });
                    for (; it != pt.end && size_t(it->second) < to; ++it) {
                        const size_t slot = size_t(it->second);
                        if (!hit[slot] || (termFlags[slot] & TagMatch))
                            continue;
                        tagsOf(c.spans[slot], [&](QStringView tag) {
                            if (tag.size() > 1 && tag.compare(pt.piece, Qt::CaseInsensitive) == 0) {
                                termFlags[slot] |= TagMatch;
                                return true;
                            }
                            return false;
                        });
                    }
                }
                // A term without a match here leaves no hit in the part, and
                // its term flags, all 0, are the part's rank buckets.
                partMatched = mergeTermFlags(termFlags.data() + from, hit.data() + from, flags.data() + from, to - from);
            }
            if (!partMatched)
                return;
            matched.store(true, std::memory_order_relaxed);
            if (lastIsScanned) {
                size_t part[4] = {};
                bucketHits(hit.data() + from, flags.data() + from, termFlags.data() + from, to - from, part);
                for (int b = 1; b < 4; ++b)
                    partCounts[b].fetch_add(part[b], std::memory_order_relaxed);
            }
        });
        if (!matched.load(std::memory_order_relaxed))
            return {};
        for (int b = 1; b < 4; ++b)
            counts[b] = partCounts[b].load(std::memory_order_relaxed);
    }
    for (size_t t = scannedTerms; t < ordered.size(); ++t) {
        const QString &term = ordered[t].text;
        std::fill(termFlags.begin(), termFlags.end(), quint8(0));
        for (size_t i = 0; i < count; ++i) {
            if (!hit[i])
                continue;
            const CacheEntry &e = c.entries[i];
            const CacheSpan &span = c.spans[i];
            quint8 f = 0;
            if (cacheText(span.start, span.titleLength()).contains(term, Qt::CaseInsensitive))
                f |= TitleMatch;
            if (cacheText(span.plainStart, span.plainLength()).contains(term, Qt::CaseInsensitive))
                f |= ContentMatch;
            const QString keywords = cacheTail(c, e).keywords.toString();
            for (const QString &tag : Global::splitTags(keywords)) {
                if (tag.contains(term, Qt::CaseInsensitive) || (tag.size() > 1 && term.contains(tag, Qt::CaseInsensitive))) {
                    f |= TagMatch;
                    break;
                }
            }
            termFlags[i] = f;
        }
        if (!mergeTermFlags(termFlags.data(), hit.data(), flags.data(), count))
            return {};
        if (t + 1 == ordered.size())
            bucketHits(hit.data(), flags.data(), termFlags.data(), count, counts);
    }

    // Each entry's rank bucket (1 tag, 2 title, 3 content, 0 no hit) was
    // written over the last term's flags. The order list is already in the
    // tie-break order (sort order, title, id), so the hits of each bucket
    // in the order of their places there are the result, without sorting:
    // each hit marks its place in its bucket's bitmap (visited by slot, so
    // the buckets and the places are read one after another), and the
    // bitmaps are read from the first place on.
    m_searchCache.knowPlaces();
    const quint8 *bucketOf = termFlags.data();
    const size_t hits = counts[1] + counts[2] + counts[3];
    const size_t places = c.order.size();
    const size_t words = (places + 63) / 64;
    std::vector<quint64> marked(3 * words, 0);
    const int *placeOf = c.placeOf.data();
    forEachNonZero(bucketOf, count, [&](size_t slot) {
        const size_t place = size_t(placeOf[slot]);
        if (place < places)
            marked[size_t(bucketOf[slot] - 1) * words + place / 64] |= quint64(1) << (place % 64);
    });
    QList<int> result(static_cast<qsizetype>(hits));
    int *out = result.data();
    const int *byPlace = asIds ? c.idsByPlace.data() : c.order.data();
    size_t at = 0;
    for (size_t w = 0; w < marked.size(); ++w) {
        const size_t first = (w % words) * 64;
        for (quint64 bits = marked[w]; bits && at < hits; bits &= bits - 1)
            out[at++] = byPlace[first + size_t(qCountTrailingZeroBits(bits))];
    }
    Q_ASSERT(at == hits);
    result.resize(qsizetype(at));
    return result;
}

void ScriptModel::SearchCache::knowPlaces()
{
    const size_t places = order.size();
    placeOf.resize(entries.size(), -1);
    idsByPlace.resize(places);
    for (size_t p = staleFrom; p < std::min(staleTo, places); ++p) {
        const int slot = order[p];
        placeOf[size_t(slot)] = int(p);
        idsByPlace[p] = ids[size_t(slot)];
    }
    staleFrom = size_t(-1);
    staleTo = 0;
}

void ScriptModel::setSearchThreadCount(int threads)
{
    g_searchThreads = qMax(0, threads);
}

QList<Script> ScriptModel::searchScripts(const QString &keyword)
{
    const QList<int> ranked = rankedHits(keyword);
    QList<Script> result;
    result.reserve(qsizetype(ranked.size()));
    for (const int slot : ranked)
        result.append(cachedScript(slot));
    return result;
}

void ScriptModel::SearchCache::setSlot(int id, int slot)
{
    // Local ids count up from 1: a table a few times the number of entries
    // holds them all; a stray large id is hashed instead.
    const size_t bound = qMax<size_t>(65536, 4 * entries.size());
    if (id >= 0 && size_t(id) < bound) {
        if (size_t(id) >= slotById.size())
            slotById.resize(qMin(bound, qMax(size_t(id) + 1, slotById.size() + slotById.size() / 2)), -1);
        slotById[size_t(id)] = slot;
        // Hashed while the table was smaller.
        if (!slotByLargeId.isEmpty())
            slotByLargeId.remove(id);
    } else {
        slotByLargeId.insert(id, slot);
    }
}

void ScriptModel::SearchCache::clearSlot(int id, int slot)
{
    if (id >= 0 && size_t(id) < slotById.size() && slotById[size_t(id)] == slot)
        slotById[size_t(id)] = -1;
    const auto it = slotByLargeId.constFind(id);
    if (it != slotByLargeId.cend() && it.value() == slot)
        slotByLargeId.erase(it);
}

int ScriptModel::SearchCache::slotOf(int id) const
{
    if (id >= 0 && size_t(id) < slotById.size() && slotById[size_t(id)] >= 0)
        return slotById[size_t(id)];
    return slotByLargeId.value(id, -1);
}

QList<Script> ScriptModel::searchRecords(const QList<int> &ids) const
{
    QList<Script> records;
    records.reserve(ids.size());
    for (const int id : ids) {
        const int slot = m_searchCache.slotOf(id);
        if (slot >= 0)
            records.append(cachedScript(slot));
    }
    return records;
}

QList<int> ScriptModel::searchScriptIds(const QString &keyword)
{
    return rankedHits(keyword, true);
}
