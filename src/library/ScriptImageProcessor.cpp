#include "library/ScriptImageProcessor.h"

#include "cloud/sync/SyncService.h"
#include "sending/ClipboardManager.h"
#include "sending/HtmlClipboardHelper.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtDebug>

namespace {

// One marked write: the clipboard takes the data; false (and the data
// deleted) without a clipboard or without data.
bool writeMarked(QMimeData *data, const QStringList &signatures)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !data) {
        delete data;
        return false;
    }
    ClipboardManager::beginInternalWrite();
    for (const QString &signature : signatures)
        ClipboardManager::rememberInternalWrite(signature);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    ClipboardManager::endInternalWrite();
    return true;
}

// The script with only the pictures that live in the images folder.
Script withConfinedImages(const Script &script)
{
    Script copy = script;
    const QStringList names = ScriptImageProcessor::confinedImageNames(script);
    copy.imageFiles = names.join(QLatin1Char('|'));
    copy.hasImagesComputed = false;
    return copy;
}

} // namespace

ScriptImageProcessor::ScriptImageProcessor(ScriptController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_imageFileManager(ImageFileManager::instance())
{
}

QStringList ScriptImageProcessor::confinedImageNames(const Script &script)
{
    QStringList result;
    ImageFileManager *images = ImageFileManager::instance();
    const QString folder = images ? images->getImageDirectory() : QString();
    if (folder.isEmpty())
        return result;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return result;
    for (const QString &name : script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!ImageFileManager::isStoredImageName(name))
            continue;
        const QString path = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
        if (!path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).absolutePath() == root)
            result.append(name);
    }
    return result;
}

Script ScriptImageProcessor::lookUp(int scriptId, const char *method) const
{
    const Script script = m_controller ? m_controller->getScriptById(scriptId) : Script();
    if (script.id < 1)
        qWarning().noquote() << QStringLiteral("ScriptImageProcessor::%1 - 未找到话术，ID:").arg(QLatin1String(method))
                             << scriptId;
    return script;
}

void ScriptImageProcessor::copyScriptTextAndImage(int scriptId)
{
    const Script script = lookUp(scriptId, "copyScriptTextAndImage");
    if (script.id < 1)
        return;
    const Script confined = withConfinedImages(script);
    QMimeData *data = HtmlClipboardHelper::createScriptHtmlMimeData(confined);
    const QString text = data ? data->text() : QString();
    const bool ok = writeMarked(data, {text});
    if (!ok)
        qWarning().noquote() << "ScriptImageProcessor::copyScriptTextAndImage - 复制混合内容到剪贴板失败";
    emit imageProcessingFinished(scriptId, ok);
}

void ScriptImageProcessor::copyScriptImage(int scriptId)
{
    Script script = lookUp(scriptId, "copyScriptImage");
    if (script.id < 1)
        return;
    if (!hasImages(script) || script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts).isEmpty())
        return;
    const Script confined = withConfinedImages(script);
    QMimeData *data = confined.imageFiles.isEmpty() ? nullptr : HtmlClipboardHelper::createImageUrlsMimeData(confined);
    QStringList paths;
    if (data) {
        for (const QUrl &url : data->urls())
            paths.append(url.toLocalFile());
    }
    const bool ok = writeMarked(data, {ClipboardManager::filesSignature(paths)});
    if (!ok)
        qWarning().noquote() << "ScriptImageProcessor::copyScriptImage - 复制图片到剪贴板失败";
    emit imageProcessingFinished(scriptId, ok);
}

void ScriptImageProcessor::prepareScriptImages(const QList<Script> &scripts)
{
    for (const Script &script : scripts)
        script.hasImages();
}

bool ScriptImageProcessor::setHtmlWithImagesToClipboard(const QString &html, const QString &plainText)
{
    if (!QGuiApplication::clipboard()) {
        qCritical().noquote() << "ScriptImageProcessor::setHtmlWithImagesToClipboard - 无法获取剪贴板";
        return false;
    }
    return writeMarked(HtmlClipboardHelper::createHtmlFragmentMimeData(html, plainText), {plainText});
}

bool ScriptImageProcessor::setMixedContentToClipboard(const QString &html, const QString &plainText)
{
    if (!QGuiApplication::clipboard()) {
        qCritical().noquote() << "ScriptImageProcessor::setMixedContentToClipboard - 无法获取剪贴板";
        return false;
    }
    return writeMarked(HtmlClipboardHelper::createHtmlMimeData(html, plainText), {plainText});
}

QImage ScriptImageProcessor::loadImage(const QString &imageName) const
{
    if (!m_imageFileManager) {
        qCritical().noquote() << "ScriptImageProcessor::loadImage - ImageFileManager未初始化";
        return QImage();
    }
    const QImage image = m_imageFileManager->loadImage(imageName);
    if (image.isNull())
        qWarning().noquote() << "ScriptImageProcessor::loadImage - 加载图片失败:" << imageName;
    return image;
}

QList<QImage> ScriptImageProcessor::loadImages(const QStringList &imageNames) const
{
    QList<QImage> images;
    for (const QString &name : imageNames) {
        const QImage image = loadImage(name);
        if (!image.isNull())
            images.append(image);
    }
    return images;
}

bool ScriptImageProcessor::canLoadImage(const QString &imageName) const
{
    return m_imageFileManager && !m_imageFileManager->loadImage(imageName).isNull();
}

bool ScriptImageProcessor::hasImages(Script &script) const
{
    return script.hasImages();
}

QString ScriptImageProcessor::buildImageTag(const QString &imageName) const
{
    if (!ImageFileManager::isStoredImageName(imageName))
        return QString();
    const QString name = imageName.toHtmlEscaped();
    const QString style = QStringLiteral("max-width:100%;height:auto;");
    if (m_imageFileManager) {
        return QStringLiteral("<img src=\"%1\" alt=\"%2\" data-filename=\"%2\" style=\"%3\"/>")
            .arg(m_imageFileManager->getImageUrl(imageName).toHtmlEscaped(), name, style);
    }
    return QStringLiteral("<img src=\"%1\" alt=\"%2\" style=\"%3\"/>")
        .arg(ImageFileManager::toFileUrlString(imageName).toHtmlEscaped(), name, style);
}

QString ScriptImageProcessor::buildImageTags(const QStringList &imageNames) const
{
    return HtmlClipboardHelper::buildImageTags(imageNames);
}

QString ScriptImageProcessor::buildParagraphHtml(const QString &text, const QStringList &imageNames) const
{
    return HtmlClipboardHelper::buildParagraphHtml(text, imageNames);
}

bool ScriptImageProcessor::updateScriptWithSmartImageUpload(Script &script, const QStringList &newImageNames)
{
    if (!m_syncService) {
        qCritical().noquote() << "ScriptImageProcessor::updateScriptWithSmartImageUpload - SyncService未设置";
        return false;
    }
    if (!newImageNames.isEmpty()) {
        if (!m_syncService->uploadScriptImages(script, newImageNames)) {
            qCritical().noquote() << "ScriptImageProcessor::updateScriptWithSmartImageUpload - 新增图片上传失败";
            return false;
        }
        for (const QString &name : newImageNames)
            emit imageUploadProgress(name, 100);
    }
    if (!m_controller || !m_controller->updateScript(script)) {
        qCritical().noquote() << "ScriptImageProcessor::updateScriptWithSmartImageUpload - 话术数据更新失败";
        emit imageProcessingFinished(script.id, false);
        return false;
    }
    emit imageProcessingFinished(script.id, true);
    return true;
}

ClipboardManager *ScriptImageProcessor::createClipboardManager()
{
    return new ClipboardManager(this);
}
