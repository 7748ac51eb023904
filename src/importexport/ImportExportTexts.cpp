#include "importexport/ImportExportTexts.h"

#include "core/Translations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

bool hasChinese(const QString &text)
{
    bool han = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF))
            return false; // kana: a Japanese text
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF))
            han = true;
    }
    return han;
}

} // namespace

QString ImportExportTexts::counts(int categories, int scripts, int phrases)
{
    const QString comma = tr("，");
    return tr("%n 个分类", nullptr, categories) + comma + tr("%n 个话术", nullptr, scripts) + comma
           + tr("%n 条常用短语", nullptr, phrases);
}

QString ImportExportTexts::nonZeroCounts(int categories, int scripts, int phrases)
{
    QStringList parts;
    if (categories > 0)
        parts << tr("%n 个分类", nullptr, categories);
    if (scripts > 0)
        parts << tr("%n 个话术", nullptr, scripts);
    if (phrases > 0)
        parts << tr("%n 条常用短语", nullptr, phrases);
    return parts.join(tr("，"));
}

QString ImportExportTexts::listSeparator()
{
    return tr("、");
}

QString ImportExportTexts::serverReason(const QString &text)
{
    const QString language = runningUiLanguage();
    if (language.isEmpty() || language.startsWith(QLatin1String("zh")) || !hasChinese(text))
        return text;
    qWarning().noquote() << "ImportExport: the server's reason:" << text;
    return tr("服务器拒绝了请求");
}

QString ImportExportTexts::writeProblem(const QString &path)
{
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists())
        return tr("文件夹不存在");
    if (!folder.isDir())
        return tr("“%1”不是文件夹").arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    if (target.isDir())
        return tr("已有同名的文件夹");
    QTemporaryFile scratch(folder.absoluteFilePath() + QStringLiteral("/.tivra-write-check-XXXXXX"));
    if (!scratch.open())
        return scratch.errorString().isEmpty() ? tr("无法在该文件夹中创建文件") : scratch.errorString();
    return QString();
}

QString ImportExportTexts::cannotWrite(const QString &path, const QString &reason)
{
    return tr("无法写入文件：%1\n原因：%2\n请选择其他文件夹后重试。").arg(QDir::toNativeSeparators(path), reason);
}
