#include "importexport/XLSXImporter.h"

#include "core/Global.h"
#include "importexport/DatabaseWriter.h"
#include "importexport/ImportAccount.h"
#include "importexport/OffGuiThread.h"
#include "importexport/ProgressPacer.h"
#include "storage/DatabaseManager.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <exception>
#include <functional>

namespace {

// A CSV file larger than this is refused before it is read.
constexpr qint64 kMaxCsvBytes = 256 * 1024 * 1024;
// The most one record of a CSV file may hold: many times what the cells of
// a script can (its text is at most 20,000 characters, its title 200, its
// keywords 2,000), and little beside a file.
constexpr qint64 kMaxCsvRecordBytes = 1024 * 1024;
// The bytes of a CSV file read before its progress is first reported.
constexpr qint64 kQuietCsvBytes = 256 * 1024;

int csvInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

QString cell(const QStringList &cells, int column)
{
    return cells.value(column - 1).trimmed();
}

} // namespace

XLSXImporter::ProgressInfo XLSXImporter::importFile(const ImportRequest &request)
{
    resetResult();
    try {
        reportProgress(0, 100, tr("打开文件..."));
        if (!isValidImportFile(request.filePath)) {
            m_result.message = tr("无效的文件（Excel 或 UTF-8 CSV，且需含话术表或常用短语表）");
            return m_result;
        }
        reportProgress(20, 100, tr("读取数据..."));
        QJsonArray categories;
        ImportScripts scripts;
        QJsonArray phrases;
        const QString suffix = QFileInfo(request.filePath).suffix().toLower();
        const bool read = (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls"))
                              ? readXLSXFile(request.filePath, categories, scripts, phrases)
                              : readCSVFile(request.filePath, categories, scripts, phrases);
        if (!read) {
            if (m_result.message.isEmpty())
                m_result.message = tr("读取 Excel/CSV 失败");
            return m_result;
        }
        if (m_read.overHeld) {
            // Nothing of such a file is taken: a part would leave the user
            // to find which rows are missing.
            releaseOnWorker(categories, scripts, phrases);
            m_result.errors.clear();
            m_result.message = heldTextRefusal(m_read.csvLines ? tr("第%1行", "CSV line").arg(m_read.overHeldRow)
                                                               : tr("第%1行", "sheet row").arg(m_read.overHeldRow));
            return m_result;
        }
        if (categories.isEmpty() && scripts.isEmpty() && phrases.isEmpty()) {
            // What the reader left out is why nothing is left.
            QStringList lines{tr("文件中没有有效的话术或常用短语数据")};
            lines += m_result.errors.mid(0, 3);
            m_result.message = lines.join(QLatin1Char('\n'));
            return m_result;
        }

        // Team check: a team owner imports his own team's rows and rows
        // without a team; everyone else imports personal rows only. (The
        // scripts took their category's team as they were read.)
        const ImportAccount account = ImportAccount::current();
        const int teamId = account.loggedIn ? account.teamId : 0;
        const bool owner = account.loggedIn && account.accountType == QLatin1String("team_owner") && teamId > 0;
        for (int i = 0; i < categories.size(); ++i) {
            QJsonObject c = categories.at(i).toObject();
            const QJsonValue team = c.value(QLatin1String("team_id"));
            if (owner) {
                if (team.isDouble() && team.toInt() > 0 && team.toInt() != teamId) {
                    m_result.message = tr("导入失败：文件中包含其他团队的数据，无法导入");
                    return m_result;
                }
            } else {
                c.insert(QStringLiteral("team_id"), QJsonValue());
                categories.replace(i, c);
            }
        }

        if (request.categoriesOut)
            *request.categoriesOut = categories;
        if (request.scriptsOut) {
            *request.scriptsOut = QJsonArray();
            ProgressPacer pacer;
            for (const ImportScript &s : std::as_const(scripts)) {
                if (pacer.due())
                    reportProgress(40, 100, tr("读取数据..."));
                request.scriptsOut->append(s.toJson());
            }
        }
        m_result.categoryCount = int(categories.size());
        m_result.scriptCount = int(scripts.size());
        if (request.scriptRecordsOut)
            *request.scriptRecordsOut = std::move(scripts);
        if (request.phrasesOut)
            *request.phrasesOut = phrases;
        m_result.frequentPhraseCount = int(phrases.size());
        reportProgress(100, 100, tr("解析完成"));
        m_result.success = true;
        m_result.message = tr("已解析 %1 个分类，%2 个话术，%3 条常用短语")
                               .arg(m_result.categoryCount)
                               .arg(m_result.scriptCount)
                               .arg(m_result.frequentPhraseCount);
    } catch (const std::exception &e) {
        m_result = ProgressInfo{false, tr("导入失败：%1").arg(QString::fromUtf8(e.what())), 0, 0, 0, 0,
                                m_result.errors};
    }
    return m_result;
}

bool XLSXImporter::isValidImportFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return false;
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls"))
        return true;
    if (suffix != QLatin1String("csv"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString line = QString::fromUtf8(file.readLine(64 * 1024));
    return line.contains(QStringLiteral("短语内容")) || line.contains(QStringLiteral("常用短语"))
           || (line.contains(QStringLiteral("分类")) && line.contains(QStringLiteral("话术")));
}

bool XLSXImporter::isHalvorenHeader(const QStringList &cells)
{
    return cells.size() >= 4 && cells.at(0).trimmed() == QStringLiteral("一级分类")
           && cells.at(1).trimmed() == QStringLiteral("二级分类")
           && cells.at(2).trimmed() == QStringLiteral("话术标题（选填）")
           && cells.at(3).trimmed() == QStringLiteral("话术内容（必填）");
}

bool XLSXImporter::isTemplateHeader(const QStringList &cells)
{
    return cells.size() >= 4 && cells.at(0).trimmed() == QStringLiteral("一级分组")
           && cells.at(1).trimmed().contains(QStringLiteral("分类"))
           && cells.at(2).trimmed().contains(QStringLiteral("话术"))
           && cells.at(3).trimmed().contains(QStringLiteral("话术内容"));
}

bool XLSXImporter::isFrequentPhraseHeader(const QStringList &cells)
{
    if (cells.isEmpty())
        return false;
    const QString first = cells.at(0).trimmed();
    return first == QStringLiteral("短语内容") || first == QStringLiteral("常用短语内容")
           || first == QStringLiteral("常用短语");
}

QStringList XLSXImporter::parseCSVLine(const QString &record)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < record.size(); ++i) {
        const QChar c = record.at(i);
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < record.size() && record.at(i + 1) == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

namespace {

// The records of a CSV file, read as a stream. A record is a line, continued
// by the next ones while a quote is open; a line ends at a line feed, a
// carriage return or the two together (files of every system), and the
// lines of one record are joined by a line feed. A record is held only
// up to a bound: one beyond it is read on to its end, its quotes counted, but
// not kept, so that no record costs more than the bound, whatever the file.
// `read` hears of every piece read, with the line it is on: a record that
// runs on for many lines lets the progress go on too.
class CsvRecords
{
public:
    struct Record
    {
        QByteArray bytes; // the record's text, lines joined by a line feed
        int firstLine = 0;
        int lastLine = 0;
        bool unclosed = false; // a quote is still open at the end of the file
        bool tooLarge = false; // more than the bound: `bytes` is empty
    };

    CsvRecords(QIODevice &file, qint64 bound, std::function<void(int line)> read)
        : m_file(file)
        , m_bound(bound)
        , m_read(std::move(read))
    {
    }

    bool next(Record *record)
    {
        if (atEnd())
            return false;
        *record = Record();
        record->firstLine = m_lines + 1;
        bool open = false;
        bool lineStarted = false;
        QByteArrayView piece;
        bool lineEnds = false;
        while (nextPiece(&piece, &lineEnds)) {
            if (!lineStarted) {
                lineStarted = true;
                ++m_lines;
                if (m_lines > record->firstLine)
                    keep(record, "\n", 1);
            }
            const char *data = piece.data();
            qsizetype size = piece.size();
            if (m_lines == 1 && record->bytes.isEmpty() && !m_bomChecked) {
                m_bomChecked = true;
                if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') {
                    data += 3;
                    size -= 3;
                }
            }
            if (std::count(data, data + size, '"') % 2 == 1)
                open = !open;
            keep(record, data, size);
            m_read(m_lines);
            if (!lineEnds)
                continue;
            lineStarted = false;
            if (!open)
                break;
        }
        record->lastLine = m_lines;
        record->unclosed = open;
        return true;
    }

private:
    static constexpr qint64 kPiece = 64 * 1024;

    bool atEnd() const { return m_at >= m_buffer.size() && m_file.atEnd(); }

    bool fill()
    {
        if (m_at < m_buffer.size())
            return true;
        m_buffer = m_file.read(kPiece);
        m_at = 0;
        return !m_buffer.isEmpty();
    }

    // The next piece of a line (at most what one read brings, so that a line
    // without an end costs no more than a piece), without its line end;
    // *lineEnds tells whether one closed it. False at the end of the file.
    bool nextPiece(QByteArrayView *piece, bool *lineEnds)
    {
        if (!fill())
            return false;
        const char *begin = m_buffer.constData() + m_at;
        const char *end = m_buffer.constData() + m_buffer.size();
        const char *stop = begin;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        *piece = QByteArrayView(begin, stop - begin);
        *lineEnds = stop < end;
        m_at += stop - begin;
        if (!*lineEnds)
            return true;
        const bool cr = *stop == '\r';
        ++m_at;
        if (cr) {
            // A line feed right after belongs to the same line end; it may be
            // the first byte of the next read. The piece stays valid: the
            // buffer it points into is kept meanwhile.
            if (m_at >= m_buffer.size()) {
                m_held = m_buffer;
                m_buffer = m_file.read(kPiece);
                m_at = 0;
            }
            if (m_at < m_buffer.size() && m_buffer.at(m_at) == '\n')
                ++m_at;
        }
        return true;
    }

    void keep(Record *record, const char *data, qsizetype size)
    {
        if (record->tooLarge)
            return;
        if (record->bytes.size() + size > m_bound) {
            record->tooLarge = true;
            record->bytes = QByteArray();
            return;
        }
        record->bytes.append(data, size);
    }

    QIODevice &m_file;
    const qint64 m_bound;
    const std::function<void(int line)> m_read;
    QByteArray m_buffer; // what the last read brought, from m_at on not yet taken
    QByteArray m_held;   // the buffer before, while a piece of it is in use
    qsizetype m_at = 0;
    int m_lines = 0;
    bool m_bomChecked = false;
};

} // namespace

bool XLSXImporter::readCSVFile(const QString &path, QJsonArray &categories, ImportScripts &scripts, QJsonArray &phrases)
{
    m_read = ReadState();
    m_read.csvLines = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Cannot open file for reading:" << path;
        return false;
    }
    if (file.size() > kMaxCsvBytes) {
        qWarning() << "CSV file too large:" << path << file.size();
        m_result.message = tr("文件过大，无法导入（上限 %1 MB）").arg(kMaxCsvBytes / (1024 * 1024));
        return false;
    }
    const qint64 fileSize = file.size();
    // Paced by the bytes read: a few records of a megabyte are as much work
    // as many thousand short ones.
    ProgressPacer pacer(kQuietCsvBytes);
    qint64 paced = 0;
    CsvRecords records(file, kMaxCsvRecordBytes, [&](int line) {
        const qint64 at = file.pos();
        const qint64 read = at - paced;
        paced = at;
        if (pacer.due(read))
            reportRowsRead(line, 0, fileSize > 0 ? double(at) / double(fileSize) : 1.0);
    });
    CsvRecords::Record record;
    // A record that cannot be taken whole is left out and named: one whose
    // quote never closes (every line from it to the end of the file), or
    // one larger than any script can be.
    const auto leftOut = [this](const CsvRecords::Record &r) {
        if (r.unclosed) {
            qWarning() << "CSV: unclosed quote from line" << r.firstLine << "to" << r.lastLine;
            m_result.errors << tr("第%1行的引号没有闭合，第%1行到文件末尾（第%2行）的内容未导入", "CSV line")
                                   .arg(r.firstLine)
                                   .arg(r.lastLine);
            return true;
        }
        if (r.tooLarge) {
            qWarning() << "CSV: record over" << kMaxCsvRecordBytes << "bytes at lines" << r.firstLine << r.lastLine;
            const int limit = int(kMaxCsvRecordBytes / (1024 * 1024));
            m_result.errors << (r.firstLine == r.lastLine
                                    ? tr("第%1行的内容超过 %2 MB，不是一条话术，未导入", "CSV line").arg(r.firstLine).arg(limit)
                                    : tr("第%1行到第%2行的内容超过 %3 MB，不是一条话术，未导入", "CSV line")
                                          .arg(r.firstLine)
                                          .arg(r.lastLine)
                                          .arg(limit));
            return true;
        }
        return false;
    };
    if (!records.next(&record))
        return false;
    if (leftOut(record)) {
        m_result.message = m_result.errors.constLast();
        return false;
    }
    const QStringList header = parseCSVLine(QString::fromUtf8(record.bytes));
    if (header.size() < 3) {
        qWarning() << "Invalid CSV format: insufficient columns";
        return false;
    }
    enum class Mode { Phrases, Other, Own };
    Mode mode;
    if (isFrequentPhraseHeader(header)) {
        mode = Mode::Phrases;
    } else if (isHalvorenHeader(header)) {
        mode = Mode::Other;
    } else if (isTemplateHeader(header)) {
        mode = Mode::Own;
    } else {
        qWarning() << "Invalid CSV format: unexpected header format" << header;
        formatMismatch();
        return false;
    }
    // Our own files guard formula-like texts with an apostrophe; it goes
    // again here.
    const bool ownFile = mode == Mode::Own;
    const auto fieldsOf = [ownFile](const QString &line) {
        QStringList cells = parseCSVLine(line);
        if (ownFile) {
            for (QString &cell : cells)
                cell = unescapeCsvFormula(cell);
        }
        return cells;
    };
    while (!m_read.overHeld && records.next(&record)) {
        const int number = record.firstLine;
        if (leftOut(record))
            continue;
        const QString text = QString::fromUtf8(record.bytes);
        record.bytes = QByteArray();
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QStringList fields = fieldsOf(trimmed);
        if (!isFrequentPhraseHeader(fields))
            nameFieldsBeyondLayout(fields, mode == Mode::Phrases ? int(frequentPhraseHeaders().size())
                                           : mode == Mode::Other ? kOtherLayoutColumns
                                                                 : int(scriptHeaders().size()),
                                   number);
        if (mode == Mode::Phrases) {
            addFrequentPhrase(phrases, fieldsOf(text).value(0), csvInt(fields.value(1)), csvInt(fields.value(2)),
                              number);
            continue;
        }
        if (isFrequentPhraseHeader(fields)) {
            mode = Mode::Phrases;
            continue;
        }
        const ScriptRow row = mode == Mode::Other ? otherLayoutRow(fields, number) : ownLayoutRow(fields, number);
        if (row.categoryName.isEmpty() || row.content.isEmpty()) {
            leaveOutIncompleteRow(row, fields);
            continue;
        }
        addScriptRow(row, categories, scripts);
    }
    return true;
}

