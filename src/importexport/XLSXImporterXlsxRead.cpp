#include "importexport/XLSXImporter.h"

#include "importexport/XlsxWorkbook.h"

#include "importexport/ProgressPacer.h"

#include <QDebug>

#include <exception>

namespace {

QString cellText(const XlsxRow &cells, int column)
{
    const QVariant value = cells.value(column);
    return value.isNull() ? QString() : value.toString();
}

// The texts of a row to name it by: the layout's columns in their places,
// then the filled cells after them (a row costs what it holds, not the
// columns it spans).
QStringList rowTexts(const XlsxRow &cells, int layoutColumns)
{
    QStringList texts;
    for (int c = 1; c <= layoutColumns; ++c)
        texts << cellText(cells, c);
    for (const XlsxRow::Cell &cell : cells.cells()) {
        if (cell.column > layoutColumns)
            texts << cell.value.toString();
    }
    return texts;
}

// What the user is told when the workbook or one of its sheets cannot be
// read: the limit it went over or what is wrong with it, and where.
QString failureText(const XlsxReader &document)
{
    using Failure = XlsxReader::Failure;
    const QString place = document.failurePlace();
    const auto megabytes = [](qint64 bytes) { return QString::number(bytes / (1024 * 1024)); };
    switch (document.failure()) {
    case Failure::None:
        break;
    case Failure::NotAWorkbook:
        return XLSXImporter::tr("无法读取：文件不是 xlsx 格式的 Excel 工作簿");
    case Failure::TooManyParts:
        return XLSXImporter::tr("无法导入：工作簿的部件超过 %1 个上限").arg(XlsxReader::kMaxEntries);
    case Failure::Damaged:
        return XLSXImporter::tr("无法读取：工作簿的“%1”已损坏").arg(place);
    case Failure::PartTooLarge:
        return XLSXImporter::tr("无法导入：工作簿的“%1”解压后超过 %2 MB 上限")
            .arg(place, megabytes(XlsxReader::kMaxEntryBytes));
    case Failure::PackageTooLarge:
        return XLSXImporter::tr("无法导入：工作簿的内容解压后超过 %1 MB 上限").arg(megabytes(XlsxReader::kMaxTotalBytes));
    case Failure::SheetTooLarge:
        return XLSXImporter::tr("无法导入：工作表“%1”解压后超过 %2 GB 上限")
            .arg(place, QString::number(XlsxReader::kMaxSheetBytes / (qint64(1024) * 1024 * 1024)));
    case Failure::TooManyCells:
        return XLSXImporter::tr("无法导入：工作表“%1”的单元格超过 %2 个上限")
            .arg(place, QString::number(XlsxReader::kMaxCellsPerSheet));
    case Failure::TooManyMergedRanges:
        return XLSXImporter::tr("无法导入：工作表“%1”的合并单元格超过 %2 个上限")
            .arg(place, QString::number(XlsxReader::kMaxMergedRanges));
    case Failure::TooManyStrings:
        return XLSXImporter::tr("无法导入：工作簿的共享字符串超过 %1 个上限").arg(XlsxReader::kMaxSharedStrings);
    case Failure::OverlappingMergedRanges:
        return XLSXImporter::tr("无法导入：工作表“%1”的合并单元格 %2 与 %3 相互重叠")
            .arg(place, document.failureRanges().value(0), document.failureRanges().value(1));
    case Failure::TextTooLong:
        return XLSXImporter::tr("无法导入：“%1”中有一段文字超过 %2 MB 上限")
            .arg(place, megabytes(XlsxReader::kMaxTextBytes));
    case Failure::MarkupTooLong:
        return XLSXImporter::tr("无法导入：“%1”中有一个元素超过 %2 MB 上限")
            .arg(place, megabytes(XlsxReader::kMaxMarkupBytes));
    case Failure::TooDeep:
        return XLSXImporter::tr("无法导入：“%1”中的元素嵌套超过 %2 层上限")
            .arg(place, QString::number(XlsxReader::kMaxDepth));
    case Failure::DocumentType:
        return XLSXImporter::tr("无法导入：“%1”声明了自己的实体（DTD），展开后可能耗尽内存，工作簿不含这种内容")
            .arg(place);
    case Failure::Encoding:
        return XLSXImporter::tr("无法导入：“%1”不是 UTF-8 编码").arg(place);
    }
    return QString();
}

// A decimal integer in 32 bits, 0 for anything else ("1.5" too).
int textInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

int variantInt(const QVariant &value)
{
    if (value.isNull())
        return 0;
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : 0;
}

// The first four cells of a sheet's first row; empty when the sheet cannot
// be read or its first row is empty.
QStringList headerOf(XlsxReader &document, const QString &sheet)
{
    QStringList header;
    int row = 0;
    XlsxRow cells;
    if (!document.openRows(sheet) || !document.nextRow(&row, &cells) || row != 1)
        return header;
    for (int c = 1; c <= 4; ++c)
        header << cellText(cells, c);
    return header;
}

} // namespace

