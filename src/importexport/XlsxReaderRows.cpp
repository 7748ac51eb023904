#include "importexport/XlsxWorkbook.h"

#include "importexport/XlsxPartStream.h"

#include <QDate>
#include <QDateTime>

#include <quazip/quazip.h>

#include <algorithm>
#include <map>
#include <queue>

// The row stream of a sheet and the merged ranges it carries.

using namespace xlsxpart;

// raw entry finds them (no XML parse of the cells), before the rows are
// read, so that a range's value reaches every row it spans as the rows come.
bool XlsxReader::scanMergedRanges(const QString &entry)
{
    m_merges.clear();
    const auto known = m_mergesOf.constFind(entry);
    if (known != m_mergesOf.constEnd()) {
        m_merges = known.value();
        return true;
    }
    RowStream stream(kMaxSheetBytes);
    if (!openEntry(stream, entry))
        return failRows(QStringLiteral("sheet %1 cannot be read").arg(entry));
    // The start of the first <mergeCell or <prefix:mergeCell element; text
    // cannot hold a "<", so a match is markup.
    auto startOf = [](const QByteArray &window) -> qsizetype {
        qsizetype pos = 0;
        while ((pos = window.indexOf("mergeCell", pos)) >= 0) {
            qsizetype before = pos - 1;
            if (before >= 0 && window.at(before) == ':') {
                --before;
                while (before >= 0 && std::isalnum(static_cast<unsigned char>(window.at(before))))
                    --before;
            }
            if (before >= 0 && window.at(before) == '<')
                return before;
            pos += 9;
        }
        return -1;
    };
    QByteArray carry;
    QByteArray tail; // from the first merged range on
    while (true) {
        const QByteArray chunk = stream.entry.read(1 << 18);
        if (chunk.isEmpty())
            break;
        if (m_pulse)
            m_pulse();
        if (!tail.isEmpty()) {
            tail += chunk;
            if (tail.size() > kMaxEntryBytes)
                break;
            continue;
        }
        const QByteArray window = carry + chunk;
        const qsizetype at = startOf(window);
        if (at >= 0)
            tail = window.mid(at);
        else
            carry = window.right(64);
    }
    if (stream.entry.overLimit())
        return failRows(QStringLiteral("sheet is too large"), Failure::SheetTooLarge);
    if (stream.entry.failed())
        return failRows(QStringLiteral("sheet is damaged"));
    // <mergeCell ref="A2:A3"/> (with or without a namespace prefix).
    qsizetype pos = 0;
    while ((pos = tail.indexOf("mergeCell", pos)) >= 0) {
        pos += 9;
        if (pos >= tail.size() || tail.at(pos) == 's')
            continue;
        const qsizetype close = tail.indexOf('>', pos);
        if (close < 0)
            break;
        const QByteArray element = tail.mid(pos, close - pos);
        const qsizetype ref = element.indexOf("ref=");
        if (ref < 0 || ref + 5 >= element.size())
            continue;
        const char quote = element.at(ref + 4);
        const qsizetype end = element.indexOf(quote, ref + 5);
        if (end < 0)
            continue;
        Merge m;
        if (!parseRange(QString::fromLatin1(element.mid(ref + 5, end - ref - 5)), &m.top, &m.left, &m.bottom, &m.right))
            continue;
        if (m.top == m.bottom && m.left == m.right)
            continue;
        if (m_merges.size() >= kMaxMergedRanges)
            return failRows(QStringLiteral("too many merged ranges"), Failure::TooManyMergedRanges);
        m_merges.append(m);
        pulse();
    }
    std::sort(m_merges.begin(), m_merges.end(), [](const Merge &a, const Merge &b) { return a.top < b.top; });
    // Merged ranges never overlap (a spreadsheet program refuses such a
    // sheet): then the ranges that span one row lie side by side, and a
    // row costs no more than its columns. One sweep from the top finds an
    // overlap: the ranges that reach the current top row, by left column.
    const auto rangeName = [](const Merge &m) {
        return columnName(m.left) + QString::number(m.top) + QLatin1Char(':') + columnName(m.right)
               + QString::number(m.bottom);
    };
    std::map<int, const Merge *> byLeft;
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> ending; // bottom, left
    for (const Merge &m : std::as_const(m_merges)) {
        pulse();
        while (!ending.empty() && ending.top().first < m.top) {
            byLeft.erase(ending.top().second);
            ending.pop();
        }
        const Merge *other = nullptr;
        const auto next = byLeft.lower_bound(m.left);
        if (next != byLeft.end() && next->second->left <= m.right)
            other = next->second;
        else if (next != byLeft.begin() && std::prev(next)->second->right >= m.left)
            other = std::prev(next)->second;
        if (other) {
            m_failureRanges = QStringList{rangeName(*other), rangeName(m)};
            return failRows(QStringLiteral("merged ranges %1 and %2 overlap").arg(m_failureRanges.at(0), m_failureRanges.at(1)),
                            Failure::OverlappingMergedRanges);
        }
        byLeft.emplace(m.left, &m);
        ending.emplace(m.bottom, m.left);
    }
    m_mergesOf.insert(entry, m_merges);
    return true;
}