namespace {

// A row of the program's own layout in which only the cells the template
// fills in for every row are set (the type, the sort order, the product, as
// when these columns were dragged down past the data): nothing the user
// wrote. `cells` are the row's cells by column.
bool onlyTemplateCells(const QStringList &cells, const QString &product)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QString text = cells.at(i).trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype column = i + 1;
        if (column == 5 && (text == QStringLiteral("话术") || text == QStringLiteral("书签")))
            continue;
        bool number = false;
        if (column == 7 && (text.toDouble(&number), number))
            continue;
        if (column == 14 && text == product)
            continue;
        return false;
    }
    return true;
}

} // namespace

// A row that holds something but not both a category and a text is left
// out, and named with its row and title (or its first text) among what the
// reader left out. A row of empty cells is no row: nothing is said; nor is
// a row of the own layout that holds only what the template fills in.
void XLSXImporter::leaveOutIncompleteRow(const ScriptRow &row, const QStringList &cells)
{
    if (!row.otherLayout && row.groupName.isEmpty() && row.categoryName.isEmpty() && row.title.isEmpty()
        && row.content.isEmpty() && onlyTemplateCells(cells, productId()))
        return;
    QString label = !row.title.isEmpty() ? row.title : row.content;
    for (const QString &cell : cells) {
        if (!label.isEmpty())
            break;
        label = cell.trimmed();
    }
    if (label.isEmpty())
        return;
    // The same words in Chinese; a CSV file is told by its lines, a
    // workbook by its rows.
    const bool lines = m_read.csvLines;
    QString text;
    if (row.categoryName.isEmpty() && row.content.isEmpty())
        text = lines ? tr("第%1行缺少分类和话术内容，未导入：%2", "CSV line") : tr("第%1行缺少分类和话术内容，未导入：%2");
    else if (row.categoryName.isEmpty())
        text = lines ? tr("第%1行缺少分类，未导入：%2", "CSV line") : tr("第%1行缺少分类，未导入：%2");
    else
        text = lines ? tr("第%1行缺少话术内容，未导入：%2", "CSV line") : tr("第%1行缺少话术内容，未导入：%2");
    m_result.errors << text.arg(QString::number(row.sourceRow), shortLabel(label));
}

