// A generated library of scripts for the search benchmarks, and the figures
// they print. The same seeds give the same library in every benchmark, so
// figures from different programs speak of the same rows.
#pragma once

#include "storage/DatabaseManager.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace benchlib {

// Words a benchmark's queries name, each put at a fixed rank of the
// vocabulary (a low rank is drawn often, a high one seldom).
using FixedWords = QList<std::pair<int, QString>>;

// A vocabulary of two- and three-character words; words are drawn with a
// skew (a few common, most rare) so a query hits a realistic share of the
// library rather than all of it.
inline QStringList makeVocabulary(const FixedWords &fixed)
{
    QRandomGenerator rng(11);
    QStringList words;
    while (words.size() < 6000) {
        QString w;
        const int len = 2 + int(rng.bounded(2));
        for (int i = 0; i < len; ++i)
            w += QChar(0x4E00 + int(rng.bounded(3000)));
        words << w;
    }
    for (const auto &[rank, word] : fixed)
        words[rank] = word;
    return words;
}

inline QString phrase(const QStringList &words, QRandomGenerator &rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i) {
        const double r = rng.generateDouble();
        s += words.at(int(r * r * r * (words.size() - 1)));
        if (rng.bounded(4) == 0)
            s += QLatin1Char(' ');
    }
    return s;
}

// Replaces the store's scripts and categories with `scripts` generated rows
// in one category per 500 scripts. The last category is named
// lastCategoryName where one is given, like the others ("分类N") otherwise.
inline void fill(DatabaseManager *db, const QStringList &words, int scripts, const QString &lastCategoryName = {})
{
    QRandomGenerator rng(7);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    q.exec(QStringLiteral("DELETE FROM categories"));
    db->beginTransaction();
    const int categories = qMax(1, scripts / 500);
    for (int c = 1; c <= categories; ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(c == categories && !lastCategoryName.isEmpty() ? lastCategoryName
                                                                       : QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords, cloud_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const QString plain = phrase(words, rng, 20 + int(rng.bounded(60)));
        QStringList tags;
        const int tagCount = int(rng.bounded(4));
        for (int t = 0; t < tagCount; ++t)
            tags << phrase(words, rng, 1 + int(rng.bounded(2)));
        q.addBindValue(1 + i % categories);
        q.addBindValue(phrase(words, rng, 2 + int(rng.bounded(4))) + QString::number(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i / categories + 1);
        q.addBindValue(tags.join(QLatin1Char('\n')));
        q.addBindValue(100000 + i);
        q.exec();
    }
    db->commitTransaction();
}

struct Stats
{
    double median, min, p90, max;
};

inline Stats stats(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double f) { return ms.at(qMin(ms.size() - 1, qsizetype(f * (ms.size() - 1) + 0.5))); };
    return {at(0.5), ms.first(), at(0.9), ms.last()};
}

// One case's line: the median and the spread in ms, then the goal; the
// query is quoted and padded to queryWidth characters.
inline void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs,
                  const char *goal, int queryWidth)
{
    std::printf("%-7s %7d scripts  query %-*s hits %6d  median %8.2f ms  min %8.2f  p90 %8.2f  max %8.2f  (%d runs)"
                "  %s\n",
                what, scripts, queryWidth, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, s.median,
                s.min, s.p90, s.max, runs, goal);
    std::fflush(stdout);
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').first());
}

} // namespace benchlib
