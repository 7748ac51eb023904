#include "ui/editor/ImagePasteTextEdit.h"

#include "platform/Platform.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QPointer>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

constexpr int kThumbnailBox = 120;
constexpr int kStoreLimitKb = 2048;
// The editor keeps every picture it stores within the bound the cloud takes.
static_assert(qint64(kStoreLimitKb) * 1024 <= picturebound::kMaxPictureBytes);
constexpr int kRichHtmlThreshold = 800;
const QByteArray kPngSignature = QByteArray::fromHex("89504E470D0A1A0A");

// The image decoded from bytes (format taken from the content); null when
// the bytes are no image.
QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

QString suffixForKeyword(const QString &lowerName)
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("png"), QStringLiteral("png")},   {QStringLiteral("jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("jpg"), QStringLiteral("jpg")},   {QStringLiteral("webp"), QStringLiteral("webp")},
        {QStringLiteral("bmp"), QStringLiteral("bmp")},
    };
    for (const auto &entry : table)
        if (lowerName.contains(entry.first))
            return entry.second;
    return QString();
}

} // namespace

ImagePasteTextEdit::ImagePasteTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

QSize ImagePasteTextEdit::thumbnailSize(const QSize &imageSize)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    if (w <= kThumbnailBox && h <= kThumbnailBox)
        return imageSize;
    const QSize box = w > h ? QSize(kThumbnailBox, h * kThumbnailBox / w) : QSize(w * kThumbnailBox / h, kThumbnailBox);
    // The toolkit's keep-aspect-ratio fit into the box.
    QSize result;
    const int boxH = std::max(1, box.height());
    const int boxW = std::max(1, box.width());
    const int rw = static_cast<int>(qint64(boxH) * w / h);
    if (rw <= boxW)
        result = QSize(rw, boxH);
    else
        result = QSize(boxW, static_cast<int>(qint64(boxW) * h / w));
    // A very thin image keeps at least one pixel on its short side.
    return result.expandedTo(QSize(1, 1));
}

QString ImagePasteTextEdit::imageTag(const QString &url, const QSize &size, const QString &fileName)
{
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align:middle;\" "
                          "data-filename=\"%4\" />")
        .arg(url.toHtmlEscaped())
        .arg(size.width())
        .arg(size.height())
        .arg(fileName.toHtmlEscaped());
}

void ImagePasteTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    qInfo().noquote() << "[ImagePaste] === Paste begin ===" << "hasHtml=" << source->hasHtml()
                      << "hasUrls=" << source->hasUrls() << "hasImage=" << source->hasImage()
                      << "hasText=" << source->hasText();
    qInfo().noquote() << "[ImagePaste] formats(" << source->formats().size()
                      << "):" << source->formats().join(QStringLiteral(" | "));
    auto finish = [] { qInfo() << "[ImagePaste] === Paste end ==="; };
    // A picture is written off the GUI thread while its events go on: the
    // clipboard's data or this editor may be gone when the write returns.
    const QPointer<const QMimeData> sourceAlive(source);
    const QPointer<ImagePasteTextEdit> self(this);
    auto gone = [&sourceAlive, &self] { return !sourceAlive || !self; };

    // 1. The clipboard's raw PNG before short HTML.
    QByteArray png;
    if (readRegisteredPng(&png, source)) {
        const bool richHtml = source->hasHtml() && source->html().size() >= kRichHtmlThreshold;
        if (!richHtml && processAndInsertImageRaw(png, QStringLiteral("png"))) {
            qInfo() << "[ImagePaste] branch=Win32RegisteredPNG (Prioritized over simple HTML)";
            return finish();
        }
        if (gone())
            return finish();
    }

    // 2. HTML carrying its own images.
    if (source->hasHtml() && processHtmlWithImages(source->html())) {
        qInfo() << "[ImagePaste] branch=HTML (processed inline <img> tags)";
        return finish();
    }
    if (gone())
        return finish();

    // 3. Local image files copied or dropped as a file list.
    if (source->hasUrls()) {
        static const QStringList accepted = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                             QStringLiteral("bmp"), QStringLiteral("webp")};
        bool inserted = false;
        for (const QUrl &url : source->urls()) {
            // A file URL with a host names a network share: never opened.
            if (!url.isLocalFile() || !url.host().isEmpty())
                continue;
            const QString path = url.toLocalFile();
            const QFileInfo info(path);
            if (!accepted.contains(info.suffix().toLower()))
                continue;
            if (!info.isFile() || info.size() > kMaxImageBytes)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            file.close();
            qInfo() << "[ImagePaste] branch=URLs(rawBytes) suffix=" << info.suffix() << "size=" << bytes.size()
                    << "path=" << path;
            if (processAndInsertImageRaw(bytes, info.suffix()))
                inserted = true;
            if (gone())
                return finish();
        }
        if (inserted)
            return finish();
    }

    // 4. Image data.
    if (source->hasImage()) {
        QByteArray raw;
        QString suffix;
        if (pickRawImageFormat(source, &raw, &suffix) && processAndInsertImageRaw(raw, suffix)) {
            qInfo() << "[ImagePaste] branch=Image(rawBytes from clipboard) suffix=" << suffix << "size=" << raw.size();
            return finish();
        }
        if (gone())
            return finish();
        QByteArray late;
        if (readRegisteredPng(&late, source) && processAndInsertImageRaw(late, QStringLiteral("png"))) {
            qInfo() << "[ImagePaste] branch=Image(Win32 registered PNG, late check) size=" << late.size();
            return finish();
        }
        if (gone())
            return finish();
        const QImage image = qvariant_cast<QImage>(source->imageData());
        qInfo() << "[ImagePaste] branch=Image(QImage fallback, no raw bytes) alpha="
                << (!image.isNull() && image.hasAlphaChannel()) << "size=" << image.size()
                << "=> will save as PNG (decoded clipboard bitmap)";
        if ((!image.isNull() && processAndInsertImage(image, true)) || gone())
            return finish();
    }

    // 5. Plain text.
    if (source->hasText()) {
        qInfo() << "[ImagePaste] branch=PlainText (no image handled, insert plain text)";
        textCursor().insertText(source->text());
        return finish();
    }

    // 6. HTML (or Qt's own rich text) without text or pictures of its own:
    // its markup, with nothing it could make the document load.
    const QString richTextFormat = QStringLiteral("application/x-qrichtext");
    if (source->hasHtml() || source->hasFormat(richTextFormat)) {
        qInfo() << "[ImagePaste] branch=HTML only (resource references removed)";
        const QString html =
            source->hasHtml() ? source->html() : QString::fromUtf8(source->data(richTextFormat));
        textCursor().insertHtml(withoutResourceReferences(html));
        return finish();
    }

    // Other formats (a text edit would read Markdown or office documents,
    // with their picture references) are not taken.
    qInfo() << "[ImagePaste] branch=Default (no format this editor takes)";
    finish();
}

QString ImagePasteTextEdit::withoutResourceReferences(const QString &html)
{
    using RE = QRegularExpression;
    static const RE::PatternOptions ci = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;
    static const QList<QPair<RE, QString>> rules = {
        // Elements whose whole purpose is to load something.
        {RE(QStringLiteral("<(object|iframe|frame|video|audio|script|svg)\\b.*?</\\1\\s*>"), ci), QString()},
        {RE(QStringLiteral("<(img|image|link|embed|input|source|frame|iframe|object|video|audio|base)\\b[^>]*>"), ci),
         QString()},
        // Character references and CSS escapes are decoded by the parser
        // and could spell a reference the rules below do not see: a tag or
        // style block that holds one is left out (its text stays).
        {RE(QStringLiteral("<style\\b[^>]*>[^<]*[&\\\\][^<]*</style\\s*>"), ci), QString()},
        {RE(QStringLiteral("<[a-z][^>]*[&\\\\][^>]*>"), ci), QString()},
        // Attributes that name a resource, in any tag.
        {RE(QStringLiteral("\\s(background|src|srcset|data|poster|lowsrc|dynsrc)\\s*=\\s*"
                           "(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
            ci),
         QString()},
        // CSS: imports and url() values, in style attributes and style blocks.
        {RE(QStringLiteral("@import[^;]*;?"), ci), QString()},
        {RE(QStringLiteral("url\\s*\\((\"[^\"]*\"|'[^']*'|[^)]*)\\)"), ci), QStringLiteral("none")},
    };
    QString out = html;
    for (const auto &[pattern, replacement] : rules)
        out.replace(pattern, replacement);
    return out;
}

QVariant ImagePasteTextEdit::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource && name.isLocalFile() && name.host().isEmpty()) {
        const QFileInfo info(name.toLocalFile());
        const QString fileName = info.fileName();
        ImageFileManager *store = ImageFileManager::instance();
        if (ImageFileManager::isStoredImageName(fileName)
            && info.absoluteFilePath() == QFileInfo(store->resolveImagePath(fileName)).absoluteFilePath())
            return QVariant();
    }
    qInfo().noquote() << "[ImagePaste] resource refused:" << name.scheme() << "type" << type;
    return QVariant(QByteArray());
}

