#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class QMimeData;
struct Script;

// Turns a script into clipboard data: its plain text, its text and pictures as
// HTML, its picture files as file URLs, and HTML wrapped in the envelope of
// the Windows HTML clipboard format. The data objects returned are new and
// belong to the caller, who puts them on the clipboard inside its own
// own-write marks; nothing here touches the clipboard or the marks.
namespace HtmlClipboardHelper {

// Text put beside HTML whose own text is empty.
QString imagePlaceholderText();

// The plain content, or else the text items joined without separator; object
// replacement characters removed, trimmed.
QString scriptPlainText(const Script &script);
QMimeData *createPlainTextMimeData(const Script &script);

// An <img> tag for a stored picture name; empty when the file is missing.
QString buildImageTag(const QString &imageName);
QString buildImageTags(const QStringList &imageNames);
// Each line of the text as an escaped paragraph, then the picture tags.
QString buildParagraphHtml(const QString &text, const QStringList &imageNames);

// CF_HTML envelopes; every offset counts UTF-8 bytes of the whole envelope.
QString buildCfHtmlDocument(const QString &html);
QString buildCfHtmlFragment(const QString &html);

// "text/html" carries the UTF-8 bytes of the envelope, not the bare HTML.
QMimeData *createHtmlMimeData(const QString &html, const QString &text);
QMimeData *createHtmlFragmentMimeData(const QString &html, const QString &text);
QMimeData *createScriptHtmlMimeData(const Script &script);
QMimeData *createImageUrlsMimeData(const Script &script);

QImage loadFirstImage(const QStringList &imageNames);

} // namespace HtmlClipboardHelper
