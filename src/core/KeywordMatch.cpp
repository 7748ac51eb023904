#include "core/KeywordMatch.h"

#include "core/Global.h"
#include "core/Script.h"

int matchKeywordFlags(const Script &script, const QString &query)
{
    const QStringList terms = Global::splitKeywords(query);
    if (terms.isEmpty())
        return 0;

    // Cut the keyword text once, not once per term.
    const QStringList tags = script.matchKeywords.isEmpty() ? QStringList() : Global::splitTags(script.matchKeywords);

    int flags = 0;
    for (const QString &term : terms) {
        if (script.title.contains(term, Qt::CaseInsensitive))
            flags |= 1;
        if (script.plainContent.contains(term, Qt::CaseInsensitive))
            flags |= 2;
        if (term.isEmpty())
            continue;
        for (const QString &tag : tags) {
            if (tag.isEmpty())
                continue;
            if (tag.contains(term, Qt::CaseInsensitive)
                || (tag.size() > 1 && term.contains(tag, Qt::CaseInsensitive))) {
                flags |= 4;
                break;
            }
        }
    }
    return flags;
}
