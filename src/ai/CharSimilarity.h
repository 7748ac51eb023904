#pragma once

// Character similarity of two short texts by their longest common
// subsequence (LCS): 2 * LCS / (sum of the lengths), the normalised Indel
// similarity. Pure functions on code point sequences; no state between calls.
//
// The LCS routines take a cut-off k and answer 0 when the LCS is shorter than
// k; with k = 0 they give the exact LCS length. lcsLength picks the cheapest
// route: equality test, common prefix and suffix removal, then the mbleven
// model search for fewer than 5 allowed misses, else the bit-parallel LCS
// (64 code points a machine word, unrolled up to 8 words, banded beyond).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace charsim {

struct Range
{
    const char32_t *data = nullptr;
    std::size_t size = 0;
};

// The code points of text; a lone surrogate stays one element of its own value.
std::vector<char32_t> toCodePoints(const QString &text);

// 2 * LCS / (|a| + |b|) over code points; 1.0 for two empty texts.
double similarity(const QString &a, const QString &b);

std::size_t lcsLength(Range s1, Range s2, std::size_t cutoff);

struct Affix
{
    std::size_t prefix = 0;
    std::size_t suffix = 0;
};
// Shortens both ranges by their common prefix, then by their common suffix.
Affix removeCommonAffix(Range &s1, Range &s2);

std::size_t lcsMbleven(Range s1, Range s2, std::size_t cutoff);
// s1 is the sequence the pattern table is built of.
std::size_t lcsBitParallel(Range s1, Range s2, std::size_t cutoff);

// Per code point, one 64-bit mask per 64 elements of the sequence: bit i of
// word w is set where the sequence holds the code point at 64 * w + i.
// Code points below 256 sit in a direct table, the others in one 128-slot
// open-addressed map per word.
class BlockPatternTable
{
public:
    explicit BlockPatternTable(Range s);

    std::size_t words() const { return m_words; }
    std::uint64_t mask(std::size_t word, char32_t c) const;

private:
    struct Slot
    {
        char32_t key = 0;
        std::uint64_t mask = 0;
    };
    std::size_t slotFor(std::size_t word, char32_t c) const;
    void insert(std::size_t word, char32_t c, std::uint64_t bit);

    std::size_t m_words = 0;
    std::vector<std::uint64_t> m_direct;  // 256 * m_words, row-major by code point
    std::vector<Slot> m_maps;             // 128 * m_words once a code point >= 256 is entered
};

// The bit-parallel loop over the words of the band the cut-off allows.
std::size_t lcsBanded(const BlockPatternTable &table, Range s1, Range s2, std::size_t cutoff);

inline int popcount32(std::uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return static_cast<int>((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

inline int popcount64(std::uint64_t x)
{
    return popcount32(static_cast<std::uint32_t>(x)) + popcount32(static_cast<std::uint32_t>(x >> 32));
}

} // namespace charsim