bool ImagePasteTextEdit::readRegisteredPng(QByteArray *out, const QMimeData *source)
{
    out->clear();
    // The raw block belongs to the clipboard: a drop never reads it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || source != clipboard->mimeData(QClipboard::Clipboard))
        return false;
    const QWidget *top = window();
    auto &cb = tivra::platform::current().clipboard();
    tivra::platform::Clipboard::RawPng raw = cb.readRegisteredPng(top ? top->winId() : 0, false);
    if (raw.bytes.isEmpty())
        raw = cb.readRegisteredPng(top ? top->winId() : 0, true);
    if (!raw.opened) {
        qWarning() << "[ImagePaste] OpenClipboard failed GetLastError=" << raw.openError;
        return false;
    }
    if (raw.bytes.size() < 1 || raw.bytes.size() > kMaxImageBytes)
        return false;
    if (raw.bytes.size() > 7 && raw.bytes.startsWith(kPngSignature)) {
        *out = raw.bytes;
        return true;
    }
    return false;
}

bool ImagePasteTextEdit::pickRawImageFormat(const QMimeData *source, QByteArray *rawBytes, QString *suffix)
{
    rawBytes->clear();
    suffix->clear();
    if (!source)
        return false;
    const QStringList formats = source->formats();
    for (const QString &format : formats) {
        if (!format.trimmed().toLower().contains(QLatin1String("png")))
            continue;
        const QByteArray data = source->data(format);
        if (!data.isEmpty() && !decode(data).isNull()) {
            *rawBytes = data;
            *suffix = QStringLiteral("png");
            qInfo() << "[ImagePaste]   pick (PNG priority):" << format << "size=" << data.size();
            return true;
        }
    }
    for (const QString &format : formats) {
        const QString name = format.trimmed().toLower();
        const bool qualifies = name.startsWith(QLatin1String("image/"))
                               || name.startsWith(QLatin1String("application/x-qt-windows-mime"))
                               || name.contains(QLatin1String("jpeg")) || name.contains(QLatin1String("jpg"))
                               || name.contains(QLatin1String("webp")) || name.contains(QLatin1String("bmp"));
        if (!qualifies)
            continue;
        const QByteArray data = source->data(format);
        if (data.isEmpty() || decode(data).isNull())
            continue;
        QString picked = suffixForKeyword(name);
        if (picked.isEmpty()) {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            const QString detected = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
            if (detected == QLatin1String("png"))
                picked = QStringLiteral("png");
            else if (detected == QLatin1String("jpg") || detected == QLatin1String("jpeg"))
                picked = QStringLiteral("jpg");
            else if (detected == QLatin1String("bmp") || detected == QLatin1String("webp"))
                picked = detected;
        }
        if (picked.isEmpty())
            continue;
        qInfo() << "[ImagePaste]   pick (other):" << format << "=> suffix=" << picked << "size=" << data.size();
        *rawBytes = data;
        *suffix = picked;
        return true;
    }
    qInfo() << "[ImagePaste]   no raw image format matched, will fall back to QImage path";
    return false;
}

bool ImagePasteTextEdit::processAndInsertImageRaw(const QByteArray &rawBytes, const QString &originalSuffix)
{
    if (rawBytes.isEmpty())
        return false;
    // Bytes that are no image are never stored (they would later be uploaded
    // and sent as a picture).
    const QImage image = decode(rawBytes);
    if (image.isNull())
        return false;
    ImageFileManager *store = ImageFileManager::instance();
    // Written off the GUI thread; the editor may be closed meanwhile.
    const QPointer<ImagePasteTextEdit> self(this);
    const QString fileName =
        store->saveImageSmart(rawBytes, originalSuffix, kStoreLimitKb, ImageFileManager::WriteOn::OffThread);
    if (!self)
        return false;
    if (fileName.isEmpty()) {
        qWarning() << "ImagePasteTextEdit::processAndInsertImageRaw - 保存失败, suffix:" << originalSuffix;
        return false;
    }
    qInfo() << "[ImagePaste] processAndInsertImageRaw saved file=" << fileName << "originalSuffix=" << originalSuffix
            << "rawBytes=" << rawBytes.size();
    textCursor().insertHtml(imageTag(store->getImageUrl(fileName), thumbnailSize(image.size()), fileName));
    emit imageInserted(fileName);
    return true;
}