bool XLSXImporter::readXLSXFile(const QString &path, QJsonArray &categories, ImportScripts &scripts,
                                QJsonArray &phrases)
{
    m_read = ReadState();
    try {
        ProgressPacer pacer(4);
        // Within a sheet the pulse tells the row, as the rows do.
        XlsxReader document(path, [&] {
            if (!pacer.due())
                return;
            if (document.currentRow() > 0)
                reportRowsRead(document.currentRow(), document.declaredLastRow(), document.rowsProgress());
            else
                reportProgress(20, 100, tr("读取数据..."));
        });
        if (!document.isLoadPackage()) {
            qWarning() << "Failed to load Excel file:" << path;
            m_result.message = failureText(document);
            return false;
        }
        QString scriptSheet;
        bool otherLayout = false;
        QString phraseSheet;
        for (const QString &name : document.sheetNames()) {
            // The first sheet of each kind is the one read: the sheets after
            // both are not opened.
            if (!scriptSheet.isEmpty() && !phraseSheet.isEmpty())
                break;
            const QStringList header = headerOf(document, name);
            // A sheet that cannot be read may be the one that holds the
            // scripts or the phrases: its reason is told, not a layout it
            // may not have.
            if (document.rowsFailed()) {
                m_result.message = failureText(document);
                return false;
            }
            const bool other = isHalvorenHeader(header);
            const bool own = isTemplateHeader(header);
            if (scriptSheet.isEmpty() && (other || own)) {
                scriptSheet = name;
                otherLayout = other;
            }
            if (phraseSheet.isEmpty()
                && (isFrequentPhraseHeader(header)
                    || (name.trimmed() == frequentPhraseSheetName() && !other && !own)))
                phraseSheet = name;
        }
        if (scriptSheet.isEmpty() && phraseSheet.isEmpty()) {
            qWarning() << "Invalid Excel format: no script or frequent phrase sheet";
            formatMismatch();
            return false;
        }
        int rows = 0;
        if ((!scriptSheet.isEmpty() && !readXlsxScriptSheet(document, scriptSheet, otherLayout, categories, scripts, &rows))
            || (!phraseSheet.isEmpty() && !readFrequentPhraseSheet(document, phraseSheet, phrases))) {
            m_result.message = failureText(document);
            return false;
        }
        qInfo().noquote() << "readXLSXFile - finished parsing rows=" << rows << "categories=" << categories.size()
                          << "scripts=" << scripts.size() << "frequentPhrases=" << phrases.size();
        return true;
    } catch (const std::exception &e) {
        qWarning() << "Exception in readXLSXFile:" << e.what();
    } catch (...) {
        qWarning() << "Unknown exception in readXLSXFile";
    }
    return false;
}

// Reads every row of the sheet, to its last one: empty rows between rows
// of scripts end nothing.
bool XLSXImporter::readXlsxScriptSheet(XlsxReader &document, const QString &sheet, bool otherLayout,
                                       QJsonArray &categories, ImportScripts &scripts, int *rowsRead)
{
    if (!document.openRows(sheet))
        return false;
    ProgressPacer pacer;
    int row = 0;
    XlsxRow cells;
    while (document.nextRow(&row, &cells)) {
        // A row weighs its cells: it may hold every column.
        if (pacer.due(1 + cells.cells().size()))
            reportRowsRead(row, document.declaredLastRow(), document.rowsProgress());
        if (row < 2)
            continue;
        ++*rowsRead;
        if (otherLayout) {
            QStringList values;
            for (int c = 1; c <= 4; ++c)
                values << cellText(cells, c);
            const ScriptRow r = otherLayoutRow(values, row);
            if (r.categoryName.isEmpty() || r.content.isEmpty())
                leaveOutIncompleteRow(r, rowTexts(cells, 4));
            else
                addScriptRow(r, categories, scripts);
            continue;
        }
        ScriptRow r;
        r.categoryName = cellText(cells, 2).trimmed();
        r.content = cellText(cells, 4).trimmed();
        r.groupName = cellText(cells, 1).trimmed();
        r.title = cellText(cells, 3).trimmed();
        r.sourceRow = row;
        if (r.categoryName.isEmpty() || r.content.isEmpty()) {
            leaveOutIncompleteRow(r, rowTexts(cells, int(scriptHeaders().size())));
            continue;
        }
        r.itemType = cellText(cells, 5).trimmed() == QStringLiteral("书签") ? 1 : 0;
        r.hotkey = cellText(cells, 6).trimmed();
        r.sortOrder = variantInt(cells.value(7));
        r.keywords = cellText(cells, 8).trimmed();
        r.groupCloudId = textInt(cellText(cells, 9));
        r.categoryCloudId = textInt(cellText(cells, 10));
        r.scriptCloudId = textInt(cellText(cells, 11));
        r.teamName = cellText(cells, 12).trimmed();
        r.teamId = textInt(cellText(cells, 13));
        r.product = cellText(cells, 14).trimmed();
        if (r.product.isEmpty())
            r.product = productId();
        addScriptRow(r, categories, scripts);
    }
    return !document.rowsFailed();
}

bool XLSXImporter::readFrequentPhraseSheet(XlsxReader &document, const QString &sheet, QJsonArray &phrases)
{
    if (!document.openRows(sheet))
        return false;
    int row = 0;
    XlsxRow cells;
    while (document.nextRow(&row, &cells)) {
        if (row < 2)
            continue;
        const QString text = cellText(cells, 1);
        if (text.trimmed().isEmpty())
            continue;
        addFrequentPhrase(phrases, text, variantInt(cells.value(2)), textInt(cellText(cells, 3)), row);
    }
    return !document.rowsFailed();
}
