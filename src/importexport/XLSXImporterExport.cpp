#include "importexport/XLSXImporter.h"

#include "importexport/FileDatabase.h"
#include "importexport/ProgressPacer.h"
#include "importexport/XlsxWorkbook.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// What the writers need of one category, found by its id.
struct CategoryInfo
{
    QString name;
    QString groupName;
    int cloudId = 0;
    int groupCloudId = 0;
    int teamId = 0;
    QString teamName;
    QString product;
};

QHash<int, CategoryInfo> categoryMap(const QJsonArray &categories)
{
    QHash<int, CategoryInfo> map;
    for (const QJsonValue &value : categories) {
        const QJsonObject c = value.toObject();
        CategoryInfo info;
        info.name = c.value(QLatin1String("name")).toString();
        info.groupName = c.value(QLatin1String("group_name")).toString().trimmed();
        info.cloudId = c.value(QLatin1String("cloud_id")).toInt();
        info.groupCloudId = c.value(QLatin1String("group_cloud_id")).toInt();
        const QJsonValue team = c.value(QLatin1String("team_id"));
        info.teamId = team.isDouble() ? team.toInt() : 0;
        info.teamName = XLSXImporter::teamNameForId(team.isDouble() ? QVariant(team.toInt()) : QVariant());
        info.product = c.value(QLatin1String("product")).toString(XLSXImporter::productId());
        map.insert(c.value(QLatin1String("id")).toInt(), info);
    }
    return map;
}

// The 14 cells of one exported script.
struct ScriptCells
{
    QString groupName, categoryName, title, content, type, hotkey, keywords, teamName, product;
    int sortOrder = 0, groupCloudId = 0, categoryCloudId = 0, scriptCloudId = 0, teamId = 0;
};

ScriptCells scriptCells(const QJsonObject &s, const QHash<int, CategoryInfo> &categories)
{
    ScriptCells cells;
    const auto it = categories.constFind(s.value(QLatin1String("category_id")).toInt());
    const bool known = it != categories.constEnd();
    cells.categoryName = known ? it->name : QStringLiteral("未分类");
    if (known) {
        cells.groupName = it->groupName;
        cells.teamName = it->teamName;
        cells.teamId = it->teamId;
        cells.categoryCloudId = it->cloudId;
        cells.groupCloudId = it->groupCloudId;
    }
    cells.title = s.value(QLatin1String("title")).toString();
    cells.content = XLSXImporter::htmlToPlainText(s.value(QLatin1String("content")).toString());
    cells.type = s.value(QLatin1String("item_type")).toInt() == 1 ? QStringLiteral("书签") : QStringLiteral("话术");
    cells.hotkey = s.value(QLatin1String("hotkey")).toString();
    cells.sortOrder = s.value(QLatin1String("sort_order")).toInt();
    cells.keywords = s.value(QLatin1String("match_keywords")).toString();
    cells.scriptCloudId = s.value(QLatin1String("cloud_id")).toInt();
    const QJsonValue product = s.value(QLatin1String("product"));
    cells.product = product.isString() ? product.toString() : (known ? it->product : XLSXImporter::productId());
    return cells;
}

QString positive(int value)
{
    return value > 0 ? QString::number(value) : QString();
}

// Counts the cells of a row as the import will count them; false (with the
// reason in *refusal) once the file would hold more than an import takes.
// A category of the store is counted once (an import may take two of them
// for one, never one for two).
bool holdsCells(XLSXImporter::HeldText &held, const QJsonObject &script, const ScriptCells &s, QString *refusal)
{
    if (held.addScript(s.title, s.content, s.hotkey, s.keywords)
        && held.addCategory(QString::number(script.value(QLatin1String("category_id")).toInt()), s.categoryName,
                            s.groupName))
        return true;
    *refusal = XLSXImporter::exportedTextRefusal(
        XLSXImporter::shortLabel(s.categoryName) + QLatin1Char('/')
        + XLSXImporter::shortLabel(s.title.isEmpty() ? s.content : s.title));
    return false;
}

} // namespace

