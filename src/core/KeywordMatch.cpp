#include "core/KeywordMatch.h"

#include "core/Global.h"
#include "core/Script.h"

int matchKeywordFlags(const Script &script, const QString &query)
{
    return matchKeywordFlags(script, Global::splitKeywords(query));
}

int matchKeywordFlags(const Script &script, const QStringList &terms)
{
    int flags = 0;
    for (const QString &term : terms) {
        if (script.title.contains(term, Qt::CaseInsensitive))
            flags |= 1;
        if (script.plainContent.contains(term, Qt::CaseInsensitive))
            flags |= 2;
    }
    // A tag matches a term it contains, or that contains it (a tag of two
    // or more characters); the keyword text is walked once for all terms.
    const bool tagMatch = Global::anyTag(script.matchKeywords, [&terms](QStringView tag) {
        for (const QString &term : terms) {
            if (!term.isEmpty()
                && (tag.contains(term, Qt::CaseInsensitive)
                    || (tag.size() > 1 && QStringView(term).contains(tag, Qt::CaseInsensitive))))
                return true;
        }
        return false;
    });
    if (tagMatch)
        flags |= 4;
    return flags;
}
