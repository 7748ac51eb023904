#include "importexport/XLSXImporter.h"

#include "importexport/ImportAccount.h"
#include "importexport/XlsxWorkbook.h"

#include <QDebug>
#include <QSaveFile>

XLSXImporter::XLSXImporter(DatabaseManager *manager)
    : m_manager(manager)
{
}

XLSXImporter::~XLSXImporter() = default;

void XLSXImporter::setProgressCallback(ProgressCallback callback)
{
    m_progress = std::move(callback);
}

void XLSXImporter::reportProgress(int current, int total, const QString &text)
{
    if (m_progress)
        m_progress(current, total, text);
}

void XLSXImporter::resetResult()
{
    m_result = ProgressInfo();
}

QString XLSXImporter::scriptSheetName()
{
    return QStringLiteral("话术数据");
}

QString XLSXImporter::frequentPhraseSheetName()
{
    return QStringLiteral("常用短语");
}

// The header texts are the file format, not interface texts: they stay the
// same in every interface language.
QStringList XLSXImporter::scriptHeaders()
{
    return {QStringLiteral("一级分组"),     QStringLiteral("分类"),       QStringLiteral("话术标题（选填）"),
            QStringLiteral("话术内容"),     QStringLiteral("类型"),       QStringLiteral("快捷键"),
            QStringLiteral("排序号"),       QStringLiteral("客户问法"),   QStringLiteral("一级分组云端ID"),
            QStringLiteral("分类云端ID"),   QStringLiteral("话术云端ID"), QStringLiteral("团队名称"),
            QStringLiteral("团队ID"),       QStringLiteral("产品")};
}

QStringList XLSXImporter::frequentPhraseHeaders()
{
    return {QStringLiteral("短语内容"), QStringLiteral("排序号"), QStringLiteral("云端ID")};
}

QList<QStringList> XLSXImporter::templateScriptRows()
{
    const QString e;
    return {{QStringLiteral("售后问题"), QStringLiteral("退换货流程"), QStringLiteral("退款申请"),
             QStringLiteral("亲，收到商品如有任何问题，请在7天内联系我们，我们支持7天无理由退换货哦~"),
             QStringLiteral("话术"), e, QStringLiteral("1"), QStringLiteral("退换货 换货 退货"), e, e, e, e, e,
             productId()},
            {QStringLiteral("售后问题"), QStringLiteral("物流查询"), QStringLiteral("发货进度"),
             QStringLiteral("亲，您的订单已发出，您可以在订单详情中查看物流信息哦~"), QStringLiteral("话术"), e,
             QStringLiteral("2"), QStringLiteral("发货 物流 什么时候到"), e, e, e, e, e, productId()}};
}

QList<QStringList> XLSXImporter::templateFrequentPhraseRows()
{
    return {{QStringLiteral("亲稍等，马上帮您看一下"), QStringLiteral("1"), QString()},
            {QStringLiteral("好的，这边帮您备注"), QStringLiteral("2"), QString()}};
}

void XLSXImporter::applyScriptColumnWidths(XlsxWriter &document)
{
    static const double widths[] = {16, 15, 25, 50, 10, 15, 10, 30, 16, 16, 16, 14, 12, 14};
    for (int i = 0; i < 14; ++i)
        document.setColumnWidth(i + 1, widths[i]);
}

bool XLSXImporter::writeFrequentPhraseSheet(XlsxWriter &document, const QJsonArray &phrases, QStringList *leftOut)
{
    const QString name = frequentPhraseSheetName();
    if (!document.sheetNames().contains(name) && !document.addSheet(name)) {
        qWarning() << "Failed to add frequent phrase sheet";
        return false;
    }
    if (!document.selectSheet(name)) {
        qWarning() << "Failed to select frequent phrase sheet";
        return false;
    }
    bool ok = true;
    const QStringList headers = frequentPhraseHeaders();
    for (int c = 0; c < headers.size(); ++c)
        ok &= document.writeString(1, c + 1, headers.at(c), true);
    int row = 2;
    for (const QJsonValue &value : phrases) {
        const QJsonObject phrase = value.toObject();
        const QString content = phrase.value(QLatin1String("content")).toString();
        if (content.isEmpty())
            continue;
        if (content.size() > kMaxCellChars) {
            if (leftOut)
                *leftOut << tr("常用短语“%1”有 %2 个字符，超过 Excel 单元格上限 %3 个字符，未写入文件")
                                .arg(shortLabel(content))
                                .arg(content.size())
                                .arg(kMaxCellChars);
            continue;
        }
        ok &= document.writeString(row, 1, content);
        const int sort = phrase.value(QLatin1String("sort_order")).toInt();
        const int cloud = phrase.value(QLatin1String("cloud_id")).toInt();
        if (sort > 0)
            ok &= document.writeNumber(row, 2, sort);
        if (cloud > 0)
            ok &= document.writeNumber(row, 3, cloud);
        ++row;
    }
    document.setColumnWidth(1, 40);
    document.setColumnWidth(2, 10);
    document.setColumnWidth(3, 16);
    return ok;
}

