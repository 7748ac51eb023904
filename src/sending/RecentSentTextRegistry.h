#pragma once

#include <QString>

// The texts the program typed into QQ during the last hour, in a normalised
// form (trimmed, each run of ASCII white space one space). GUI thread only.
class RecentSentTextRegistry
{
public:
    static constexpr qint64 kLifetimeSeconds = 3600;

    // Stores the normalised text (2 characters or more) with the current time.
    static void record(const QString &text);
    // Whether a stored text equals the normalised query, holds it, or is held
    // in it (case-sensitive); false for a query under 2 characters.
    static bool contains(const QString &text);
    static QString normalize(const QString &text);
    // Drops entries older than the lifetime (one exactly as old stays).
    static void purgeExpired();
};
