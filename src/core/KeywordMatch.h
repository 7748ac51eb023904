#pragma once

#include <QString>
#include <QStringList>

struct Script;

// Where the terms of a search query occur in a script, as combinable flags:
// 1 the title, 2 the plain content, 4 a keyword tag (the tag contains the
// term, or a tag of two or more characters is contained in the term). Case
// is ignored; 0 means no match. Callers may use bits above 4 for their own.
int matchKeywordFlags(const Script &script, const QString &query);
// The same for the query's terms as Global::splitKeywords cuts them (a
// caller asking for many scripts cuts the query once).
int matchKeywordFlags(const Script &script, const QStringList &terms);
