#include "ai/CharSimilarity.h"

#include <algorithm>
#include <array>
#include <utility>

namespace charsim {

namespace {

// The edit models of the mbleven search: per allowed misses m (1..4) and
// length difference d (0..m), row m * (m + 1) / 2 + d - 1. A model is read
// two bits at a time from its low end: 01 skips an element of the longer
// sequence, 10 one of the shorter (11 counts as 01). A row ends at its first 0.
constexpr std::uint8_t kMblevenModels[14][6] = {
    {0},                                  // m 1, d 0: cannot arise
    {0x01},                               // m 1, d 1
    {0x09, 0x06},                         // m 2, d 0
    {0x01},                               // m 2, d 1
    {0x05},                               // m 2, d 2
    {0x09, 0x06},                         // m 3, d 0
    {0x25, 0x19, 0x16},                   // m 3, d 1
    {0x05},                               // m 3, d 2
    {0x15},                               // m 3, d 3
    {0x96, 0x66, 0x5A, 0x99, 0x69, 0xA5}, // m 4, d 0
    {0x25, 0x19, 0x16},                   // m 4, d 1
    {0x65, 0x56, 0x95, 0x59},             // m 4, d 2
    {0x15},                               // m 4, d 3
    {0x55},                               // m 4, d 4
};

bool equalRanges(Range a, Range b)
{
    return a.size == b.size && std::equal(a.data, a.data + a.size, b.data);
}

// One machine word of pattern masks for a sequence of at most 64 elements,
// kept on the stack by the caller.
struct WordPattern
{
    std::array<std::uint64_t, 256> direct{};
    struct Slot
    {
        char32_t key = 0;
        std::uint64_t mask = 0;
    };
    std::array<Slot, 128> map{};

    std::size_t slotFor(char32_t c) const
    {
        std::size_t i = c % 128;
        if (map[i].mask == 0 || map[i].key == c)
            return i;
        std::uint64_t perturb = c;
        for (;;) {
            i = (5 * i + perturb + 1) % 128;
            if (map[i].mask == 0 || map[i].key == c)
                return i;
            perturb >>= 5;
        }
    }
    void add(char32_t c, std::uint64_t bit)
    {
        if (c < 256) {
            direct[c] |= bit;
            return;
        }
        Slot &slot = map[slotFor(c)];
        slot.key = c;
        slot.mask |= bit;
    }
    std::uint64_t mask(char32_t c) const
    {
        if (c < 256)
            return direct[c];
        return map[slotFor(c)].mask;
    }
};

// S[w] + u + carry in 64 bits, the carry out in carry.
inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t &carry)
{
    const std::uint64_t sum = a + b;
    const std::uint64_t c1 = sum < a;
    const std::uint64_t total = sum + carry;
    const std::uint64_t c2 = total < sum;
    carry = c1 | c2;
    return total;
}

template<std::size_t W, typename MaskOf>
std::size_t wordLoop(Range s2, MaskOf maskOf)
{
    std::uint64_t S[W];
    for (std::size_t w = 0; w < W; ++w)
        S[w] = ~std::uint64_t(0);
    for (std::size_t j = 0; j < s2.size; ++j) {
        const char32_t c = s2.data[j];
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < W; ++w) {
            const std::uint64_t u = S[w] & maskOf(w, c);
            const std::uint64_t x = addWithCarry(S[w], u, carry);
            S[w] = x | (S[w] - u);
        }
    }
    std::size_t lcs = 0;
    for (std::size_t w = 0; w < W; ++w)
        lcs += static_cast<std::size_t>(popcount64(~S[w]));
    return lcs;
}

template<std::size_t W>
std::size_t tableLoop(const BlockPatternTable &table, Range s2)
{
    return wordLoop<W>(s2, [&table](std::size_t w, char32_t c) { return table.mask(w, c); });
}

} // namespace

