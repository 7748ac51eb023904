#include "core/Global.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Returns the user folder below the data folder, created with its parents.
QString ensureUserFolder(int userId, const QString &userName)
{
    const QString folder = Global::getAppDataPath() + QLatin1Char('/') + Global::userFolderName(userId, userName);
    QDir().mkpath(folder);
    return folder;
}

QString ensureFolder(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        QDir().mkpath(path);
    return path;
}

// Lower case with the same length as the input, so that positions found in
// the lowered text are positions in the original. QString::toLower applies
// full case mappings, a few of which change the length (U+0130 becomes two
// code units); in that case fall back to the one-to-one mapping.
QString lowerKeepingLength(const QString &text)
{
    QString lower = text.toLower();
    if (lower.size() == text.size())
        return lower;
    lower = text;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            const char32_t mapped = QChar::toLower(QChar::surrogateToUcs4(c, lower.at(i + 1)));
            if (QChar::requiresSurrogates(mapped)) {
                lower[i] = QChar(QChar::highSurrogate(mapped));
                lower[i + 1] = QChar(QChar::lowSurrogate(mapped));
            }
            ++i;
            continue;
        }
        const char32_t mapped = QChar::toLower(char32_t(c.unicode()));
        if (!QChar::requiresSurrogates(mapped))
            lower[i] = QChar(char16_t(mapped));
    }
    return lower;
}

const QRegularExpression &whitespaceRuns()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

} // namespace

// ---------------------------------------------------------------- paths

QString Global::dataFolderFromLocation(const QString &location)
{
    qsizetype cut = location.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        cut = location.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return location;
    return location.left(cut) + QStringLiteral("/tivra");
}

QString Global::getAppDataPath()
{
    const QString location = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath();
    return ensureFolder(dataFolderFromLocation(location));
}

QString Global::userFolderName(int userId, const QString &userName)
{
    Q_UNUSED(userName);
    if (userId < 1)
        return QString();
    return QStringLiteral("user_%1").arg(userId);
}

QString Global::getDatabasePath(int userId, const QString &userName)
{
    if (userId < 1) {
        qWarning().noquote() << QStringLiteral("Global::getDatabasePath: 警告 - 尝试获取默认数据库路径，这可能是错误的调用");
        return QString();
    }
    return ensureUserFolder(userId, userName) + QStringLiteral("/tivra.db");
}

QString Global::getImagesPath(int userId, const QString &userName)
{
    if (userId < 1) {
        qWarning().noquote() << QStringLiteral("Global::getImagesPath: 警告 - 尝试获取默认图片路径，这可能是错误的调用");
        return QString();
    }
    const QString path = getAppDataPath() + QLatin1Char('/') + userFolderName(userId, userName) + QStringLiteral("/images");
    return ensureFolder(path);
}

QString Global::getAttachmentsPath(int userId, const QString &userName)
{
    if (userId < 1) {
        qWarning().noquote() << QStringLiteral("Global::getAttachmentsPath: 警告 - 尝试获取默认附件路径，这可能是错误的调用");
        return QString();
    }
    const QString path = getAppDataPath() + QLatin1Char('/') + userFolderName(userId, userName) + QStringLiteral("/attachments");
    return ensureFolder(path);
}

// ---------------------------------------------------------------- text

QStringList Global::splitKeywords(const QString &text)
{
    return text.trimmed().split(whitespaceRuns(), Qt::SkipEmptyParts);
}

QStringList Global::splitTags(const QString &text)
{
    QStringList tags;
    anyTag(text, [&tags](QStringView tag) {
        tags.append(tag.toString());
        return false;
    });
    return tags;
}

QString Global::joinTags(const QString &text)
{
    return splitTags(text).join(QLatin1Char('\n'));
}

QList<Global::MatchRange> Global::findMatchRanges(const QString &text, const QStringList &keywords)
{
    if (text.isEmpty() || keywords.isEmpty())
        return {};
    const QString lower = lowerKeepingLength(text);

    QList<MatchRange> found;
    for (const QString &keyword : keywords) {
        const QString k = keyword.trimmed();
        if (k.isEmpty())
            continue;
        const QString lk = lowerKeepingLength(k);
        qsizetype from = 0;
        while (true) {
            const qsizetype p = lower.indexOf(lk, from, Qt::CaseSensitive);
            if (p < 0)
                break;
            found.append(MatchRange(int(p), int(lk.size())));
            from = p + lk.size();
        }
    }
    if (found.isEmpty())
        return {};

    std::sort(found.begin(), found.end(),
              [](const MatchRange &a, const MatchRange &b) { return a.first < b.first; });

    QList<MatchRange> merged;
    merged.reserve(found.size());
    for (const MatchRange &r : found) {
        if (merged.isEmpty() || r.first > merged.last().first + merged.last().second) {
            merged.append(r);
        } else {
            MatchRange &last = merged.last();
            const int end = std::max(last.first + last.second, r.first + r.second);
            last.second = end - last.first;
        }
    }
    return merged;
}

QString Global::highlightHtml(const QString &text, const QStringList &keywords, const QString &color)
{
    if (text.isEmpty())
        return QString();
    const QList<MatchRange> ranges = findMatchRanges(text, keywords);
    if (ranges.isEmpty())
        return text.toHtmlEscaped();

    // The colour lands inside a style attribute: only a hex value or a plain
    // colour name may go there; anything else keeps the bold and drops the colour.
    static const QRegularExpression safeColour(QStringLiteral("^(#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,32})$"));
    const bool colourOk = safeColour.match(color).hasMatch() && QColor::isValidColor(color);
    const QString open = colourOk ? QStringLiteral("<span style=\"color:%1;font-weight:600;\">").arg(color)
                                  : QStringLiteral("<span style=\"font-weight:600;\">");
    const QString close = QStringLiteral("</span>");
    QString html;
    html.reserve(text.size() + 56 * ranges.size());
    int pos = 0;
    for (const MatchRange &r : ranges) {
        if (r.first > pos)
            html += text.mid(pos, r.first - pos).toHtmlEscaped();
        html += open;
        html += text.mid(r.first, r.second).toHtmlEscaped();
        html += close;
        pos = r.first + r.second;
    }
    if (pos < text.size())
        html += text.mid(pos).toHtmlEscaped();
    return html;
}

QJsonObject Global::textItemJson(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), text}};
}

QString Global::textToContentJson(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    QJsonArray items;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            items.append(textItemJson(lines.at(i)));
        if (i + 1 < lines.size())
            items.append(textItemJson(QStringLiteral("\n")));
    }
    if (items.isEmpty())
        items.append(textItemJson(QString()));
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Indented));
}

QString Global::normalizeText(const QString &text)
{
    QString result = text;
    for (int n = 1; n <= 20; ++n)
        result.replace(QChar(char16_t(0x2460 + n - 1)), QString::number(n));
    return result;
}

QString Global::keepAlnumAndCjk(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || (u >= 0x4E00 && u <= 0x9FFF))
            result.append(c);
    }
    return result;
}