// A record of more fields than the layout reads: the row is read from the
// fields the layout has, and what stands in the fields beyond is named, so
// that nothing of it goes unsaid (a stray comma, or a line the file ended
// in a way the reader did not take).
void XLSXImporter::nameFieldsBeyondLayout(const QStringList &fields, int columns, int sourceRow)
{
    QString first;
    for (qsizetype i = columns; i < fields.size() && first.isEmpty(); ++i)
        first = fields.at(i).trimmed();
    if (first.isEmpty())
        return;
    const QString text = m_read.csvLines ? tr("第%1行有 %2 个字段，多于可读取的 %3 列，多出的内容未导入：%4", "CSV line")
                                         : tr("第%1行有 %2 个字段，多于可读取的 %3 列，多出的内容未导入：%4");
    m_result.errors << text.arg(sourceRow).arg(fields.size()).arg(columns).arg(shortLabel(first));
}

void XLSXImporter::reportRowsRead(int row, int total, double share)
{
    const int percent = 20 + int(20 * qBound(0.0, share, 1.0));
    if (total > 0)
        reportProgress(percent, 100, tr("读取数据...（第 %1 / %2 行）").arg(row).arg(total));
    else
        reportProgress(percent, 100, tr("读取数据...（第 %1 行）").arg(row));
}