std::vector<char32_t> toCodePoints(const QString &text)
{
    std::vector<char32_t> out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, p[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

double similarity(const QString &a, const QString &b)
{
    const std::vector<char32_t> s1 = toCodePoints(a);
    const std::vector<char32_t> s2 = toCodePoints(b);
    const std::size_t total = s1.size() + s2.size();
    if (total == 0)
        return 1.0;
    const std::size_t lcs = lcsLength(Range{s1.data(), s1.size()}, Range{s2.data(), s2.size()}, 0);
    const double distance = static_cast<double>(total - 2 * lcs);
    const double normalized = distance / static_cast<double>(total);
    if (normalized > 1.0)
        return 0.0;
    return (1.0 - normalized) * 100.0 / 100.0;
}

Affix removeCommonAffix(Range &s1, Range &s2)
{
    Affix affix;
    while (affix.prefix < s1.size && affix.prefix < s2.size && s1.data[affix.prefix] == s2.data[affix.prefix])
        ++affix.prefix;
    s1.data += affix.prefix;
    s1.size -= affix.prefix;
    s2.data += affix.prefix;
    s2.size -= affix.prefix;
    while (affix.suffix < s1.size && affix.suffix < s2.size
           && s1.data[s1.size - 1 - affix.suffix] == s2.data[s2.size - 1 - affix.suffix])
        ++affix.suffix;
    s1.size -= affix.suffix;
    s2.size -= affix.suffix;
    return affix;
}

std::size_t lcsLength(Range s1, Range s2, std::size_t cutoff)
{
    if (s1.size < s2.size)
        std::swap(s1, s2);
    const std::size_t n = s1.size;
    const std::size_t m = s2.size;
    if (m < cutoff)
        return 0;
    const std::size_t misses = n + m - 2 * cutoff;
    if (misses == 0 || (misses == 1 && n == m))
        return equalRanges(s1, s2) ? n : 0;
    if (n - m > misses)
        return 0;

    const Affix affix = removeCommonAffix(s1, s2);
    std::size_t lcs = affix.prefix + affix.suffix;
    if (s1.size > 0 && s2.size > 0) {
        const std::size_t rest = cutoff > lcs ? cutoff - lcs : 0;
        lcs += misses < 5 ? lcsMbleven(s1, s2, rest) : lcsBitParallel(s1, s2, rest);
    }
    return lcs >= cutoff ? lcs : 0;
}

std::size_t lcsMbleven(Range s1, Range s2, std::size_t cutoff)
{
    if (s1.size < s2.size)
        std::swap(s1, s2);
    const std::size_t n = s1.size;
    const std::size_t m = s2.size;
    if (m < cutoff)
        return 0;
    const std::size_t misses = n + m - 2 * cutoff;
    const std::size_t diff = n - m;
    if (misses < 1 || misses > 4 || diff > misses)
        return 0;
    const std::size_t row = misses * (misses + 1) / 2 + diff - 1;

    std::size_t best = 0;
    for (const std::uint8_t model : kMblevenModels[row]) {
        if (model == 0)
            break;
        unsigned ops = model;
        std::size_t i = 0;
        std::size_t j = 0;
        std::size_t count = 0;
        while (i < n && j < m) {
            if (s1.data[i] == s2.data[j]) {
                ++count;
                ++i;
                ++j;
                continue;
            }
            if (ops == 0)
                break;
            if (ops & 1)
                ++i;
            else if (ops & 2)
                ++j;
            ops >>= 2;
        }
        best = std::max(best, count);
    }
    return best >= cutoff ? best : 0;
}

BlockPatternTable::BlockPatternTable(Range s)
    : m_words((s.size + 63) / 64)
    , m_direct(256 * m_words, 0)
{
    for (std::size_t i = 0; i < s.size; ++i) {
        const std::size_t word = i / 64;
        const std::uint64_t bit = std::uint64_t(1) << (i % 64);
        const char32_t c = s.data[i];
        if (c < 256)
            m_direct[c * m_words + word] |= bit;
        else
            insert(word, c, bit);
    }
}

std::size_t BlockPatternTable::slotFor(std::size_t word, char32_t c) const
{
    const Slot *map = m_maps.data() + word * 128;
    std::size_t i = c % 128;
    if (map[i].mask == 0 || map[i].key == c)
        return i;
    std::uint64_t perturb = c;
    for (;;) {
        i = (5 * i + perturb + 1) % 128;
        if (map[i].mask == 0 || map[i].key == c)
            return i;
        perturb >>= 5;
    }
}

void BlockPatternTable::insert(std::size_t word, char32_t c, std::uint64_t bit)
{
    if (m_maps.empty())
        m_maps.assign(128 * m_words, Slot());
    Slot &slot = m_maps[word * 128 + slotFor(word, c)];
    slot.key = c;
    slot.mask |= bit;
}

std::uint64_t BlockPatternTable::mask(std::size_t word, char32_t c) const
{
    if (c < 256)
        return m_direct[c * m_words + word];
    if (m_maps.empty())
        return 0;
    return m_maps[word * 128 + slotFor(word, c)].mask;
}

std::size_t lcsBitParallel(Range s1, Range s2, std::size_t cutoff)
{
    if (s1.size == 0)
        return 0;
    std::size_t lcs = 0;
    if (s1.size <= 64) {
        WordPattern pattern;
        for (std::size_t i = 0; i < s1.size; ++i)
            pattern.add(s1.data[i], std::uint64_t(1) << i);
        lcs = wordLoop<1>(s2, [&pattern](std::size_t, char32_t c) { return pattern.mask(c); });
        return lcs >= cutoff ? lcs : 0;
    }

    const BlockPatternTable table(s1);
    const std::size_t words = table.words();
    const long long band = (static_cast<long long>(s2.size) + 1 - 2 * static_cast<long long>(cutoff)
                            + static_cast<long long>(s1.size)) / 64 + 2;
    if (words > 8 || band < static_cast<long long>(words))
        return lcsBanded(table, s1, s2, cutoff);
    switch (words) {
    case 2: lcs = tableLoop<2>(table, s2); break;
    case 3: lcs = tableLoop<3>(table, s2); break;
    case 4: lcs = tableLoop<4>(table, s2); break;
    case 5: lcs = tableLoop<5>(table, s2); break;
    case 6: lcs = tableLoop<6>(table, s2); break;
    case 7: lcs = tableLoop<7>(table, s2); break;
    default: lcs = tableLoop<8>(table, s2); break;
    }
    return lcs >= cutoff ? lcs : 0;
}

std::size_t lcsBanded(const BlockPatternTable &table, Range s1, Range s2, std::size_t cutoff)
{
    const std::size_t n = s1.size;
    const std::size_t m = s2.size;
    const std::size_t words = table.words();
    if (n == 0 || n < cutoff || m < cutoff)
        return 0;
    std::vector<std::uint64_t> S(words, ~std::uint64_t(0));
    const std::size_t bandLeft = n - cutoff;
    const std::size_t bandRight = m - cutoff;
    std::size_t firstBlock = 0;
    std::size_t lastBlock = std::min(words, (bandLeft + 1 + 63) / 64);
    for (std::size_t r = 0; r < m; ++r) {
        const char32_t c = s2.data[r];
        std::uint64_t carry = 0;
        for (std::size_t w = firstBlock; w < lastBlock; ++w) {
            const std::uint64_t u = S[w] & table.mask(w, c);
            const std::uint64_t x = addWithCarry(S[w], u, carry);
            S[w] = x | (S[w] - u);
        }
        // The next row reaches from element r + 1 - bandRight to r + 1 + bandLeft of s1.
        if (r > bandRight)
            firstBlock = (r - bandRight) / 64;
        if (r + 1 + bandLeft <= n)
            lastBlock = std::min(words, (r + 2 + bandLeft + 63) / 64);
    }
    std::size_t lcs = 0;
    for (const std::uint64_t word : S)
        lcs += static_cast<std::size_t>(popcount64(~word));
    return lcs >= cutoff ? lcs : 0;
}

} // namespace charsim