bool XlsxReader::failRows(const QString &why, Failure failure)
{
    m_failure = failure;
    m_failurePlace = m_rowsSheet;
    m_error = why;
    m_rowsFailed = true;
    m_rows.reset();
    qWarning().noquote() << "XlsxReader:" << m_path << m_rowsSheet << why;
    return false;
}

void XlsxReader::closeRows()
{
    m_rows.reset();
    m_rowsFailed = false;
    m_failure = Failure::None;
    m_failurePlace.clear();
    m_failureRanges.clear();
    m_declaredLastRow = 0;
    m_merges.clear();
    m_active.clear();
    m_nextMerge = 0;
    m_cellCount = 0;
}

bool XlsxReader::openRows(const QString &name)
{
    closeRows();
    m_currentSheet.clear();
    m_cells.clear();
    m_lastRow = 0;
    const int index = m_sheetNames.indexOf(name);
    if (!m_loaded || index < 0)
        return false;
    m_rowsSheet = name;
    const QString entry = m_sheetEntries.value(index);
    if (!m_entries.contains(entry))
        return failRows(QStringLiteral("missing part %1").arg(entry));
    if (!scanMergedRanges(entry))
        return false;
    m_rows.reset(new RowStream(kMaxSheetBytes));
    m_rows->filtered.setPulse(m_pulse);
    if (!openEntry(*m_rows, entry))
        return failRows(QStringLiteral("sheet %1 cannot be read").arg(entry));
    return true;
}

int XlsxReader::currentRow() const
{
    return m_rows ? m_rows->rowNumber : 0;
}

double XlsxReader::rowsProgress() const
{
    if (!m_rows || m_rows->size <= 0)
        return m_rows && m_rows->ended ? 1.0 : 0.0;
    return qBound(0.0, double(m_rows->entry.consumed()) / double(m_rows->size), 1.0);
}

