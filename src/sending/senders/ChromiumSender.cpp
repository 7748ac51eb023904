#include "sending/senders/ChromiumSender.h"

#include "core/ScriptSegmentUtils.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QFileInfo>

namespace p = tivra::platform;

ChromiumSender::ChromiumSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : SteppedSender(clipboard, windows, 80, parent)
{
    // The page's paste handler runs between the browser's reads of one
    // paste, which a busy machine spreads out.
    m_readBackOverPastes = true;
}

ChromiumSender::~ChromiumSender() = default;

bool ChromiumSender::sendScript(const Script &script, WindowId target)
{
    if (!target || !m_clipboard || !m_windows)
        return false;
    resetForSend(target);
    if (ScriptSegmentUtils::containsSeparator(script))
        return sendSegmentedScript(script, target);
    m_items = createSendQueue(script);
    if (m_items.isEmpty()) {
        // Content of which no step came (an attachment is not sent here):
        // nothing was typed, and that is no send.
        const bool nothing = !SendStrategyManager::hasSendableContent(script, false);
        if (!nothing)
            qWarning().noquote() << "ChromiumSender::sendScript - 脚本有内容，但没有一项能发送，发送未完成";
        m_running = true;
        finish(nothing);
        return true;
    }
    if (!WindowManager::activateAtStart(m_send, [target] { return p::current().control().setForegroundWindow(target); })) {
        WindowManager::endSend(m_send);
        return false;
    }
    WindowManager::sendActivated(m_send);
    m_running = true;
    m_stepTimer->start(80);
    return true;
}

QList<SendItem> ChromiumSender::createSendQueue(const Script &script) const
{
    QList<SendItem> queue;
    const QString text = ScriptModel::cleanPlainText(script);
    if (!text.isEmpty()) {
        SendItem item;
        item.type = SendItemText;
        item.text = text;
        queue << item;
    }
    for (const QString &name : script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!ImageFileManager::instance()->imageExists(name))
            continue;
        SendItem item;
        item.type = SendItemImage;
        item.imagePath = name;
        queue << item;
    }
    if (SendConvention::wantsEnter(forceAutoSend)) {
        SendItem enter;
        enter.type = SendItemEnterKey;
        queue << enter;
    }
    return queue;
}

bool ChromiumSender::paste()
{
    if (!m_windows->holdsForeground(m_send)) {
        qWarning().noquote() << "ChromiumSender -" << WindowManager::whyStopped(m_send);
        return false;
    }
    return pasteKeys();
}

int ChromiumSender::imageWait() const
{
    switch (SendConvention::classifyImageSize(m_lastImagePixels, m_lastImageBytes)) {
    case ImageSizeClass::Large: return 400;
    case ImageSizeClass::Medium: return 280;
    case ImageSizeClass::Small: break;
    }
    return 200;
}

int ChromiumSender::nextItemDelay() const
{
    if (m_currentIndex >= m_items.size())
        return 80;
    const int next = m_items.at(m_currentIndex).type;
    if (next == SendItemImage)
        return imageWait();
    if (next == SendItemEnterKey) {
        const bool afterImage = m_currentIndex > 0 && m_items.at(m_currentIndex - 1).type == SendItemImage;
        return afterImage ? imageWait() : 150;
    }
    return 80;
}

bool ChromiumSender::sendImageItem(const QString &imageName)
{
    if (imageName.isEmpty())
        return true;
    // Only stored names resolve, and only inside the images folder.
    const QString path = ImageFileManager::instance()->resolveImagePath(imageName);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << "ChromiumSender::sendImageItem - 图片文件不存在:" << imageName;
        return false;
    }
    SendConvention::measureImageFile(path, &m_lastImagePixels, &m_lastImageBytes);
    if (!SendConvention::clipboardAvailable() || !m_clipboard->setFiles({path}))
        return false;
    return paste();
}

void ChromiumSender::sendNextItem()
{
    if (m_currentIndex >= m_items.size()) {
        endOfQueue();
        return;
    }
    const SendItem item = m_items.at(m_currentIndex);
    bool ok = false;
    switch (item.type) {
    case SendItemText:
        if (item.text.isEmpty()) {
            ++m_currentIndex;
            m_stepTimer->start(nextItemDelay());
            return;
        }
        ok = SendConvention::clipboardAvailable() && m_clipboard->setText(item.text) && paste();
        break;
    case SendItemImage:
        ok = sendImageItem(item.imagePath);
        break;
    case SendItemEnterKey:
        ok = m_windows->holdsForeground(m_send) && enterKeys();
        break;
    default:
        break;
    }
    if (!ok) {
        qWarning().noquote() << "ChromiumSender::sendNextItem - 发送失败";
        finish(false);
        return;
    }
    ++m_currentIndex;
    m_stepTimer->start(item.type == SendItemImage ? imageWait() : nextItemDelay());
}