QString XLSXImporter::teamNameForId(const QVariant &teamId)
{
    if (teamId.isNull() || !teamId.isValid())
        return QString();
    bool ok = false;
    const int id = teamId.toInt(&ok);
    if (!ok || id <= 0)
        return QString();
    const ImportAccount account = ImportAccount::current();
    if (account.loggedIn && account.teamId == id && !account.teamName.trimmed().isEmpty())
        return account.teamName.trimmed();
    return QStringLiteral("团队#%1").arg(id);
}

namespace {

// A spreadsheet opening a CSV file evaluates a cell that starts with one of
// these. A text that starts with apostrophes and then one of these is
// guarded too, so that taking the guard off again is never ambiguous.
bool looksLikeFormula(QStringView text)
{
    while (text.startsWith(QLatin1Char('\'')))
        text = text.mid(1);
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
    }
}

} // namespace

QString XLSXImporter::shortLabel(const QString &text)
{
    // Only the start counts: a text of millions of characters is not
    // copied whole to name it.
    const QString line = QStringView(text).left(1024).toString().simplified();
    if (line.size() <= 20)
        return line;
    // Never half of a character outside the BMP.
    const int cut = line.at(19).isHighSurrogate() ? 19 : 20;
    return line.left(cut) + QStringLiteral("…");
}

QString XLSXImporter::leftOutScript(const QString &why, const QString &category, const QString &title,
                                    const QString &content)
{
    return tr("%1，未导入：%2").arg(why, category + QLatin1Char('/') + shortLabel(title.isEmpty() ? content : title));
}

QString XLSXImporter::unescapeCsvFormula(const QString &field)
{
    if (field.startsWith(QLatin1Char('\'')) && looksLikeFormula(QStringView(field).mid(1)))
        return field.mid(1);
    return field;
}

QString XLSXImporter::escapeCsvField(const QString &field)
{
    const QString text = looksLikeFormula(field) ? QLatin1Char('\'') + field : field;
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray XLSXImporter::templateCsvBytes()
{
    QString text = scriptHeaders().join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QStringList &row : templateScriptRows()) {
        QStringList cells;
        for (const QString &cell : row)
            cells << escapeCsvField(cell);
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    text += QLatin1Char('\n') + frequentPhraseHeaders().join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QStringList &row : templateFrequentPhraseRows()) {
        QStringList cells;
        for (const QString &cell : row)
            cells << escapeCsvField(cell);
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool XLSXImporter::writeImportTemplate(const QString &filePath)
{
    if (filePath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            qWarning() << "generateImportTemplate: cannot open" << filePath;
            return false;
        }
        const QByteArray bytes = templateCsvBytes();
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            qWarning() << "generateImportTemplate: cannot write" << filePath << file.errorString();
            return false;
        }
        return true;
    }
    XlsxWriter document;
    if (!document.addSheet(scriptSheetName()))
        return false;
    const QStringList headers = scriptHeaders();
    bool ok = true;
    for (int c = 0; c < headers.size(); ++c)
        ok &= document.writeString(1, c + 1, headers.at(c), true);
    int row = 2;
    for (const QStringList &cells : templateScriptRows()) {
        for (int c = 0; c < cells.size(); ++c) {
            if (!cells.at(c).isEmpty())
                ok &= document.writeString(row, c + 1, cells.at(c));
        }
        ++row;
    }
    applyScriptColumnWidths(document);
    QJsonArray phrases;
    for (const QStringList &cells : templateFrequentPhraseRows())
        phrases.append(QJsonObject{{QStringLiteral("content"), cells.value(0)},
                                   {QStringLiteral("sort_order"), cells.value(1).toInt()}});
    if (!ok || !writeFrequentPhraseSheet(document, phrases))
        return false;
    document.selectSheet(scriptSheetName());
    if (!document.save(filePath)) {
        qWarning() << "generateImportTemplate: cannot save" << filePath << document.errorString();
        return false;
    }
    return true;
}
