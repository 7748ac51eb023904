#include "platform/fake/FakeJournal.h"

#include <QRegularExpression>

namespace tivra::platform::testing {

QString JournalEntry::call() const
{
    if (args.isNull())
        return op;
    return op + QLatin1Char('(') + args + QLatin1Char(')');
}

QString JournalEntry::line() const
{
    QString text = QStringLiteral("t=%1 ").arg(ms);
    if (!thread.isEmpty() && thread != QLatin1String("gui"))
        text += QLatin1Char('[') + thread + QLatin1String("] ");
    text += call();
    if (!result.isEmpty())
        text += QLatin1String(" -> ") + result;
    return text;
}

bool JournalFilter::keeps(const JournalEntry &entry) const
{
    if (entry.ms < fromMs || entry.ms > toMs)
        return false;
    return ops.isEmpty() || ops.contains(entry.op);
}

QList<JournalEntry> sliceJournal(const QList<JournalEntry> &entries, const JournalFilter &filter)
{
    QList<JournalEntry> out;
    for (const JournalEntry &e : entries)
        if (filter.keeps(e))
            out.append(e);
    return out;
}

QStringList renderJournal(const QList<JournalEntry> &entries)
{
    QStringList lines;
    for (const JournalEntry &e : entries)
        lines.append(e.line());
    return lines;
}

namespace {

// The actual line reduced to what the expected line states.
QString comparable(const JournalEntry &actual, const QString &expected)
{
    QString line = actual.line();
    if (!expected.contains(QLatin1String(" -> ")) && !actual.result.isEmpty())
        line.chop(actual.result.size() + 4);
    if (!expected.startsWith(QLatin1String("t="))) {
        static const QRegularExpression stamp(QStringLiteral("^t=-?\\d+ "));
        line.remove(stamp);
    }
    return line;
}

} // namespace

bool matchJournal(const QList<JournalEntry> &actual, const QStringList &expected, QString *report)
{
    int firstDiff = -1;
    const int rows = static_cast<int>(std::max(actual.size(), expected.size()));
    for (int i = 0; i < rows; ++i) {
        if (i >= actual.size() || i >= expected.size()
            || comparable(actual.at(i), expected.at(i).trimmed()) != expected.at(i).trimmed()) {
            firstDiff = i;
            break;
        }
    }
    if (firstDiff < 0)
        return true;
    if (report) {
        QStringList out;
        out << QStringLiteral("journal differs at line %1 (expected %2 lines, got %3)")
                   .arg(firstDiff + 1)
                   .arg(expected.size())
                   .arg(actual.size());
        out << QStringLiteral("--- expected");
        for (int i = 0; i < expected.size(); ++i)
            out << QStringLiteral("%1 %2 %3").arg(i == firstDiff ? QStringLiteral(">>") : QStringLiteral("  "))
                       .arg(i + 1, 3)
                       .arg(expected.at(i).trimmed());
        out << QStringLiteral("--- actual");
        for (int i = 0; i < actual.size(); ++i)
            out << QStringLiteral("%1 %2 %3").arg(i == firstDiff ? QStringLiteral(">>") : QStringLiteral("  "))
                       .arg(i + 1, 3)
                       .arg(actual.at(i).line());
        *report = out.join(QLatin1Char('\n'));
    }
    return false;
}

} // namespace tivra::platform::testing
