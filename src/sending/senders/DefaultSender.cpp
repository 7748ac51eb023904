#include "sending/senders/DefaultSender.h"

#include "core/ScriptSegmentUtils.h"
#include "dock/DongdongDockHandler.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "sending/ClipboardManager.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QFileInfo>

namespace p = tivra::platform;

namespace {

bool containsAny(const QString &haystack, std::initializer_list<const char *> needles)
{
    for (const char *n : needles) {
        if (haystack.contains(QLatin1String(n), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

DefaultSender::DefaultSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : SteppedSender(clipboard, windows, 100, parent)
{
}

DefaultSender::~DefaultSender() = default;

DefaultSender::WindowFramework DefaultSender::detectWindowFramework(WindowId window)
{
    const QString cls = WindowManager::getWindowClassName(window);
    const QString process = WindowManager::getProcessName(window);
    const bool engine = WindowManager::isChromiumEngineWindow(window);
    const bool browser = WindowManager::isChromiumBrowserProcess(process);
    if (engine && !browser) {
        const bool knownElectron = containsAny(process, {"Code.exe", "Slack.exe", "Discord.exe", "Notion.exe",
                                                         "Obsidian.exe", "Postman.exe", "Figma.exe", "Skype.exe",
                                                         "Teams.exe", "Atom.exe", "doudian"})
            || DongdongDockHandler::isEsportsWindow(process);
        const bool electronByName = process.contains(QLatin1String("electron"), Qt::CaseInsensitive);
        if (knownElectron || electronByName)
            return WindowFramework::Electron;
    }
    if (engine && !browser)
        return WindowFramework::ChromiumEmbedded;
    if (cls.startsWith(QLatin1String("Qt5"), Qt::CaseInsensitive) || cls.startsWith(QLatin1String("Qt6"), Qt::CaseInsensitive)
        || cls.contains(QLatin1String("QWindow"), Qt::CaseInsensitive) || cls.contains(QLatin1String("QWidget"), Qt::CaseInsensitive))
        return WindowFramework::Qt;
    if (cls.contains(QLatin1String("HwndWrapper"), Qt::CaseInsensitive) || cls.contains(QLatin1String("WPF"), Qt::CaseInsensitive))
        return WindowFramework::Wpf;
    if (cls.startsWith(QLatin1String("WindowsForms"), Qt::CaseInsensitive))
        return WindowFramework::WinForms;
    return WindowFramework::Native;
}

bool DefaultSender::isChromiumLike() const
{
    return m_framework == WindowFramework::ChromiumEmbedded || m_framework == WindowFramework::Electron;
}

bool DefaultSender::sendScript(const Script &script, WindowId target)
{
    if (!target || !m_clipboard || !m_windows) {
        qWarning().noquote() << "DefaultSender::sendScript - 参数无效";
        return false;
    }
    // A new send replaces whatever was running; its pending steps die here.
    resetForSend(target);
    m_framework = detectWindowFramework(target);

    if (ScriptSegmentUtils::containsSeparator(script))
        return sendSegmentedScript(script, target);

    if (!WindowManager::activateAtStart(m_send, [target] { return p::current().control().setForegroundWindow(target); })) {
        qWarning().noquote() << "DefaultSender::sendScript - 无法激活目标窗口";
        WindowManager::endSend(m_send);
        return false;
    }
    WindowManager::sendActivated(m_send);
    m_items = createSendQueue(script);
    m_running = true;
    if (m_items.isEmpty()) {
        // Content of which no step came (an attachment is not sent here):
        // nothing was typed, and that is no send.
        const bool nothing = !SendStrategyManager::hasSendableContent(script, false);
        if (!nothing)
            qWarning().noquote() << "DefaultSender::sendScript - 脚本有内容，但没有一项能发送，发送未完成";
        finish(nothing);
        return true;
    }
    m_stepTimer->start(50);
    return true;
}

QList<SendItem> DefaultSender::createSendQueue(const Script &script) const
{
    QList<SendItem> queue;
    ImageFileManager *store = ImageFileManager::instance();
    const QStringList names = script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool anyExists = false;
    for (const QString &name : names)
        anyExists = anyExists || store->imageExists(name);

    if (!script.plainContent.isEmpty()) {
        SendItem text;
        text.type = SendItemText;
        text.text = script.plainContent;
        if (anyExists && !text.text.endsWith(QLatin1Char('\n')))
            text.text += QLatin1Char('\n');
        text.ordinal = 0;
        queue << text;
    }
    const bool chromiumLike = m_framework == WindowFramework::ChromiumEmbedded || m_framework == WindowFramework::Electron;
    for (int i = 0; i < names.size(); ++i) {
        if (!store->imageExists(names.at(i)))
            continue;
        if (i > 0 && !chromiumLike) {
            SendItem lineBreak;
            lineBreak.type = SendItemText;
            lineBreak.text = QStringLiteral("\n");
            lineBreak.ordinal = -1;
            queue << lineBreak;
        }
        SendItem image;
        image.type = SendItemImage;
        image.imagePath = names.at(i);
        image.ordinal = i + 1;
        queue << image;
    }
    if (SendConvention::wantsEnter(forceAutoSend)) {
        SendItem enter;
        enter.type = SendItemEnterKey;
        enter.ordinal = int(queue.size());
        queue << enter;
    }
    return queue;
}

void DefaultSender::sendNextItem()
{
    if (m_currentIndex >= m_items.size()) {
        advanceToNextItem();
        return;
    }
    const SendItem item = m_items.at(m_currentIndex);
    switch (item.type) {
    case SendItemText:
        if (!sendTextItemByFramework(item.text)) {
            if (retryWithTargetInFront([this] { sendNextItem(); }))
                return;
            break;
        }
        later(100, [this] {
            ++m_currentIndex;
            advanceToNextItem();
        });
        return;
    case SendItemImage:
        sendImageItemWithRetry(item.imagePath, 0);
        return;
    case SendItemEnterKey:
        sendEnterKey();
        return;
    default:
        break;
    }
    qWarning().noquote() << "DefaultSender::sendNextItem - 发送失败";
    finish(false);
}

void DefaultSender::advanceToNextItem()
{
    if (!m_running)
        return;
    if (m_currentIndex < m_items.size()) {
        m_stepTimer->start(beyondPasteWait(nextItemDelay()));
        return;
    }
    endOfQueue();
}

int DefaultSender::nextItemDelay() const
{
    if (m_currentIndex <= 0 || m_currentIndex >= m_items.size())
        return 200;
    const int previous = m_items.at(m_currentIndex - 1).type;
    const int next = m_items.at(m_currentIndex).type;
    if (previous == SendItemText && next == SendItemImage)
        return 200;
    if (previous == SendItemText && next == SendItemEnterKey)
        return 120;
    if (previous == SendItemImage && (next == SendItemImage || next == SendItemEnterKey)) {
        const ImageSizeClass size = SendConvention::classifyImageSize(m_lastImagePixels, m_lastImageBytes);
        if (isChromiumLike())
            return size == ImageSizeClass::Large ? 380 : size == ImageSizeClass::Medium ? 280 : 180;
        return size == ImageSizeClass::Large ? 250 : size == ImageSizeClass::Medium ? 180 : 120;
    }
    return 200;
}

bool DefaultSender::targetInFront(const char *operation)
{
    m_frontMissed = !m_windows->holdsForeground(m_send);
    if (!m_frontMissed)
        return true;
    qWarning().noquote() << operation << "-" << WindowManager::whyStopped(m_send);
    return false;
}

bool DefaultSender::sendTextItemByFramework(const QString &text)
{
    if (text.isEmpty())
        return true;
    // A refused clipboard fails the step before anything is pasted.
    const bool written = SendConvention::clipboardAvailable()
        && (m_framework == WindowFramework::Qt ? m_clipboard->setTextAndImage(text, QImage())
                                                : m_clipboard->setText(text));
    if (!written) {
        qWarning().noquote() << "DefaultSender::sendTextItemByFramework - 设置剪贴板失败";
        return false;
    }
    if (!targetInFront("DefaultSender::sendTextItemByFramework"))
        return false;
    return pasteKeys();
}

bool DefaultSender::sendImageItemByFramework(const QString &imageName)
{
    if (imageName.isEmpty())
        return true;
    ImageFileManager *store = ImageFileManager::instance();
    // Only stored names resolve, and only inside the images folder.
    const QString path = store->resolveImagePath(imageName);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << "DefaultSender::sendImageItemByFramework - 图片文件不存在:" << imageName;
        return false;
    }
    if (!SendConvention::clipboardAvailable())
        return false;
    if (isChromiumLike())
        return m_clipboard->setFiles({path});
    if (m_framework == WindowFramework::Qt)
        return m_clipboard->setContentForQQDesktop(QString(), path);
    const QImage image = store->loadImage(imageName);
    if (image.isNull()) {
        qWarning().noquote() << "DefaultSender::sendImageItemByFramework - 图片加载失败:" << imageName;
        return false;
    }
    return m_clipboard->setImage(image);
}

void DefaultSender::sendImageItemWithRetry(const QString &imageName, int retry)
{
    if (imageName.isEmpty()) {
        ++m_currentIndex;
        advanceToNextItem();
        return;
    }
    qint64 pixels = 0;
    qint64 bytes = 0;
    SendConvention::measureImageFile(ImageFileManager::instance()->resolveImagePath(imageName), &pixels, &bytes);

    if (!sendImageItemByFramework(imageName)) {
        if (retry >= 5) {
            // A picture that never reached the clipboard is not reported as
            // sent: the send fails instead of going on without it.
            qWarning().noquote() << "DefaultSender::sendImageItemWithRetry - 重试次数已达上限，发送失败:" << imageName;
            finish(false);
            return;
        }
        qWarning().noquote() << "DefaultSender::sendImageItemWithRetry - 设置剪贴板失败，准备重试:" << imageName
                             << "retry =" << retry + 1;
        later(120, [this, imageName, retry] { sendImageItemWithRetry(imageName, retry + 1); });
        return;
    }
    m_lastImagePixels = pixels;
    m_lastImageBytes = bytes;
    later(40, [this] {
        const bool pasted = targetInFront("DefaultSender::sendImageItemWithRetry") && pasteKeys();
        if (!pasted && retryWithTargetInFront([this] { sendNextItem(); }))
            return;
        if (!pasted) {
            qWarning().noquote() << "DefaultSender::sendImageItemWithRetry - 图片粘贴失败";
            finish(false);
            return;
        }
        const ImageSizeClass size = SendConvention::classifyImageSize(m_lastImagePixels, m_lastImageBytes);
        int wait = 0;
        if (isChromiumLike())
            wait = size == ImageSizeClass::Large ? 450 : size == ImageSizeClass::Medium ? 320 : 220;
        else
            wait = size == ImageSizeClass::Large ? 250 : size == ImageSizeClass::Medium ? 180 : 120;
        later(wait, [this] {
            ++m_currentIndex;
            advanceToNextItem();
        });
    });
}

void DefaultSender::sendEnterKey()
{
    later(80, [this] {
        auto &platform = p::current();
        if (!m_target || !platform.windows().isWindow(m_target)) {
            finish(false);
            return;
        }
        auto press = [this] {
            if (!targetInFront("DefaultSender::sendEnterKey") || !enterKeys()) {
                if (!retryWithTargetInFront([this] { sendEnterKey(); }))
                    finish(false);
                return;
            }
            ++m_currentIndex;
            advanceToNextItem();
        };
        if (!m_windows->isWindowForeground(m_target)) {
            if (!WindowManager::raiseForSend(m_send)) {
                qWarning().noquote() << "DefaultSender::sendEnterKey - 用户已离开目标窗口，发送中断";
                finish(false);
                return;
            }
            later(50, press);
            return;
        }
        press();
    });
}
