#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

// Lines in the order they came, each once (the lines an import tells: what
// it left out, what the cloud refused). A line is looked up in a hash, never
// in the list, so that naming every row of a sheet of a million rows costs
// no more than reading them.
class UniqueLines
{
public:
    UniqueLines() = default;
    explicit UniqueLines(const QStringList &lines)
    {
        for (const QString &line : lines)
            append(line);
    }

    // False when the line is there already (case-sensitive).
    bool append(const QString &line)
    {
        const qsizetype before = m_seen.size();
        m_seen.insert(line);
        if (m_seen.size() == before)
            return false;
        m_lines.append(line);
        return true;
    }
    void append(const QStringList &lines)
    {
        for (const QString &line : lines)
            append(line);
    }
    bool contains(const QString &line) const { return m_seen.contains(line); }
    qsizetype size() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    const QStringList &lines() const { return m_lines; }
    QStringList take()
    {
        m_seen.clear();
        return std::exchange(m_lines, QStringList());
    }

private:
    QStringList m_lines;
    QSet<QString> m_seen;
};
