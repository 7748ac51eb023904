#include "importexport/XLSXImporter.h"

#include "importexport/XlsxWorkbook.h"

#include "importexport/ProgressPacer.h"

#include <QDebug>

#include <exception>

namespace {

QString cellText(const QList<QVariant> &cells, int column)
{
    const QVariant value = cells.value(column - 1);
    return value.isNull() ? QString() : value.toString();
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
    QList<QVariant> cells;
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
        XlsxReader document(path, [&] {
            if (pacer.due())
                reportProgress(20, 100, tr("读取数据..."));
        });
        if (!document.isLoadPackage()) {
            qWarning() << "Failed to load Excel file:" << path;
            return false;
        }
        QString scriptSheet;
        bool otherLayout = false;
        QString phraseSheet;
        for (const QString &name : document.sheetNames()) {
            const QStringList header = headerOf(document, name);
            if (document.rowsFailed())
                continue;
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
        if (!scriptSheet.isEmpty() && !readXlsxScriptSheet(document, scriptSheet, otherLayout, categories, scripts, &rows))
            return false;
        if (!phraseSheet.isEmpty() && !readFrequentPhraseSheet(document, phraseSheet, phrases))
            return false;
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
    QList<QVariant> cells;
    while (document.nextRow(&row, &cells)) {
        if (pacer.due())
            reportRowsRead(row, document.declaredLastRow(), document.rowsProgress());
        if (row < 2)
            continue;
        ++*rowsRead;
        const auto texts = [&cells] {
            QStringList all;
            for (int c = 1; c <= cells.size(); ++c)
                all << cellText(cells, c);
            return all;
        };
        if (otherLayout) {
            QStringList values;
            for (int c = 1; c <= 4; ++c)
                values << cellText(cells, c);
            const ScriptRow r = otherLayoutRow(values, row);
            if (r.categoryName.isEmpty() || r.content.isEmpty())
                leaveOutIncompleteRow(r, texts());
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
            leaveOutIncompleteRow(r, texts());
            continue;
        }
        r.itemType = cellText(cells, 5).trimmed() == QStringLiteral("书签") ? 1 : 0;
        r.hotkey = cellText(cells, 6).trimmed();
        r.sortOrder = variantInt(cells.value(6));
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
    QList<QVariant> cells;
    while (document.nextRow(&row, &cells)) {
        if (row < 2)
            continue;
        const QString text = cellText(cells, 1);
        if (text.trimmed().isEmpty())
            continue;
        addFrequentPhrase(phrases, text, variantInt(cells.value(1)), textInt(cellText(cells, 3)), row);
    }
    return !document.rowsFailed();
}
