#include "importexport/XLSXImporter.h"

#include "importexport/XlsxWorkbook.h"

#include <QDebug>

#include <exception>

namespace {

constexpr int kEmptyRowsToStop = 10;

QString cellText(const XlsxReader &document, int row, int column)
{
    const QVariant value = document.read(row, column);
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

} // namespace

bool XLSXImporter::readXLSXFile(const QString &path, QJsonArray &categories, QJsonArray &scripts,
                                QJsonArray &phrases)
{
    m_read = ReadState();
    try {
        XlsxReader document(path);
        if (!document.isLoadPackage()) {
            qWarning() << "Failed to load Excel file:" << path;
            return false;
        }
        QString scriptSheet;
        bool otherLayout = false;
        QString phraseSheet;
        for (const QString &name : document.sheetNames()) {
            if (!document.selectSheet(name))
                continue;
            QStringList header;
            for (int c = 1; c <= 4; ++c)
                header << cellText(document, 1, c);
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
        int rowsScanned = 0;
        int emptyAtEnd = 0;
        if (!scriptSheet.isEmpty() && document.selectSheet(scriptSheet))
            readXlsxScriptSheet(document, otherLayout, categories, scripts, &rowsScanned, &emptyAtEnd);
        if (!phraseSheet.isEmpty() && document.selectSheet(phraseSheet))
            readFrequentPhraseSheet(document, phrases);
        qInfo().noquote() << "readXLSXFile - finished parsing totalRowsScanned=" << rowsScanned
                          << "categories=" << categories.size() << "scripts=" << scripts.size()
                          << "frequentPhrases=" << phrases.size() << "emptyRowsAtEnd=" << emptyAtEnd;
        return true;
    } catch (const std::exception &e) {
        qWarning() << "Exception in readXLSXFile:" << e.what();
    } catch (...) {
        qWarning() << "Unknown exception in readXLSXFile";
    }
    return false;
}

void XLSXImporter::readXlsxScriptSheet(XlsxReader &document, bool otherLayout, QJsonArray &categories,
                                       QJsonArray &scripts, int *rowsScanned, int *emptyAtEnd)
{
    int empty = 0;
    int row = 2;
    // Past the sheet's last cell every row is empty: the stop needs no
    // further reads.
    for (; empty < kEmptyRowsToStop; ++row) {
        ++*rowsScanned;
        if (row > document.lastRow()) {
            ++empty;
            continue;
        }
        if (otherLayout) {
            QStringList cells;
            for (int c = 1; c <= 4; ++c)
                cells << cellText(document, row, c);
            const bool firstEmpty = cells.at(0).trimmed().isEmpty();
            const bool contentEmpty = cells.at(3).trimmed().isEmpty();
            if (firstEmpty && contentEmpty) {
                ++empty;
            } else if (!firstEmpty && !contentEmpty) {
                addScriptRow(otherLayoutRow(cells, row), categories, scripts);
                empty = 0;
            }
            continue;
        }
        const QString group = cellText(document, row, 1).trimmed();
        const QString category = cellText(document, row, 2).trimmed();
        const QString title = cellText(document, row, 3).trimmed();
        if (group.isEmpty() && category.isEmpty() && title.isEmpty()) {
            ++empty;
            continue;
        }
        const QString content = cellText(document, row, 4).trimmed();
        if (category.isEmpty() || content.isEmpty())
            continue;
        ScriptRow r;
        r.groupName = group;
        r.categoryName = category;
        r.title = title;
        r.content = content;
        r.itemType = cellText(document, row, 5).trimmed() == QStringLiteral("书签") ? 1 : 0;
        r.hotkey = cellText(document, row, 6).trimmed();
        r.sortOrder = variantInt(document.read(row, 7));
        r.keywords = cellText(document, row, 8).trimmed();
        r.groupCloudId = textInt(cellText(document, row, 9));
        r.categoryCloudId = textInt(cellText(document, row, 10));
        r.scriptCloudId = textInt(cellText(document, row, 11));
        r.teamName = cellText(document, row, 12).trimmed();
        r.teamId = textInt(cellText(document, row, 13));
        r.product = cellText(document, row, 14).trimmed();
        if (r.product.isEmpty())
            r.product = productId();
        r.sourceRow = row;
        addScriptRow(r, categories, scripts);
        empty = 0;
    }
    *emptyAtEnd = empty;
}

bool XLSXImporter::readFrequentPhraseSheet(XlsxReader &document, QJsonArray &phrases)
{
    int empty = 0;
    for (int row = 2; empty < kEmptyRowsToStop; ++row) {
        const QString text = cellText(document, row, 1);
        if (text.trimmed().isEmpty()) {
            ++empty;
            continue;
        }
        addFrequentPhrase(phrases, text, variantInt(document.read(row, 2)), textInt(cellText(document, row, 3)), row);
        empty = 0;
    }
    return true;
}
