#pragma once

// The fake desktop's journal: one entry per operation with an effect, stamped
// with the virtual time and the kind of thread that called it. Tests take a
// slice and compare it with an expected timeline; a mismatch prints both.
//
// An entry renders as
//     t=200 SendInput(+Ctrl +V -V -Ctrl) -> 4/4
//     t=0 [hook] SendInput(+G -G [tag 0x54495652]) -> 2/2
// "[kind]" appears for every thread but the GUI thread; "-> result" only when
// the operation has one. An expected line without "-> ..." matches any result,
// and an expected line without "t=..." matches any time.

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

namespace tivra::platform::testing {

struct JournalEntry
{
    qint64 ms = 0;
    QString thread;  // "gui", "hook", "worker", or the QThread's object name
    QString op;
    QString args;    // null: the operation is shown without parentheses
    QString result;

    // "op(args)", as the plain journal() lists it.
    QString call() const;
    // "t=ms [thread] op(args) -> result".
    QString line() const;
};

// Which entries a slice keeps: operations by name (empty = all) within
// [fromMs, toMs].
struct JournalFilter
{
    QStringList ops;
    qint64 fromMs = std::numeric_limits<qint64>::min();
    qint64 toMs = std::numeric_limits<qint64>::max();
    bool keeps(const JournalEntry &entry) const;
};

QList<JournalEntry> sliceJournal(const QList<JournalEntry> &entries, const JournalFilter &filter);
QStringList renderJournal(const QList<JournalEntry> &entries);

// Compares a slice with the expected lines (see above for what may be left
// out). On a mismatch returns false and, in *report, both timelines side by
// side with the first differing line marked.
bool matchJournal(const QList<JournalEntry> &actual, const QStringList &expected, QString *report);

} // namespace tivra::platform::testing
