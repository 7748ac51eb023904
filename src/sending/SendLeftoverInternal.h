#pragma once

// What SendLeftover's source files share: the book the records are kept in,
// the comparison of a read with a record, and the test of a copy for the
// conversation's message log. Included by those files only.

#include "sending/EditedLeftover.h"
#include "sending/LeftoverBook.h"
#include "sending/SendLeftover.h"

#include <QString>

namespace send_leftover_detail {

using WindowId = SendLeftover::WindowId;
using Record = LeftoverBook::Record;
using Relation = LeftoverBook::Relation;
using HoldKind = LeftoverBook::HoldKind;

inline LeftoverBook &book()
{
    return LeftoverBook::current();
}

inline WindowId rootOf(WindowId target)
{
    return LeftoverBook::rootOf(target);
}

inline QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// Line breaks as one form: an input may copy out CR LF for what was pasted as LF.
inline QString normalized(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

// Whether a read found r's whole paste in the input.
inline bool holds(const InputReader::Content &content, const Record &r)
{
    return (r.text.isEmpty() || normalized(content.text).contains(normalized(r.text))) && content.objects >= r.objects;
}

// Whether a read found r's paste in the input, whole or as the user edited
// it (words of theirs inside it, characters of it deleted): the leftover is
// still there.
inline bool keeps(const InputReader::Content &content, const Record &r)
{
    return holds(content, r)
        || (!r.text.isEmpty() && EditedLeftover::holdsEdited(normalized(r.text), normalized(content.text)));
}

// Whether a read's copy is plainly the conversation's messages: the keys
// reached its message log (the focus on it), not the input.
bool isMessageLog(WindowId root, const QString &conversation, const InputReader::Content &content);

} // namespace send_leftover_detail