void XLSXImporter::formatMismatch()
{
    m_result.message = tr("格式不匹配，支持MiolanAI·客服聊天助手导出模板格式或Halvoren导出格式");
}

XLSXImporter::ScriptRow XLSXImporter::ownLayoutRow(const QStringList &cells, int sourceRow) const
{
    ScriptRow row;
    row.groupName = cell(cells, 1);
    row.categoryName = cell(cells, 2);
    row.title = cell(cells, 3);
    row.content = cell(cells, 4);
    row.itemType = cell(cells, 5) == QStringLiteral("书签") ? 1 : 0;
    row.hotkey = cell(cells, 6);
    row.sortOrder = csvInt(cell(cells, 7));
    row.keywords = cell(cells, 8);
    row.groupCloudId = csvInt(cell(cells, 9));
    row.categoryCloudId = csvInt(cell(cells, 10));
    row.scriptCloudId = csvInt(cell(cells, 11));
    row.teamName = cell(cells, 12);
    row.teamId = csvInt(cell(cells, 13));
    row.product = cell(cells, 14);
    if (row.product.isEmpty())
        row.product = productId();
    row.sourceRow = sourceRow;
    return row;
}

XLSXImporter::ScriptRow XLSXImporter::otherLayoutRow(const QStringList &cells, int sourceRow)
{
    ScriptRow row;
    const QString first = cell(cells, 1);
    const QString second = cell(cells, 2);
    row.categoryName = first.isEmpty() ? QString() : (second.isEmpty() ? first : first + QLatin1Char('-') + second);
    row.title = cell(cells, 3);
    row.content = cell(cells, 4);
    row.product = productId();
    row.otherLayout = true;
    row.sourceRow = sourceRow;
    return row;
}

