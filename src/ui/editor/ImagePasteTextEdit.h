#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTextEdit>

class QMimeData;

// The rich-text body of the script editor. Every paste and drop goes through
// insertFromMimeData: each image found is saved into the user's image store
// and inserted as a thumbnail tag (at most 120 x 120) that names the stored
// file in data-filename; imageInserted reports the stored name.
//
// Only bytes the insertion itself carries are stored: encoded image formats
// of the MIME data, the clipboard's raw PNG block (for a paste from the
// clipboard only), data: images inside pasted HTML, and local image files
// that were copied or dropped as a file list. Image sources of pasted HTML
// that point at files or the web are never read; such tags are dropped.
// Everything stored must decode as an image.
class ImagePasteTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ImagePasteTextEdit(QWidget *parent = nullptr);

    // The displayed size of an image of the given size: unchanged within
    // 120 x 120, else scaled into a 120 box keeping the aspect ratio; a side
    // never becomes smaller than 1.
    static QSize thumbnailSize(const QSize &imageSize);
    // The tag of one stored image.
    static QString imageTag(const QString &url, const QSize &size, const QString &fileName);

    // Largest file taken from a file list or data URI (bytes).
    static constexpr qint64 kMaxImageBytes = 83886080;

    // Pasted HTML with every reference to an outside resource taken out:
    // pictures (img tags), backgrounds (attributes and CSS url()), style
    // sheets and imports, embedded objects and frames. Text and formatting
    // stay.
    static QString withoutResourceReferences(const QString &html);

signals:
    void imageInserted(const QString &fileName);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    // The body's document loads nothing but pictures of the user's image
    // store; any other resource comes back empty (a null answer would let the
    // document read a local file by itself).
    QVariant loadResource(int type, const QUrl &name) override;

private:
    bool processAndInsertImageRaw(const QByteArray &rawBytes, const QString &originalSuffix);
    bool processAndInsertImage(const QImage &image, bool clipboardBitmapNoOriginalFormat);
    bool processHtmlWithImages(const QString &html);
    bool pickRawImageFormat(const QMimeData *source, QByteArray *rawBytes, QString *suffix);
    bool readRegisteredPng(QByteArray *out, const QMimeData *source);
};