XLSXImporter::ProgressInfo XLSXImporter::exportToXLSX(const Options &options)
{
    resetResult();
    m_leftOutScripts = 0;
    m_leftOutPhrases = 0;
    try {
        reportProgress(0, 100, tr("准备导出数据..."));
        reportProgress(20, 100, tr("收集分类数据..."));
        const QJsonArray categories = collectCategories(options.categoryIds);
        const QJsonArray phrases = collectFrequentPhrases();
        reportProgress(60, 100, tr("写入文件..."));
        // The scripts go from the store to the file a row at a time.
        const QString suffix = QFileInfo(options.filePath).suffix().toLower();
        int scripts = 0;
        const bool written = suffix == QLatin1String("xlsx")
                                 ? writeXLSXFile(options.filePath, categories, options.categoryIds, phrases, &scripts)
                                 : writeCSVFile(options.filePath, categories, options.categoryIds, phrases, &scripts);
        if (written) {
            reportProgress(100, 100, tr("导出完成"));
            m_result.success = true;
            m_result.categoryCount = int(categories.size());
            // Rows left out for their length are not counted.
            m_result.scriptCount = scripts;
            m_result.frequentPhraseCount = int(phrases.size()) - m_leftOutPhrases;
            m_result.imageCount = 0;
            m_result.message = tr("数据已成功导出：%1").arg(options.filePath);
        } else if (m_result.message.isEmpty()) {
            m_result.message = tr("写入 Excel/CSV 文件失败");
        }
    } catch (const std::exception &e) {
        m_result.success = false;
        m_result.message = tr("导出失败：%1").arg(QString::fromUtf8(e.what()));
    }
    return m_result;
}

QJsonArray XLSXImporter::collectCategories(const QList<int> &categoryIds)
{
    QJsonArray result;
    QString error;
    if (!filedb::readCategories(m_manager ? m_manager->database() : QSqlDatabase(), categoryIds, &result, &error)) {
        qWarning().noquote() << "Failed to collect categories:" << error;
        m_result.errors << tr("收集分类数据失败：") + error;
        return QJsonArray();
    }
    return result;
}

bool XLSXImporter::forEachScript(const QList<int> &categoryIds, const std::function<bool(const QJsonObject &)> &visit)
{
    QString where;
    if (!categoryIds.isEmpty())
        where = QStringLiteral(" WHERE category_id IN (") + filedb::idList(categoryIds) + QLatin1Char(')');
    QSqlDatabase db = m_manager ? m_manager->database() : QSqlDatabase();
    int total = 0;
    {
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM scripts") + where) && count.next())
            total = count.value(0).toInt();
    }
    const QString sql = QStringLiteral(
        "SELECT id, category_id, title, plain_content, item_type, hotkey, match_keywords, color, text_color, "
        "sort_order, created_at, updated_at, cloud_id, cloud_category_id FROM scripts")
                        + where + QStringLiteral(" ORDER BY category_id, sort_order, id");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        qWarning().noquote() << "Failed to collect scripts:" << q.lastError().text();
        m_result.errors << tr("收集话术数据失败：") + q.lastError().text();
        return true;
    }
    ProgressPacer pacer;
    int done = 0;
    while (q.next()) {
        const QString plain = q.value(3).toString();
        const QJsonObject script{{QStringLiteral("id"), q.value(0).toInt()},
                                 {QStringLiteral("category_id"), q.value(1).toInt()},
                                 {QStringLiteral("product"), productId()},
                                 {QStringLiteral("title"), q.value(2).toString()},
                                 {QStringLiteral("content"), plain},
                                 {QStringLiteral("plain_content"), plain},
                                 {QStringLiteral("item_type"), q.value(4).toInt()},
                                 {QStringLiteral("hotkey"), q.value(5).toString()},
                                 {QStringLiteral("match_keywords"), q.value(6).toString()},
                                 {QStringLiteral("color"), q.value(7).toString()},
                                 {QStringLiteral("text_color"), q.value(8).toString()},
                                 {QStringLiteral("sort_order"), q.value(9).toInt()},
                                 {QStringLiteral("created_at"), q.value(10).toString()},
                                 {QStringLiteral("updated_at"), q.value(11).toString()},
                                 {QStringLiteral("cloud_id"), q.value(12).toInt()},
                                 {QStringLiteral("cloud_category_id"), q.value(13).toInt()}};
        if (!visit(script))
            return false;
        ++done;
        if (pacer.due())
            reportProgress(60 + 35 * done / qMax(1, total), 100,
                           tr("写入话术数据（%1/%2）...").arg(done).arg(qMax(total, done)));
    }
    return true;
}

QJsonArray XLSXImporter::collectFrequentPhrases()
{
    QJsonArray result;
    QString error;
    if (!filedb::readPhrases(m_manager ? m_manager->database() : QSqlDatabase(), &result, &error)) {
        qWarning().noquote() << "Failed to collect frequent phrases:" << error;
        m_result.errors << tr("收集常用短语数据失败：") + error;
        return QJsonArray();
    }
    return result;
}