// The next <row> of the sheet's XML with its cells; false at the end.
bool XlsxReader::readXmlRow(int *row, XlsxRow *cells)
{
    QXmlStreamReader &xml = m_rows->xml;
    cells->clear();
    bool inRow = false;
    int nextColumn = 1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (inRow && xml.name() == QLatin1String("row")) {
                cells->settle();
                return true;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = xml.name();
        if (element == QLatin1String("row")) {
            // A row without a number follows the previous one; none may
            // lie past the last row a sheet has.
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            if (r > kMaxRow || (r <= 0 && m_rows->rowNumber >= kMaxRow))
                return failRows(QStringLiteral("row number out of range"));
            if (r > 0 && r <= m_rows->rowNumber)
                return failRows(QStringLiteral("rows out of order"));
            m_rows->rowNumber = r > 0 ? r : m_rows->rowNumber + 1;
            *row = m_rows->rowNumber;
            inRow = true;
            nextColumn = 1;
            continue;
        }
        if (element == QLatin1String("dimension")) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (parseRange(xml.attributes().value(QLatin1String("ref")), &top, &left, &bottom, &right))
                m_declaredLastRow = bottom;
            continue;
        }
        if (element != QLatin1String("c"))
            continue;
        if (!inRow)
            return failRows(QStringLiteral("cell outside a row"));
        pulse(); // a row may hold every column
        const QXmlStreamAttributes attrs = xml.attributes();
        int cellRow = *row;
        int column = nextColumn;
        const QStringView ref = attrs.value(QLatin1String("r"));
        if (!ref.isEmpty() && !parseReference(ref, &cellRow, &column))
            return failRows(QStringLiteral("bad cell reference"));
        if (cellRow != *row)
            return failRows(QStringLiteral("cell outside its row"));
        nextColumn = column + 1;
        const QStringView type = attrs.value(QLatin1String("t"));
        const int style = attrs.hasAttribute(QLatin1String("s")) ? attrs.value(QLatin1String("s")).toInt() : -1;
        const bool typeShared = type == QLatin1String("s");
        const bool typeInline = type == QLatin1String("inlineStr");
        const bool typeText = type == QLatin1String("str") || type == QLatin1String("e");
        const bool typeBool = type == QLatin1String("b");
        const bool typeDate = type == QLatin1String("d");
        QString valueText;
        QString formula;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("v")) {
                    valueText = elementText(xml);
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    formula = elementText(xml);
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = readStringItem(xml);
                    hasInline = true;
                }
            } else if (t == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        QVariant value;
        if (typeShared) {
            bool ok = false;
            const int index = valueText.toInt(&ok);
            if (hasValue && ok && index >= 0 && index < m_stringCount)
                value = sharedString(index);
        } else if (typeInline) {
            if (hasInline)
                value = inlineText;
        } else if (typeText) {
            if (hasValue)
                value = valueText;
        } else if (typeBool) {
            if (hasValue)
                value = valueText.trimmed() == QLatin1String("1");
        } else if (typeDate) {
            if (hasValue) {
                const QDateTime dt = QDateTime::fromString(valueText, Qt::ISODate);
                value = dt.isValid() ? QVariant(dt) : QVariant(valueText);
            }
        } else if (hasValue && !valueText.isEmpty()) {
            value = numberValue(valueText, style);
        }
        // A formula counts by the value the file holds for it; only a
        // formula without one is read as its text.
        if (value.isNull() && !formula.isEmpty() && !(hasValue && !valueText.isEmpty()))
            value = QStringLiteral("=") + formula;
        if (value.isNull())
            continue;
        if (++m_cellCount > kMaxCellsPerSheet)
            return failRows(QStringLiteral("too many cells"), Failure::TooManyCells);
        cells->set(column, value);
    }
    if (xml.hasError()) {
        const Failure filtered = m_rows->filtered.filter().failure();
        if (filtered != Failure::None)
            return failRows(QStringLiteral("sheet: %1").arg(m_rows->filtered.filter().why()), filtered);
        if (m_rows->entry.overLimit())
            return failRows(QStringLiteral("sheet is too large"), Failure::SheetTooLarge);
        return failRows(QStringLiteral("sheet: %1").arg(xml.errorString()));
    }
    if (inRow)
        return failRows(QStringLiteral("sheet ends inside a row"));
    if (!m_rows->intact())
        return failRows(QStringLiteral("sheet is damaged"));
    m_rows->ended = true;
    return false;
}

bool XlsxReader::nextRow(int *row, XlsxRow *cells)
{
    while (m_rows) {
        if (!readXmlRow(row, cells)) {
            m_rows.reset();
            return false;
        }
        // Ranges that start in this row take their value from their first
        // cell.
        while (m_nextMerge < m_merges.size() && m_merges.at(m_nextMerge).top <= *row) {
            Merge m = m_merges.at(m_nextMerge++);
            if (m.top < *row)
                continue; // its first cell lies in a row that holds nothing
            m.value = cells->value(m.left);
            if (!m.value.isNull())
                m_active.append(m);
        }
        // A range fills only rows that hold a value of their own: the rows
        // it spans beyond them show its value once, as one row. Filled
        // cells count against the sheet's cells like any other; ranges that
        // ended before this row are done.
        if (cells->isEmpty())
            continue;
        QList<XlsxRow::Cell> fills;
        for (qsizetype i = 0; i < m_active.size();) {
            if (m_active.at(i).bottom < *row) {
                m_active.swapItemsAt(i, m_active.size() - 1);
                m_active.removeLast();
                continue;
            }
            const Merge &m = m_active.at(i++);
            for (int c = m.left; c <= m.right; ++c) {
                if (!cells->value(c).isNull())
                    continue;
                if (++m_cellCount > kMaxCellsPerSheet)
                    return failRows(QStringLiteral("too many cells"), Failure::TooManyCells);
                fills.append({c, m.value});
            }
        }
        cells->addNew(std::move(fills));
        return true;
    }
    return false;
}
