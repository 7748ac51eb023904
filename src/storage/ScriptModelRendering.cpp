// ScriptModel: the four renderings of a script's content (plain text, one-line
// text, HTML with file images, HTML with embedded images).
//
// Everything placed into HTML is escaped. Image names come from script
// content, which may come from the cloud or a team: only stored image names
// are looked up; anything else is shown as a name, never read as a path.

#include "storage/ScriptModel.h"

#include "core/AppSettings.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QChar kInvisible[] = {QChar(0xFFFC), QChar(0xFFFD), QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)};

QString withoutInvisible(QString text)
{
    for (const QChar c : kInvisible)
        text.remove(c);
    return text;
}

int itemType(const QJsonValue &item)
{
    const QJsonValue type = item.toObject().value(QStringLiteral("type"));
    return type.isDouble() ? type.toInt() : 0;
}

QString itemValue(const QJsonValue &item)
{
    return item.toObject().value(QStringLiteral("value")).toString();
}

QString textPieceHtml(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString fileImageHtml(const QString &name)
{
    QString url;
    if (ImageFileManager::isStoredImageName(name))
        url = ImageFileManager::instance()->getImageUrl(name);
    return QStringLiteral("<img src=\"%1\" style=\"max-width:120px;max-height:120px;vertical-align:middle;\" "
                          "data-filename=\"%2\" />")
        .arg(url.toHtmlEscaped(), name.toHtmlEscaped());
}

QString imageFallbackHtml(const QString &name)
{
    return QStringLiteral("[图片:%1]").arg(name.toHtmlEscaped());
}

QString inlineImageHtml(const QString &name)
{
    if (!ImageFileManager::isStoredImageName(name))
        return imageFallbackHtml(name);
    const QString path = ImageFileManager::instance()->resolveImagePath(name);
    if (path.isEmpty())
        return imageFallbackHtml(name);

    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.width() >= 0 && size.height() >= 0 && (size.width() > 240 || size.height() > 240))
        reader.setScaledSize(size.scaled(240, 240, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return imageFallbackHtml(name);

    const bool alpha = image.hasAlphaChannel();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, alpha ? "png" : "jpg");
    writer.setQuality(alpha ? -1 : 80);
    if (!writer.write(image) || bytes.isEmpty())
        return imageFallbackHtml(name);
    return QStringLiteral("<img src=\"data:%1;base64,%2\" "
                          "style=\"max-width:120px;max-height:120px;vertical-align:middle;\" />")
        .arg(alpha ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"), QString::fromLatin1(bytes.toBase64()));
}

// The text items of the script as HTML, each image item through imageHtml
// (left out when imageHtml is null); empty when no item gave any HTML.
QString itemsHtml(const Script &script, QString (*imageHtml)(const QString &))
{
    QString html;
    const QJsonArray items = script.contentItems();
    for (const QJsonValue &item : items) {
        const int type = itemType(item);
        if (type == 1)
            html += textPieceHtml(itemValue(item));
        else if (type == 2 && imageHtml)
            html += imageHtml(itemValue(item));
    }
    return html;
}

} // namespace

QString ScriptModel::cleanPlainText(const Script &script)
{
    return withoutInvisible(script.plainContent).trimmed();
}

QString ScriptModel::sanitizeText(const Script &script)
{
    QString text = withoutInvisible(script.plainContent);
    if (AppSettings::instance().scriptSingleLineDisplay()) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return text.trimmed();
}

QString ScriptModel::contentToHtml(const Script &script, bool withImages)
{
    const QString html = itemsHtml(script, withImages ? fileImageHtml : nullptr);
    if (!html.isEmpty())
        return html;
    return textPieceHtml(script.plainContent);
}

QString ScriptModel::contentToHtmlInline(const Script &script)
{
    const QString html = itemsHtml(script, inlineImageHtml);
    if (!html.isEmpty())
        return html;
    return script.plainContent.toHtmlEscaped();
}