bool XLSXImporter::writeXLSXFile(const QString &path, const QJsonArray &categories, const QList<int> &categoryIds,
                                 const QJsonArray &phrases, int *scriptCount)
{
    try {
        // Rows go out in order, so the writer keeps none of them in memory.
        XlsxWriter document(XlsxWriter::RowsInOrder);
        if (!document.addSheet(scriptSheetName()))
            return false;
        applyScriptColumnWidths(document);
        const QStringList headers = scriptHeaders();
        bool ok = true;
        for (int c = 0; c < headers.size(); ++c)
            ok &= document.writeString(1, c + 1, headers.at(c), true);
        const QHash<int, CategoryInfo> map = categoryMap(categories);
        int row = 2;
        HeldText held;
        const bool all = forEachScript(categoryIds, [&](const QJsonObject &script) {
            const ScriptCells s = scriptCells(script, map);
            // A text longer than a cell holds would fail the whole workbook:
            // its script is left out and named, the others are written.
            const QList<std::pair<int, const QString *>> texts = {
                {1, &s.groupName}, {2, &s.categoryName}, {3, &s.title},     {4, &s.content}, {5, &s.type},
                {6, &s.hotkey},    {8, &s.keywords},     {12, &s.teamName}, {14, &s.product}};
            const auto tooLong = std::find_if(texts.cbegin(), texts.cend(),
                                              [](const auto &t) { return t.second->size() > kMaxCellChars; });
            if (tooLong != texts.cend()) {
                m_result.errors << tr("话术“%1”（分类“%2”）的“%3”有 %4 个字符，超过 Excel 单元格上限 %5 个字符，未写入文件")
                                       .arg(shortLabel(s.title.isEmpty() ? s.content : s.title),
                                            shortLabel(s.categoryName), headers.value(tooLong->first - 1))
                                       .arg(tooLong->second->size())
                                       .arg(kMaxCellChars);
                ++m_leftOutScripts;
                return true;
            }
            if (!holdsCells(held, script, s, &m_result.message))
                return false;
            if (!s.groupName.isEmpty())
                ok &= document.writeString(row, 1, s.groupName);
            ok &= document.writeString(row, 2, s.categoryName);
            ok &= document.writeString(row, 3, s.title);
            ok &= document.writeString(row, 4, s.content);
            ok &= document.writeString(row, 5, s.type);
            ok &= document.writeString(row, 6, s.hotkey);
            ok &= document.writeNumber(row, 7, s.sortOrder);
            ok &= document.writeString(row, 8, s.keywords);
            if (s.groupCloudId > 0)
                ok &= document.writeNumber(row, 9, s.groupCloudId);
            if (s.categoryCloudId > 0)
                ok &= document.writeNumber(row, 10, s.categoryCloudId);
            if (s.scriptCloudId > 0)
                ok &= document.writeNumber(row, 11, s.scriptCloudId);
            if (!s.teamName.isEmpty())
                ok &= document.writeString(row, 12, s.teamName);
            if (s.teamId > 0)
                ok &= document.writeNumber(row, 13, s.teamId);
            if (!s.product.isEmpty())
                ok &= document.writeString(row, 14, s.product);
            if (!ok) {
                qWarning().noquote() << "Failed to write Excel row" << row << document.errorString();
                return false;
            }
            ++row;
            return true;
        });
        if (!all)
            return false;
        *scriptCount = row - 2;
        QStringList phrasesLeftOut;
        const bool phrasesWritten = writeFrequentPhraseSheet(document, phrases, &phrasesLeftOut);
        m_result.errors << phrasesLeftOut;
        m_leftOutPhrases = int(phrasesLeftOut.size());
        if (!phrasesWritten) {
            qWarning() << "Failed to write frequent phrase sheet:" << path;
            return false;
        }
        document.selectSheet(scriptSheetName());
        if (!document.save(path)) {
            qWarning().noquote() << "Failed to save Excel file:" << path << document.errorString();
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        qWarning() << "Exception in writeXLSXFile:" << e.what();
    } catch (...) {
        qWarning() << "Unknown exception in writeXLSXFile";
    }
    return false;
}

bool XLSXImporter::writeCSVFile(const QString &path, const QJsonArray &categories, const QList<int> &categoryIds,
                                const QJsonArray &phrases, int *scriptCount)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "Cannot open file for writing:" << path;
        return false;
    }
    // Written in pieces of about a megabyte as the rows come.
    QByteArray pending("\xEF\xBB\xBF");
    bool failed = false;
    auto put = [&](const QString &text, bool flush = false) {
        pending += text.toUtf8();
        if ((flush || pending.size() >= (1 << 20)) && !failed) {
            failed = file.write(pending) != pending.size();
            pending.clear();
        }
        return !failed;
    };
    put(scriptHeaders().join(QLatin1Char(',')) + QLatin1Char('\n'));
    const QHash<int, CategoryInfo> map = categoryMap(categories);
    int count = 0;
    HeldText held;
    const bool all = forEachScript(categoryIds, [&](const QJsonObject &script) {
        const ScriptCells s = scriptCells(script, map);
        if (!holdsCells(held, script, s, &m_result.message))
            return false;
        const QStringList fields = {escapeCsvField(s.groupName), escapeCsvField(s.categoryName),
                                    escapeCsvField(s.title),     escapeCsvField(s.content),
                                    escapeCsvField(s.type),      escapeCsvField(s.hotkey),
                                    QString::number(s.sortOrder), escapeCsvField(s.keywords),
                                    positive(s.groupCloudId),    positive(s.categoryCloudId),
                                    positive(s.scriptCloudId),   escapeCsvField(s.teamName),
                                    positive(s.teamId),          escapeCsvField(s.product)};
        ++count;
        return put(fields.join(QLatin1Char(',')) + QLatin1Char('\n'));
    });
    QString text = QLatin1Char('\n') + frequentPhraseHeaders().join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const QJsonValue &value : phrases) {
        const QJsonObject p = value.toObject();
        const QString content = p.value(QLatin1String("content")).toString();
        if (content.isEmpty())
            continue;
        text += escapeCsvField(content) + QLatin1Char(',') + positive(p.value(QLatin1String("sort_order")).toInt())
                + QLatin1Char(',') + positive(p.value(QLatin1String("cloud_id")).toInt()) + QLatin1Char('\n');
    }
    if (!all || !put(text, true) || !file.commit()) {
        qWarning().noquote() << "Cannot write file:" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    *scriptCount = count;
    return true;
}