int XLSXImporter::findGroupIdByName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return DatabaseWriter::groupIdForCloudId(m_manager, 0);
    if (m_manager && m_manager->database().isOpen()) {
        QSqlQuery q(m_manager->database());
        q.prepare(QStringLiteral("SELECT id FROM category_groups WHERE TRIM(name) = :name ORDER BY id ASC LIMIT 1"));
        q.bindValue(QStringLiteral(":name"), trimmed);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    return DatabaseWriter::groupIdForCloudId(m_manager, 0);
}

// The key that tells categories apart: the local group the row lands in and
// the category name. A group the store does not know yet is told apart by
// its cloud id or name, so that equal category names under two new groups
// stay two categories.
QString XLSXImporter::categoryKey(const ScriptRow &row)
{
    QString group;
    if (row.otherLayout) {
        group = QStringLiteral("0");
    } else if (row.groupCloudId > 0) {
        auto it = m_read.groupByCloudId.find(row.groupCloudId);
        if (it == m_read.groupByCloudId.end()) {
            int found = 0;
            if (m_manager && m_manager->database().isOpen()) {
                QSqlQuery q(m_manager->database());
                q.prepare(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ? LIMIT 1"));
                q.addBindValue(row.groupCloudId);
                if (q.exec() && q.next())
                    found = q.value(0).toInt();
            }
            it = m_read.groupByCloudId.insert(row.groupCloudId, found);
        }
        group = it.value() > 0 ? QStringLiteral("g%1").arg(it.value()) : QStringLiteral("c%1").arg(row.groupCloudId);
    } else if (!row.groupName.isEmpty()) {
        auto it = m_read.groupByName.find(row.groupName);
        if (it == m_read.groupByName.end()) {
            const int fallback = DatabaseWriter::groupIdForCloudId(m_manager, 0);
            int found = findGroupIdByName(row.groupName);
            // findGroupIdByName answers the default group for an unknown
            // name; tell that apart from a group that carries the name.
            if (found == fallback && m_manager && m_manager->database().isOpen()) {
                QSqlQuery q(m_manager->database());
                q.prepare(QStringLiteral("SELECT 1 FROM category_groups WHERE id = ? AND TRIM(name) = ?"));
                q.addBindValue(found);
                q.addBindValue(row.groupName);
                if (!(q.exec() && q.next()))
                    found = 0;
            }
            it = m_read.groupByName.insert(row.groupName, found);
        }
        group = it.value() > 0 ? QStringLiteral("g%1").arg(it.value()) : QStringLiteral("n") + row.groupName;
    } else {
        group = QStringLiteral("g%1").arg(DatabaseWriter::groupIdForCloudId(m_manager, 0));
    }
    return group + QChar(0x1E) + row.categoryName;
}

QVariant XLSXImporter::rowTeam(const ScriptRow &row) const
{
    if (row.teamId > 0)
        return row.teamId;
    if (!row.teamName.isEmpty()) {
        const ImportAccount account = ImportAccount::current();
        const int current = account.loggedIn ? account.teamId : 0;
        if (current > 0 && row.teamName == teamNameForId(current))
            return current;
    }
    return QVariant();
}

qint64 XLSXImporter::s_heldTextBound = XLSXImporter::kMaxHeldChars;

void XLSXImporter::setHeldTextBoundForTesting(qint64 chars)
{
    s_heldTextBound = chars > 0 ? chars : kMaxHeldChars;
}

bool XLSXImporter::takeHeldText(qint64 *held, qint64 chars)
{
    *held += chars;
    return *held <= s_heldTextBound;
}

qint64 XLSXImporter::scriptTextChars(const QString &title, const QString &content, const QString &hotkey,
                                     const QString &keywords)
{
    return qint64(title.size()) + content.size() + hotkey.size() + keywords.size();
}

bool XLSXImporter::HeldText::take(qint64 chars)
{
    m_over = m_over || !takeHeldText(&m_chars, chars);
    return !m_over;
}

bool XLSXImporter::HeldText::addScript(const QString &title, const QString &content, const QString &hotkey,
                                       const QString &keywords)
{
    return take(scriptTextChars(title, content, hotkey, keywords));
}

bool XLSXImporter::HeldText::addCategory(const QString &key, const QString &name, const QString &groupName)
{
    if (m_categories.contains(key))
        return !m_over;
    m_categories.insert(key);
    return take(qint64(name.size()) + groupName.size());
}

QString XLSXImporter::exportedTextRefusal(const QString &place)
{
    return tr("要导出的话术文字超过一次导入的上限（共 %1 个字符，到话术“%2”已超过），"
              "这样的文件无法再导入，因此未写入文件。请分几次选择部分分类导出。")
        .arg(QString::number(s_heldTextBound), place);
}

QString XLSXImporter::heldTextRefusal(const QString &place)
{
    return tr("文件中的话术文字超过一次导入的上限（共 %1 个字符，到%2已超过），"
              "未导入任何内容。请将文件拆分为几个较小的文件后分别导入。")
        .arg(QString::number(s_heldTextBound), place);
}

// A row that holds more than the cloud stores for one script would be
// refused there after everything before it arrived: it is left out here and
// named. What one import holds in all is bounded as well; past the bound
// nothing more is held and the file is refused as a whole (importFile).
bool XLSXImporter::holdsRow(const ScriptRow &row)
{
    if (m_read.overHeld)
        return false;
    const QString why = ScriptLimits::refusal(row.title, row.content);
    if (!why.isEmpty()) {
        m_result.errors << (m_read.csvLines ? tr("第%1行的%2，未导入：%3", "CSV line") : tr("第%1行的%2，未导入：%3"))
                               .arg(row.sourceRow)
                               .arg(why, shortLabel(row.title.isEmpty() ? row.content : row.title));
        return false;
    }
    if (!m_read.held.addScript(row.title, row.content, row.hotkey, row.keywords)
        || !m_read.held.addCategory(categoryKey(row), row.categoryName, row.groupName)) {
        m_read.overHeld = true;
        m_read.overHeldRow = row.sourceRow;
        return false;
    }
    return true;
}

void XLSXImporter::addScriptRow(const ScriptRow &row, QJsonArray &categories, ImportScripts &scripts)
{
    if (!holdsRow(row))
        return;
    if (m_read.now.isEmpty())
        m_read.now = nowIso();
    const QString key = categoryKey(row);
    int categoryId = m_read.categoryByKey.value(key, 0);
    if (categoryId == 0) {
        categoryId = m_read.nextCategoryId++;
        m_read.categoryByKey.insert(key, categoryId);
        const QVariant team = row.otherLayout ? QVariant() : rowTeam(row);
        m_read.teamOfCategory.insert(categoryId, team.isValid() ? team.toInt() : 0);
        categories.append(QJsonObject{
            {QStringLiteral("id"), categoryId},
            {QStringLiteral("product"), row.product},
            {QStringLiteral("name"), row.categoryName},
            {QStringLiteral("color"), QString()},
            {QStringLiteral("sort_order"), categoryId},
            {QStringLiteral("created_at"), m_read.now},
            {QStringLiteral("updated_at"), m_read.now},
            {QStringLiteral("cloud_id"), row.categoryCloudId > 0 ? row.categoryCloudId : 0},
            {QStringLiteral("source_row"), row.sourceRow},
            {QStringLiteral("group_id"), 0},
            {QStringLiteral("group_name"), row.groupName},
            {QStringLiteral("group_cloud_id"), row.groupCloudId > 0 ? row.groupCloudId : 0},
            {QStringLiteral("team_id"), team.isValid() ? QJsonValue(team.toInt()) : QJsonValue()}});
    }
    int sortOrder = row.sortOrder;
    if (sortOrder <= 0) {
        int &next = m_read.nextSort[categoryId];
        sortOrder = ++next;
    }
    ImportScript s;
    s.fields = ImportScript::Id | ImportScript::CategoryId | ImportScript::Product | ImportScript::Title
               | ImportScript::PlainContent | ImportScript::JsonData | ImportScript::ImageFiles | ImportScript::ItemType
               | ImportScript::Hotkey | ImportScript::MatchKeywords | ImportScript::Color | ImportScript::TextColor
               | ImportScript::SortOrder | ImportScript::CreatedAt | ImportScript::UpdatedAt | ImportScript::CloudId
               | ImportScript::CloudCategoryId | ImportScript::SourceRow;
    s.id = m_read.nextScriptId++;
    s.categoryId = categoryId;
    // The texts every row of one product has alike are shared by them.
    QSharedDataPointer<ImportScript::Shared> &shared = m_read.sharedByProduct[row.product];
    if (!shared) {
        shared = new ImportScript::Shared;
        shared->product = row.product;
        shared->createdAt = m_read.now;
        shared->updatedAt = m_read.now;
    }
    s.shared = shared;
    s.title = row.title;
    s.plainContent = row.content;
    s.jsonDataFromContent = true;
    s.itemType = row.itemType;
    s.hotkey = row.hotkey;
    s.matchKeywords = row.keywords.isEmpty() ? QString() : Global::splitTags(row.keywords).join(QLatin1Char('\n'));
    s.sortOrder = sortOrder;
    s.cloudId = row.scriptCloudId > 0 ? row.scriptCloudId : 0;
    s.cloudCategoryId = row.categoryCloudId > 0 ? row.categoryCloudId : 0;
    s.sourceRow = row.sourceRow;
    // The category's team, which a team's owner imports into; anyone
    // else's rows are personal (importFile refuses another team's).
    if (m_read.teamOwner < 0) {
        const ImportAccount account = ImportAccount::current();
        m_read.teamOwner = account.loggedIn && account.accountType == QLatin1String("team_owner") && account.teamId > 0;
    }
    const int team = m_read.teamOwner > 0 ? m_read.teamOfCategory.value(categoryId) : 0;
    s.fields |= ImportScript::TeamId;
    s.teamNull = team <= 0;
    s.teamId = qMax(0, team);
    scripts.append(std::move(s));
}

void XLSXImporter::addFrequentPhrase(QJsonArray &phrases, const QString &text, int sortOrder, int cloudId,
                                     int sourceRow)
{
    QString cleaned = text;
    for (QChar &c : cleaned) {
        const char16_t u = c.unicode();
        if (u <= 0x1F || u == 0x7F || u == 0x200B || u == 0x200C || u == 0x200D || u == 0xFEFF)
            c = QLatin1Char(' ');
    }
    cleaned = cleaned.simplified();
    if (cleaned.isEmpty())
        return;
    const int length = int(cleaned.toUcs4().size());
    if (length > kPhraseMaxLength) {
        const QString text = m_read.csvLines ? tr("常用短语超过 %1 字上限（第%2行）：%3", "CSV line")
                                             : tr("常用短语超过 %1 字上限（第%2行）：%3");
        m_result.errors << text.arg(kPhraseMaxLength).arg(sourceRow).arg(cleaned);
        return;
    }
    if (!m_read.phrasesSeeded) {
        for (const QJsonValue &v : phrases)
            m_read.phraseSeen.insert(v.toObject().value(QLatin1String("content")).toString(), true);
        m_read.phrasesSeeded = true;
    }
    if (m_read.phraseSeen.contains(cleaned))
        return;
    m_read.phraseSeen.insert(cleaned, true);
    phrases.append(QJsonObject{{QStringLiteral("content"), cleaned},
                               {QStringLiteral("sort_order"), sortOrder >= 1 ? sortOrder : int(phrases.size()) + 1},
                               {QStringLiteral("cloud_id"), cloudId > 0 ? cloudId : 0},
                               {QStringLiteral("source_row"), sourceRow}});
}
