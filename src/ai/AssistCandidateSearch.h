#pragma once

// Candidate scripts offered to the cloud arbitration, and the two text
// reductions the assist code shares.
//
// Kept characters: ASCII letters and digits and the CJK unified ideographs
// U+4E00..U+9FFF; everything else (spaces, punctuation, full-width forms,
// emoji) is dropped by the reductions.
//
// All functions are free of state and may run on several worker threads at
// once; each caller passes its own database connection.

#include "core/Script.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Most candidates one question collects.
inline constexpr int kMaxAssistCandidates = 50;

// The question trimmed, reduced to the kept characters; case unchanged.
QString normalizeAssistQuery(const QString &text);

// The script's plain content reduced to the kept characters and upper-cased.
// Two scripts with equal keys are duplicates; the key may be empty.
QString assistContentKey(const Script &script);

// Appends text (trimmed) to keywords unless it is shorter than 2 characters
// or already in seen.
void addKeywordVariant(QStringList &keywords, QSet<QString> &seen, const QString &text);

// The search keywords of a normalised question, in search order: its middle
// (for more than 4 characters), the whole, the question without a trailing
// question word, without every "什么", and its parts around "的".
QStringList buildKeywordVariants(const QString &normalizedQuestion);

// Appends the ordinary scripts whose content, keywords or title contain the
// keyword (of the category when categoryId is 1 or more) as {"id", "content"}
// elements, skipping ids already taken, until the array holds 50 elements.
// The keyword is matched literally: it is a bound value, and LIKE wildcards
// and the escape character in it are escaped.
void searchCandidatesForKeyword(int categoryId, const QString &keyword, QJsonArray &candidates,
                                QSet<int> &seenIds, const QSqlDatabase &db);

// The candidate array of a normalised question: every keyword variant
// searched in order until 50 candidates are found.
QJsonArray collectAssistCandidates(int categoryId, const QString &normalizedQuestion, const QSqlDatabase &db);