namespace {

// Markup the cleanup takes apart: a document, a tag of the rich-text editor
// or an entity. Text without any of these is the user's own plain text, in
// which "<" and ">" are ordinary characters.
bool looksLikeHtml(const QString &text)
{
    static const QRegularExpression markup(
        QStringLiteral("<!DOCTYPE|</?(html|head|body|p|div|span|br|img|b|i|u|s|strong|em|font|h[1-6]|li|ul|ol|"
                       "table|tr|td|th|a|script|style|video|audio|embed|object|pre|blockquote|hr|sub|sup)\\b[^>]*>|"
                       "&(lt|gt|amp|quot|apos|nbsp|copy|reg|trade|#\\d+|#x[0-9a-fA-F]+);"),
        QRegularExpression::CaseInsensitiveOption);
    return markup.match(text).hasMatch();
}

QString decodeReferences(QString text, const QRegularExpression &pattern, int base)
{
    QStringList seen;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString whole = m.captured(0);
        if (seen.contains(whole))
            continue;
        seen << whole;
        bool ok = false;
        const int code = m.captured(1).toInt(&ok, base);
        if (!ok || code < 1 || code > 0x10FFFF)
            continue;
        const char32_t c = char32_t(code);
        text.replace(whole, QString::fromUcs4(&c, 1));
    }
    return text;
}

} // namespace

QString XLSXImporter::htmlToPlainText(const QString &input)
{
    if (input.isEmpty())
        return QString();
    QString text = input;
    using RE = QRegularExpression;
    const auto ci = RE::CaseInsensitiveOption;
    const auto ciDot = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;
    if (looksLikeHtml(text)) {
        if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("<html>"), Qt::CaseInsensitive)) {
            static const RE body(QStringLiteral("<body[^>]*>(.*?)</body>"), ciDot);
            const QRegularExpressionMatch m = body.match(text);
            if (m.hasMatch()) {
                text = m.captured(1);
            } else {
                text.remove(RE(QStringLiteral("<head[^>]*>.*?</head>"), ciDot));
                text.remove(RE(QStringLiteral("<!DOCTYPE[^>]*>"), ci));
                text.remove(RE(QStringLiteral("</?html[^>]*>"), ci));
            }
        }
        text.remove(RE(QStringLiteral("<img[^>]*>"), ci));
        text.remove(RE(QStringLiteral("<(script|style)[^>]*>.*?</\\1>"), ciDot));
        text.remove(RE(QStringLiteral("<(video|audio|embed|object)[^>]*>.*?</\\1>"), ciDot));
        text.replace(RE(QStringLiteral("</(p|div|h[1-6]|li)>"), ci), QStringLiteral("\n"));
        text.replace(RE(QStringLiteral("<br[^>]*>"), ci), QStringLiteral("\n"));
        text.remove(RE(QStringLiteral("<[^>]*>")));
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&#39;"), QLatin1String("'"));
        text.replace(QLatin1String("&apos;"), QLatin1String("'"));
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text.replace(QLatin1String("&copy;"), QStringLiteral("©"));
        text.replace(QLatin1String("&reg;"), QStringLiteral("®"));
        text.replace(QLatin1String("&trade;"), QStringLiteral("™"));
        static const RE decimal(QStringLiteral("&#(\\d+);"));
        static const RE hex(QStringLiteral("&#x([0-9a-fA-F]+);"));
        text = decodeReferences(text, decimal, 10);
        text = decodeReferences(text, hex, 16);
    }
    static const RE blankLines(QStringLiteral("\\n\\s*\\n"));
    static const RE blanks(QStringLiteral("[ \\t]+"));
    text.replace(blankLines, QStringLiteral("\n"));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}
