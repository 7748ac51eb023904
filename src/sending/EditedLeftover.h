#pragma once

#include <QString>

// Whether what a read found in a chat input is a leftover of the program's
// as the user edited it: words of the user's inside it or around it, or
// characters of it deleted. The leftover's text stands in what was found,
// in order, for the most part: its pieces of two or more characters each
// that are kept (an edit splits the text into such pieces: before it, after
// it) hold more than half of it. A lone character the found text shares with
// it is no evidence (a draft of the user's shares many with any reply), nor
// is a short word of it: the user's own new words that begin like the reply
// ("ok" after "ok thanks a lot") are not the reply edited.
//
// Both texts as the caller compares them (line breaks in one form).
namespace EditedLeftover {

// Characters of leftover that stand in found in order, in pieces of at
// least two characters (the longest shared piece first, then on each side
// of it).
int keptCharacters(const QString &leftover, const QString &found);

// found holds leftover whole, or more than half of it kept (keptCharacters;
// for texts of millions of character pairs, what they share at their start
// and their end).
bool holdsEdited(const QString &leftover, const QString &found);

} // namespace EditedLeftover