bool ImagePasteTextEdit::processAndInsertImage(const QImage &image, bool clipboardBitmapNoOriginalFormat)
{
    if (image.isNull())
        return false;
    const QString format = clipboardBitmapNoOriginalFormat || image.hasAlphaChannel() ? QStringLiteral("PNG")
                                                                                        : QStringLiteral("JPG");
    qInfo() << "[ImagePaste] processAndInsertImage(QImage) chosen format=" << format
            << "clipboardBitmapNoOriginalFormat=" << clipboardBitmapNoOriginalFormat
            << "alpha=" << image.hasAlphaChannel() << "size=" << image.size();
    ImageFileManager *store = ImageFileManager::instance();
    const QPointer<ImagePasteTextEdit> self(this);
    const QString fileName =
        store->saveImageWithSizeLimit(image, kStoreLimitKb, format, ImageFileManager::WriteOn::OffThread);
    if (!self || fileName.isEmpty())
        return false;
    textCursor().insertHtml(imageTag(store->getImageUrl(fileName), thumbnailSize(image.size()), fileName));
    emit imageInserted(fileName);
    return true;
}

bool ImagePasteTextEdit::processHtmlWithImages(const QString &html)
{
    if (!html.contains(QLatin1String("<img")))
        return false;
    static const QRegularExpression doubleQuoted(QStringLiteral("src\\s*=\\s*\"([^\"]+)\""),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression singleQuoted(QStringLiteral("src\\s*=\\s*'([^']+)'"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dataUri(QStringLiteral("^data:image/[a-z0-9.+-]+;base64,(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression tagPattern(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);

    QString result = html;
    bool replaced = false;
    QStringList foreignTags;
    ImageFileManager *store = ImageFileManager::instance();
    auto it = tagPattern.globalMatch(html);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        QRegularExpressionMatch src = doubleQuoted.match(tag);
        if (!src.hasMatch())
            src = singleQuoted.match(tag);
        const QString value = src.hasMatch() ? src.captured(1).trimmed() : QString();
        // Only pictures the paste carries itself (data: URIs) are taken. A
        // file or web source is never read: the tag is dropped below.
        const QRegularExpressionMatch data = dataUri.match(value);
        if (!data.hasMatch()) {
            foreignTags.append(tag);
            continue;
        }
        const QByteArray bytes = QByteArray::fromBase64(data.captured(1).toLatin1());
        const QImage image = decode(bytes);
        if (bytes.isEmpty() || bytes.size() > kMaxImageBytes || image.isNull()) {
            foreignTags.append(tag);
            continue;
        }
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QString suffix = QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
        if (suffix == QLatin1String("jpeg"))
            suffix = QStringLiteral("jpg");
        const QPointer<ImagePasteTextEdit> self(this);
        const QString fileName = store->saveImageSmart(bytes, suffix, kStoreLimitKb, ImageFileManager::WriteOn::OffThread);
        if (!self)
            return false;
        if (fileName.isEmpty()) {
            qWarning() << "无法保存和压缩图片:" << value.left(40);
            foreignTags.append(tag);
            continue;
        }
        result.replace(tag, imageTag(store->getImageUrl(fileName), thumbnailSize(image.size()), fileName));
        emit imageInserted(fileName);
        replaced = true;
    }
    if (!replaced)
        return false;
    // Tags that do not name a stored picture would make the document load a
    // local file or a web address: they are left out.
    for (const QString &tag : std::as_const(foreignTags))
        result.remove(tag);
    // The stored pictures' tags are put aside while the rest of the markup
    // loses every other resource reference, then put back.
    QStringList ownTags;
    auto own = tagPattern.globalMatch(result);
    while (own.hasNext())
        ownTags.append(own.next().captured(0));
    for (int i = 0; i < ownTags.size(); ++i)
        result.replace(ownTags.at(i), QStringLiteral("\x01%1\x01").arg(i));
    result = withoutResourceReferences(result);
    for (int i = 0; i < ownTags.size(); ++i)
        result.replace(QStringLiteral("\x01%1\x01").arg(i), ownTags.at(i));
    textCursor().insertHtml(result);
    return true;
}
