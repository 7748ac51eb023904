#pragma once

#include "core/Script.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ClipboardManager;
class ImageFileManager;
class ScriptController;
class SyncService;

// Puts a script on the system clipboard, as rich content (text and pictures)
// or as its picture files, for the list's two copy commands; and the picture
// helpers of scripts: loading stored pictures, image tags, and saving a
// script after uploading its new pictures.
//
// Every write is marked as the program's own (ClipboardManager marks), so the
// clipboard history does not record it. Only pictures that are files of the
// user's images folder are copied: a picture name that came from elsewhere
// (a team or shared script) never makes the agent copy a file from outside it.
//
// GUI thread only.
class ScriptImageProcessor : public QObject
{
    Q_OBJECT

public:
    ScriptImageProcessor(ScriptController *controller, QObject *parent = nullptr);
    void setController(ScriptController *controller) { m_controller = controller; }

    void setSyncService(SyncService *service) { m_syncService = service; }

    void copyScriptTextAndImage(int scriptId);
    void copyScriptImage(int scriptId);
    // Computes and keeps each script's has-images flag.
    void prepareScriptImages(const QList<Script> &scripts);

    bool setHtmlWithImagesToClipboard(const QString &html, const QString &plainText);
    bool setMixedContentToClipboard(const QString &html, const QString &plainText);

    QImage loadImage(const QString &imageName) const;
    QList<QImage> loadImages(const QStringList &imageNames) const;
    bool canLoadImage(const QString &imageName) const;
    bool hasImages(Script &script) const;
    // <img src alt data-filename style/>, attribute values escaped; empty for
    // a name that is not a stored picture name.
    QString buildImageTag(const QString &imageName) const;
    QString buildImageTags(const QStringList &imageNames) const;
    QString buildParagraphHtml(const QString &text, const QStringList &imageNames) const;

    // Uploads the new pictures, then saves the script.
    bool updateScriptWithSmartImageUpload(Script &script, const QStringList &newImageNames);
    ClipboardManager *createClipboardManager();

    // The script's picture names that are files in the images folder.
    static QStringList confinedImageNames(const Script &script);

signals:
    void imageUploadProgress(const QString &imageName, int percent);
    void imageProcessingFinished(int scriptId, bool success);

private:
    Script lookUp(int scriptId, const char *method) const;

    ScriptController *m_controller = nullptr;
    SyncService *m_syncService = nullptr;
    ImageFileManager *m_imageFileManager = nullptr;
};
