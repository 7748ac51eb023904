#include "sending/EditedLeftover.h"

#include <QVector>

namespace {

constexpr int kMinPiece = 2;

struct Piece
{
    int inLeftover = 0;
    int inFound = 0;
    int size = 0;
};

// The longest piece a[aFrom, aTo) and b[bFrom, bTo) share (the first of
// equal ones), by one row of lengths.
Piece longestShared(const QString &a, int aFrom, int aTo, const QString &b, int bFrom, int bTo)
{
    Piece best;
    QVector<int> row(bTo - bFrom + 1, 0);
    for (int i = aFrom; i < aTo; ++i) {
        int diagonal = 0;  // row[j] of the line before, at j - 1
        for (int j = bFrom; j < bTo; ++j) {
            const int k = j - bFrom + 1;
            const int above = row[k];
            row[k] = a.at(i) == b.at(j) ? diagonal + 1 : 0;
            diagonal = above;
            if (row[k] > best.size)
                best = Piece{i - row[k] + 1, j - row[k] + 1, row[k]};
        }
    }
    return best;
}

int kept(const QString &a, int aFrom, int aTo, const QString &b, int bFrom, int bTo)
{
    if (aTo - aFrom < kMinPiece || bTo - bFrom < kMinPiece)
        return 0;
    const Piece p = longestShared(a, aFrom, aTo, b, bFrom, bTo);
    if (p.size < kMinPiece)
        return 0;
    return p.size + kept(a, aFrom, p.inLeftover, b, bFrom, p.inFound)
        + kept(a, p.inLeftover + p.size, aTo, b, p.inFound + p.size, bTo);
}

} // namespace

int EditedLeftover::keptCharacters(const QString &leftover, const QString &found)
{
    return kept(leftover, 0, int(leftover.size()), found, 0, int(found.size()));
}

bool EditedLeftover::holdsEdited(const QString &leftover, const QString &found)
{
    if (leftover.isEmpty() || found.contains(leftover))
        return !leftover.isEmpty();
    // Texts too long for the pieces' search in a moment (the GUI thread
    // waits for it) count what they share at their start and their end.
    constexpr qint64 kMostCompared = 4'000'000;
    if (qint64(leftover.size()) * found.size() > kMostCompared) {
        qsizetype start = 0;
        while (start < leftover.size() && start < found.size() && leftover.at(start) == found.at(start))
            ++start;
        qsizetype end = 0;
        while (end < leftover.size() - start && end < found.size() - start
               && leftover.at(leftover.size() - 1 - end) == found.at(found.size() - 1 - end))
            ++end;
        return 2 * (start + end) > leftover.size();
    }
    return 2 * keptCharacters(leftover, found) > leftover.size();
}
