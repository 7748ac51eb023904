#include "ai/AssistCandidateSearch.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool isKeptChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
           || (u >= 0x4E00 && u <= 0x9FFF);
}

QString keepChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isKeptChar(c))
            out.append(c);
    }
    return out;
}

const QStringList &questionSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("是什么"), QStringLiteral("怎么样"), QStringLiteral("有哪些"),
        QStringLiteral("多少钱"), QStringLiteral("组成部分"), QStringLiteral("什么"),
        QStringLiteral("哪些"), QStringLiteral("组成"), QStringLiteral("部分"),
    };
    return suffixes;
}

// The keyword as a LIKE pattern that matches it anywhere, literally.
QString containsPattern(const QString &keyword)
{
    QString escaped;
    escaped.reserve(keyword.size() + 2);
    for (const QChar c : keyword) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

QString normalizeAssistQuery(const QString &text)
{
    return keepChars(text.trimmed());
}

QString assistContentKey(const Script &script)
{
    return keepChars(script.plainContent).toUpper();
}

void addKeywordVariant(QStringList &keywords, QSet<QString> &seen, const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || seen.contains(t))
        return;
    seen.insert(t);
    keywords.append(t);
}

QStringList buildKeywordVariants(const QString &q)
{
    QStringList keywords;
    if (q.trimmed().isEmpty())
        return keywords;
    QSet<QString> seen;
    const qsizetype n = q.size();
    if (n > 4)
        addKeywordVariant(keywords, seen, q.mid(n / 4, n / 2));
    addKeywordVariant(keywords, seen, q);
    for (const QString &suffix : questionSuffixes()) {
        if (q.endsWith(suffix) && suffix.size() + 1 < n)
            addKeywordVariant(keywords, seen, q.chopped(suffix.size()));
    }
    const QString what = QStringLiteral("什么");
    if (q.contains(what))
        addKeywordVariant(keywords, seen, QString(q).remove(what));
    const QStringList parts = q.split(QStringLiteral("的"), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        addKeywordVariant(keywords, seen, part);
    return keywords;
}

void searchCandidatesForKeyword(int categoryId, const QString &keyword, QJsonArray &candidates,
                                QSet<int> &seenIds, const QSqlDatabase &db)
{
    const QString k = keyword.trimmed();
    if (k.size() < 2 || candidates.size() >= kMaxAssistCandidates)
        return;

    static const QString matchClause = QStringLiteral(
        "item_type = 0 AND (plain_content LIKE :fuzzy ESCAPE '\\' OR match_keywords LIKE :fuzzy ESCAPE '\\'"
        " OR title LIKE :fuzzy ESCAPE '\\') LIMIT :limit");
    QSqlQuery query(db);
    if (categoryId < 1) {
        if (!query.prepare(QStringLiteral("SELECT id, plain_content FROM scripts WHERE ") + matchClause))
            return;
    } else {
        if (!query.prepare(QStringLiteral("SELECT id, plain_content FROM scripts WHERE category_id = :cat_id AND ")
                           + matchClause))
            return;
        query.bindValue(QStringLiteral(":cat_id"), categoryId);
    }
    query.bindValue(QStringLiteral(":fuzzy"), containsPattern(k));
    query.bindValue(QStringLiteral(":limit"), kMaxAssistCandidates - int(candidates.size()));
    if (!query.exec())
        return;
    while (query.next()) {
        const int id = query.value(QStringLiteral("id")).toInt();
        if (seenIds.contains(id))
            continue;
        seenIds.insert(id);
        QString content = query.value(QStringLiteral("plain_content")).toString();
        content.replace(QLatin1Char('\n'), QLatin1Char(' '));
        candidates.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("content"), content}});
        if (candidates.size() >= kMaxAssistCandidates)
            break;
    }
}

QJsonArray collectAssistCandidates(int categoryId, const QString &normalizedQuestion, const QSqlDatabase &db)
{
    QJsonArray candidates;
    QSet<int> seenIds;
    for (const QString &keyword : buildKeywordVariants(normalizedQuestion)) {
        searchCandidatesForKeyword(categoryId, keyword, candidates, seenIds, db);
        if (candidates.size() >= kMaxAssistCandidates)
            break;
    }
    return candidates;
}
