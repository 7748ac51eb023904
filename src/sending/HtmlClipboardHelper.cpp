#include "sending/HtmlClipboardHelper.h"

#include "core/Script.h"
#include "storage/ImageFileManager.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>

namespace HtmlClipboardHelper {

namespace {

const QString kStartMarker = QStringLiteral("<!--StartFragment-->");
const QString kEndMarker = QStringLiteral("<!--EndFragment-->");

QString offset(qint64 value)
{
    return QStringLiteral("%1").arg(value, 10, 10, QLatin1Char('0'));
}

QString header(qint64 startHtml, qint64 endHtml, qint64 startFragment, qint64 endFragment)
{
    return QStringLiteral("Version:0.9\r\nStartHTML:") + offset(startHtml)
        + QStringLiteral("\r\nEndHTML:") + offset(endHtml)
        + QStringLiteral("\r\nStartFragment:") + offset(startFragment)
        + QStringLiteral("\r\nEndFragment:") + offset(endFragment) + QStringLiteral("\r\n");
}

// Length of the header with ten-digit values.
constexpr int kHeaderBytes = 105;

qint64 utf8Length(const QString &text)
{
    return text.toUtf8().size();
}

QStringList imageNamesOf(const Script &script)
{
    return script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString existingImagePath(const QString &name)
{
    const QString path = ImageFileManager::instance()->resolveImagePath(name);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

} // namespace

QString imagePlaceholderText()
{
    return QStringLiteral("图片内容");
}

QString scriptPlainText(const Script &script)
{
    QString text = script.plainContent;
    if (text.isEmpty()) {
        const QJsonArray items = script.contentItems();
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            if (item.value(QStringLiteral("type")).toInt() == 1)
                text += item.value(QStringLiteral("value")).toString();
        }
    }
    text.remove(QChar(0xFFFC));
    return text.trimmed();
}

QMimeData *createPlainTextMimeData(const Script &script)
{
    const QString text = scriptPlainText(script);
    if (text.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

QString buildImageTag(const QString &imageName)
{
    if (existingImagePath(imageName).isEmpty())
        return QString();
    const QString url = ImageFileManager::instance()->getImageUrl(imageName);
    const QString escaped = imageName.toHtmlEscaped();
    return QStringLiteral("<img src=\"%1\" alt=\"%2\" data-filename=\"%3\" style=\"max-width:100%;height:auto;\"/>")
        .arg(url, escaped, escaped);
}

QString buildImageTags(const QStringList &imageNames)
{
    QString tags;
    for (const QString &name : imageNames) {
        if (!name.isEmpty())
            tags += buildImageTag(name);
    }
    return tags;
}

QString buildParagraphHtml(const QString &text, const QStringList &imageNames)
{
    QString html;
    if (!text.isEmpty()) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return html + buildImageTags(imageNames);
}

QString buildCfHtmlDocument(const QString &html)
{
    const QString document = QStringLiteral("<html>\r\n<body>\r\n") + kStartMarker + html + kEndMarker
        + QStringLiteral("\r\n</body>\r\n</html>");
    const QByteArray bytes = document.toUtf8();
    const QByteArray start = kStartMarker.toUtf8();
    const qint64 startFragment = bytes.indexOf(start) + start.size();
    const qint64 endFragment = bytes.indexOf(kEndMarker.toUtf8(), startFragment);
    return header(kHeaderBytes, kHeaderBytes + bytes.size(), kHeaderBytes + startFragment,
                  kHeaderBytes + endFragment)
        + document;
}

QString buildCfHtmlFragment(const QString &html)
{
    const qint64 startFragment = kHeaderBytes + utf8Length(kStartMarker);
    const qint64 endFragment = startFragment + utf8Length(html);
    const qint64 endHtml = endFragment + utf8Length(kEndMarker);
    return header(0, endHtml, startFragment, endFragment) + kStartMarker + html + kEndMarker;
}

QMimeData *createHtmlMimeData(const QString &html, const QString &text)
{
    if (html.isEmpty() && text.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(text.isEmpty() ? imagePlaceholderText() : text);
    if (!html.isEmpty())
        data->setData(QStringLiteral("text/html"), buildCfHtmlDocument(html).toUtf8());
    return data;
}

QMimeData *createHtmlFragmentMimeData(const QString &html, const QString &text)
{
    if (html.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(text.isEmpty() ? imagePlaceholderText() : text);
    data->setData(QStringLiteral("text/html"), buildCfHtmlFragment(html).toUtf8());
    return data;
}

QMimeData *createScriptHtmlMimeData(const Script &script)
{
    const QString text = scriptPlainText(script);
    const QString html = buildParagraphHtml(text, imageNamesOf(script));
    if (text.isEmpty() && html.isEmpty())
        return nullptr;
    return createHtmlMimeData(html, text);
}

QMimeData *createImageUrlsMimeData(const Script &script)
{
    QList<QUrl> urls;
    for (const QString &name : imageNamesOf(script)) {
        const QString path = existingImagePath(name);
        if (!path.isEmpty())
            urls << QUrl::fromLocalFile(path);
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QImage loadFirstImage(const QStringList &imageNames)
{
    if (imageNames.isEmpty())
        return QImage();
    return ImageFileManager::instance()->loadImage(imageNames.first());
}

} // namespace HtmlClipboardHelper
