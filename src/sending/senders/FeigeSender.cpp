#include "sending/senders/FeigeSender.h"

#include "core/ScriptSegmentUtils.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"
#include "platform/helpers/Geometry.h"
#include "sending/ClipboardManager.h"
#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

struct FeigeSender::DragJob
{
    p::FileDrag::Control control;         // the driver's verdict: drop or cancel
    std::atomic<bool> underFeige{false};  // a point of the path lay over the Feige window tree
    std::atomic<bool> buttonDown{false};  // the driver pressed the left button
    std::atomic<bool> buttonReleased{false};
    std::atomic<bool> dragFinished{false};  // the drag has returned: the driver stops
};

namespace {

// The feige window geometry of one drag, as the driver gets it.
struct DragPlan
{
    p::WindowId root = 0;
    p::WindowId target = 0;
    quint64 send = 0;  // the window manager's hold of the send
    QPoint start;
    QPoint drop;
};

void injectMouse(quint32 flags, QPoint point = {})
{
    auto &platform = p::current();
    p::InputRecord record;
    record.type = p::InputRecord::Mouse;
    record.mouse.flags = flags;
    if (flags & w32::MOUSEEVENTF_MOVE) {
        const p::WinRect desk = platform.windows().screenMetrics().virtualScreen;
        if (desk.width() < 1 || desk.height() < 1)
            return;
        record.mouse.dx = p::helpers::absoluteFromPixel(point.x(), desk.left, desk.width());
        record.mouse.dy = p::helpers::absoluteFromPixel(point.y(), desk.top, desk.height());
    }
    platform.input().sendInput({record});
}

// One absolute move over the virtual desktop.
void moveMouseAbsolute(QPoint point)
{
    injectMouse(w32::MOUSEEVENTF_MOVE | w32::MOUSEEVENTF_ABSOLUTE | w32::MOUSEEVENTF_VIRTUALDESK, point);
}

// Brings the window's root to the front with the input queues attached.
void forceForegroundWindow(p::WindowId window)
{
    auto &platform = p::current();
    p::WindowId root = platform.windows().related(window, p::Windows::Relation::Root);
    if (!root)
        root = window;
    const p::ThreadId self = platform.system().currentThreadId();
    const p::Windows::ThreadProcess owner = platform.windows().threadProcess(root);
    if (owner.pid)
        platform.control().allowSetForegroundWindow(owner.pid);
    platform.control().allowSetForegroundWindow(w32::ASFW_ANY);
    const p::WindowId front = platform.windows().foregroundWindow();
    const p::ThreadId frontThread = front ? platform.windows().threadProcess(front).tid : 0;
    const bool toFront = frontThread && frontThread != self && platform.control().attachThreadInput(self, frontThread, true);
    const bool toRoot = owner.tid && owner.tid != self && owner.tid != frontThread
        && platform.control().attachThreadInput(self, owner.tid, true);
    platform.control().setForegroundWindow(root);
    platform.control().bringWindowToTop(root);
    if (toRoot)
        platform.control().attachThreadInput(self, owner.tid, false);
    if (toFront)
        platform.control().attachThreadInput(self, frontThread, false);
}

// What lies under a screen point (the deepest visible child of the top
// window there) and whether it belongs to root's tree.
bool hitsTree(QPoint point, p::WindowId root, p::WindowId *hit)
{
    auto &windows = p::current().windows();
    const p::WindowId top = windows.windowFromPoint(point);
    if (hit)
        *hit = top;
    if (!top)
        return false;
    p::WindowId found = top;
    if (const std::optional<QPoint> client = windows.screenToClient(top, point)) {
        if (const p::WindowId child = windows.childFromPoint(top, *client, w32::CWP_SKIPINVISIBLE))
            found = child;
    }
    if (hit)
        *hit = found;
    if (!root)
        return false;
    p::WindowId walk = found;
    for (int depth = 0; walk && depth < 64; ++depth) {
        if (walk == root)
            return true;
        walk = windows.related(walk, p::Windows::Relation::Parent);
    }
    return false;
}

// The driver thread: presses the button at the start point, moves along the
// path, settles on the drop point, then asks for the drop when the point lies
// in the Feige window tree and not on the desktop, else for a cancel.
void driveDrag(const DragPlan plan, std::shared_ptr<FeigeSender::DragJob> job)
{
    auto &platform = p::current();
    auto &clock = platform.clock();
    clock.sleepMs(30);
    platform.input().setCursorPos(plan.start);
    injectMouse(w32::MOUSEEVENTF_LEFTDOWN);
    job->buttonDown = true;
    const QList<QPoint> path = FeigeSender::dragPath(plan.start, plan.drop);
    for (int k = 1; k < path.size(); ++k) {
        if (job->dragFinished)
            return;
        moveMouseAbsolute(path.at(k));
        if (hitsTree(path.at(k), plan.root, nullptr))
            job->underFeige = true;
        clock.sleepMs(70);
    }
    for (int settle = 0; settle < 4; ++settle) {
        if (job->dragFinished)
            return;
        moveMouseAbsolute(plan.drop);
        clock.sleepMs(70);
    }
    if (job->dragFinished)
        return;
    // Feige is raised for the drop only while the send may go on: a user who
    // acted since Feige was in front (or a send that ended meanwhile) gets
    // no Feige raised over their window and no file dropped there.
    const bool userMovedAway = !WindowManager::mayRaiseForSend(plan.send);
    if (!userMovedAway && plan.target && platform.windows().isWindow(plan.target))
        forceForegroundWindow(plan.target);
    platform.input().setCursorPos(plan.drop);
    clock.sleepMs(20);
    p::WindowId hit = 0;
    if (userMovedAway) {
        qWarning().noquote() << "[FeigeSend] 拖放途中用户已离开飞鸽，取消拖放，不再激活飞鸽";
        job->control.cancelRequested = true;
        clock.sleepMs(50);
    } else if (hitsTree(plan.drop, plan.root, &hit) && !FeigeSender::isDesktopShellWindow(hit)) {
        job->control.dropRequested = true;
    } else {
        qWarning().noquote() << "[FeigeSend] 落点在桌面/非飞鸽，取消拖放";
        job->control.cancelRequested = true;
        // The drag sees the cancel before the button comes up, so the release
        // cannot drop the file there.
        clock.sleepMs(50);
    }
    injectMouse(w32::MOUSEEVENTF_LEFTUP);
    job->buttonReleased = true;
}

QString rectText(const p::WinRect &r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

} // namespace

FeigeSender::FeigeSender(ClipboardManager *clipboard, WindowManager *windows, QObject *parent)
    : ActivatingChatSender("FeigeSender",
                           [] {
                               Values v;
                               v.startDelayMs = 100;
                               v.segmentGapMs = 300;
                               v.emptySegmentGapMs = 100;
                               v.textForm = TextForm::PlainText;
                               v.imageForm = ImageForm::FileList;
                               v.attachmentForm = AttachmentForm::None;  // dragged in by this class
                               const int delays[4][4] = {{80, 80, 80, 80}, {80, 100, 250, 100}, {80, 80, 400, 80},
                                                         {80, 100, 300, 100}};
                               setDelays(v, delays);
                               return v;
                           }(),
                           clipboard, windows, parent)
{
    // However a send ends (an activation refused after the user moved away
    // included), no attachment step of it is left marked as dragging.
    connect(this, &ChatSenderFrame::sendCompleted, this, [this] {
        if (!m_runningDrag)
            m_attachmentDragActive = false;
    });
}

FeigeSender::~FeigeSender()
{
    // Only a drag of this sender that still holds the button gets a release.
    if (m_runningDrag) {
        m_runningDrag->dragFinished = true;
        m_runningDrag->control.cancelRequested = true;
        if (m_runningDrag->buttonDown && !m_runningDrag->buttonReleased.exchange(true))
            injectMouse(w32::MOUSEEVENTF_LEFTUP);
    }
    m_attachmentDragActive = false;
}

// ---------------------------------------------------------------- helpers --

QStringList FeigeSender::localImagePaths(const Script &script)
{
    QStringList names;
    for (const QString &name : script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (ImageFileManager::instance()->imageExists(name))
            names << name;
    }
    return names;
}

int FeigeSender::feigeMargin(int height, int dpi)
{
    int m = std::max(8, p::helpers::mulDiv(72, dpi, 96));
    if (m >= height / 2)
        m = height < 72 ? 8 : height / 8;
    return m;
}

int FeigeSender::inputMargin(int height, int dpi) const
{
    return feigeMargin(height, dpi);
}

QList<QPoint> FeigeSender::dragPath(QPoint start, QPoint drop)
{
    QList<QPoint> path;
    for (int k = 0; k <= 3; ++k) {
        const double x = start.x() + (drop.x() - start.x()) * double(k) / 3.0;
        const double y = start.y() + (drop.y() - start.y()) * double(k) / 3.0;
        path << QPoint(int(std::trunc(x)), int(std::trunc(y)));
    }
    return path;
}

bool FeigeSender::isDesktopShellWindow(WindowId window)
{
    if (!window)
        return false;
    const QString cls = p::current().windows().className(window, 127);
    return cls == QLatin1String("Progman") || cls == QLatin1String("WorkerW")
        || cls == QLatin1String("SHELLDLL_DefView") || cls == QLatin1String("SysListView32");
}

bool FeigeSender::dropDelivered(quint32 effect, bool dropRequested)
{
    return dropRequested && (effect & (w32::DROPEFFECT_COPY | w32::DROPEFFECT_MOVE | w32::DROPEFFECT_LINK)) != 0;
}

QString FeigeSender::stepLabel(int type) const
{
    return QStringLiteral("发送失败，项目类型: %1").arg(type);
}

// ------------------------------------------------------------------ entry --

bool FeigeSender::sendScript(const Script &script, quintptr target)
{
    // A step of an earlier send that was replaced left no drag running.
    if (!m_runningDrag)
        m_attachmentDragActive = false;
    ++m_sendSerial;
    QList<Script> parts;
    if (target && clipboard() && windows()) {
        if (!script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts).isEmpty()
            && localImagePaths(script).isEmpty())
            qWarning().noquote()
                << "[FeigeSend] 话术元数据含图片(imageFiles 非空)，但 ImageFileManager 在本地未找到任一附件文件；"
                   "飞鸽将只粘贴文字、不会带图，也不会走「带图双回车」。请检查缓存目录、同步或重新保存话术图片。";
        // With auto-send, text and pictures go as two messages.
        auto split = [this](const Script &piece) -> QList<Script> {
            const QStringList local = localImagePaths(piece);
            if (!shouldAutoSend() || local.isEmpty() || piece.plainContent.isEmpty())
                return {piece};
            QList<Script> two = ScriptSegmentUtils::segmentScript(piece, local);
            if (two.size() != 2)
                return {piece};
            if (!resolveAttachment(piece.attachmentFile).isEmpty())
                two[1].attachmentFile = piece.attachmentFile;
            return two;
        };
        if (ScriptSegmentUtils::containsSeparator(script)) {
            for (const Script &segment : ScriptSegmentUtils::splitScript(script))
                parts += split(segment);
        } else {
            parts = split(script);
            if (parts.size() != 2)
                parts.clear();
        }
    }
    usePartsForNextSend(parts);
    return ChatSenderFrame::sendScript(script, target);
}

QList<ChatSendItem> FeigeSender::createSendQueue(const Script &script) const
{
    QList<ChatSendItem> queue;
    const QStringList images = localImagePaths(script);
    QString text = script.plainContent;
    if (!text.isEmpty()) {
        if (!images.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        ChatSendItem item = makeItem(SendItemText, 0);
        item.text = text;
        queue << item;
    }
    if (!images.isEmpty()) {
        ChatSendItem item = makeItem(SendItemImage, 1);
        item.imagePaths = images;
        if (images.size() == 1)
            item.imagePath = images.first();
        queue << item;
    }
    const QString attachment = queueAttachment(script);
    if (!attachment.isEmpty()) {
        ChatSendItem item = makeItem(SendItemAttachment, int(queue.size()));
        item.attachmentPath = attachment;
        queue << item;
    }
    if (shouldAutoSend() && !queue.isEmpty() && queue.last().type != SendItemEnterKey) {
        for (int n = enterCount(script); n > 0; --n)
            queue << makeItem(SendItemEnterKey, int(queue.size()));
    }
    return queue;
}

bool FeigeSender::isImageOnlyInnerSegment(const Script &script) const
{
    return sendingParts() && partCount() > 1 && partIndex() < partCount() - 1
        && script.plainContent.trimmed().isEmpty() && !localImagePaths(script).isEmpty();
}

// One Enter without pictures; a picture message ends with two, unless it is
// a pictures-only segment inside a segmented send.
int FeigeSender::enterCount(const Script &script) const
{
    if (localImagePaths(script).isEmpty())
        return 1;
    return isImageOnlyInnerSegment(script) ? 1 : 2;
}

void FeigeSender::appendPartEnter(QList<ChatSendItem> &queue, bool last) const
{
    if ((last && !shouldAutoSend()) || queue.isEmpty())
        return;
    for (const ChatSendItem &item : std::as_const(queue)) {
        if (item.type == SendItemEnterKey)
            return;
    }
    for (int n = enterCount(parts().at(partIndex())); n > 0; --n)
        queue << makeItem(SendItemEnterKey, int(queue.size()));
}

// The pause after a part grows with its pictures: the client uploads them.
int FeigeSender::partPauseMs(const QList<ChatSendItem> &finished) const
{
    int pictures = 0;
    for (const ChatSendItem &item : finished) {
        if (item.type != SendItemImage)
            continue;
        pictures += !item.imagePaths.isEmpty() ? int(item.imagePaths.size()) : (item.imagePath.isEmpty() ? 0 : 1);
    }
    if (pictures == 0)
        return 300;
    return std::min((pictures - 1) * 200 + 800, 2400) + 300;
}

// ------------------------------------------------------------------ steps --

bool FeigeSender::runText(const QString &text)
{
    if (text.isEmpty()) {
        stepDone();
        return true;
    }
    if (!targetAlive()) {
        warn("sendTextItem", QStringLiteral("目标窗口已失效"));
        return false;
    }
    if (!writeText(text)) {
        warn("sendTextItem", QStringLiteral("设置剪贴板失败"));
        return false;
    }
    const bool activating = activateForPaste("activateFeigeForPaste", [this] {
        if (!pasteIntoTarget("sendTextItem")) {
            fail("sendTextItem", QStringLiteral("粘贴失败"));
            return;
        }
        later(100, [this] { stepDone(); });
    });
    if (!activating) {
        warn("sendTextItem", QStringLiteral("激活飞鸽输入区失败，已取消粘贴以免贴到本程序"));
        return false;
    }
    return true;
}

bool FeigeSender::runEnter()
{
    if (!targetAlive()) {
        warn("sendEnterKey", QStringLiteral("目标窗口已失效"));
        return false;
    }
    later(0, [this] {
        if (!targetAlive()) {
            fail("sendEnterKey", QStringLiteral("目标窗口已失效(延时后)"));
            return;
        }
        const bool activating = activateForPaste("activateFeigeForPaste", [this] { whenPasteVerified([this] {
            if (!pressEnterInTarget("sendEnterKey")) {
                finish(false);
                return;
            }
            stepDone();
        }); });
        if (!activating)
            fail("sendEnterKey", QStringLiteral("激活飞鸽输入区失败，已取消模拟回车"));
    });
    return true;
}

void FeigeSender::runImage(const ChatSendItem &item)
{
    QStringList names = item.imagePaths;
    if (names.isEmpty() && !item.imagePath.isEmpty())
        names << item.imagePath;
    sendImageItemWithRetry(names, 0);
}

void FeigeSender::sendImageItemWithRetry(const QStringList &names, int retryCount)
{
    if (names.isEmpty()) {
        stepDone();
        return;
    }
    QStringList paths;
    for (const QString &name : names) {
        // Only stored names resolve, and only inside the images folder.
        const QString path = ImageFileManager::instance()->resolveImagePath(name);
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            warn("sendImageItemWithRetry", QStringLiteral("图片文件不存在: %1").arg(name));
            continue;
        }
        paths << path;
    }
    if (paths.isEmpty()) {
        warn("sendImageItemWithRetry", QStringLiteral("没有有效的图片文件"));
        stepDone();
        return;
    }
    if (!targetAlive()) {
        fail("sendImageItemWithRetry", QStringLiteral("目标窗口已失效"));
        return;
    }
    if (!SendConvention::clipboardAvailable() || !clipboard()->setFiles(paths)) {
        warn("sendImageItemWithRetry", QStringLiteral("设置剪贴板失败，重试次数: %1").arg(retryCount));
        if (retryCount <= 2) {
            later(100, [this, names, retryCount] { sendImageItemWithRetry(names, retryCount + 1); });
            return;
        }
        // Reporting success without the pictures would tell the owner the
        // reply went out whole.
        fail("sendImageItemWithRetry", QStringLiteral("重试次数已达上限，图片未发送"));
        return;
    }
    later(50, [this] {
        if (!targetAlive()) {
            fail("sendImageItemWithRetry", QStringLiteral("目标窗口已失效(延时后)"));
            return;
        }
        const bool activating = activateForPaste("activateFeigeForPaste", [this] {
            if (!pasteIntoTarget("sendImageItemWithRetry")) {
                fail("sendImageItemWithRetry", QStringLiteral("图片粘贴失败"));
                return;
            }
            later(300, [this] { stepDone(); });
        });
        if (!activating)
            fail("sendImageItemWithRetry", QStringLiteral("激活飞鸽输入区失败，已取消图片粘贴"));
    });
}

// ------------------------------------------------------- attachment drag --

void FeigeSender::runAttachment(const QString &path)
{
    sendAttachmentItemWithRetry(path, 0);
}

void FeigeSender::failAttachment(const char *method, const QString &text)
{
    m_attachmentDragActive = false;
    fail(method, text);
}

void FeigeSender::sendAttachmentItemWithRetry(const QString &path, int retryCount)
{
    if (path.isEmpty() || !QFile::exists(path)) {
        failAttachment("sendAttachmentItemWithRetry", QStringLiteral("附件文件不存在: %1").arg(path));
        return;
    }
    if (!targetAlive()) {
        failAttachment("sendAttachmentItemWithRetry", QStringLiteral("目标窗口无效"));
        return;
    }
    if (m_attachmentDragActive && retryCount == 0) {
        // Another drag of this sender still runs: this send fails rather
        // than waiting for a completion that would never come. The running
        // drag keeps its mark.
        fail("sendAttachmentItemWithRetry", QStringLiteral("上一轮拖拽尚未结束"));
        return;
    }
    m_attachmentDragActive = true;
    const bool activating = activateForPaste("activateFeigeForPaste", [this, path, retryCount] {
        if (retryCount > 0)
            clickChatInput();
        later(120, [this, path, retryCount] { startAttachmentDrag(path, retryCount); });
    });
    if (!activating)
        failAttachment("sendAttachmentItemWithRetry", QStringLiteral("无法激活飞鸽窗口"));
}

QPoint FeigeSender::dragStartPoint(QPoint drop) const
{
    auto &platform = p::current();
    auto &w = platform.windows();
    WindowId best = 0;
    qint64 bestArea = 0;
    for (WindowId window : w.topLevelWindows()) {
        if (!w.isWindow(window) || !windows()->isOwnProcessWindow(window) || !w.isVisible(window) || w.isIconic(window))
            continue;
        const QString cls = w.className(window);
        if (!cls.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive)
            || cls.compare(QLatin1String("ConsoleWindowClass"), Qt::CaseInsensitive) == 0)
            continue;
        const std::optional<p::WinRect> rect = w.windowRect(window);
        const qint64 area = rect ? qint64(rect->width()) * rect->height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = window;
        }
    }
    if (best) {
        const std::optional<p::WinRect> client = w.clientRect(best);
        if (client && client->width() >= 4 && client->height() >= 4) {
            const QPoint inside(client->width() > 17 ? client->width() / 2 : 8, std::min(client->height() - 8, 40));
            if (const std::optional<QPoint> start = w.clientToScreen(best, inside))
                return *start;
        }
    }
    const QPoint fallback(drop.x() - 180, drop.y());
    qWarning().noquote() << QStringLiteral("[FeigeSend] Tivra 起点回退为落点左侧: %1,%2").arg(fallback.x()).arg(fallback.y());
    return fallback;
}

void FeigeSender::startAttachmentDrag(const QString &path, int retryCount)
{
    auto &platform = p::current();
    if (!WindowManager::mayRaiseForSend(currentSend())) {
        failAttachment("startAttachmentDrag", QStringLiteral("用户已离开目标窗口，发送中断"));
        return;
    }
    DragPlan plan;
    plan.target = target();
    plan.send = currentSend();
    plan.root = WindowManager::getRootWindow(target());
    if (!plan.root)
        plan.root = target();
    const std::optional<QPoint> drop = plan.root ? chatInputPoint() : std::nullopt;
    if (!drop) {
        failAttachment("startAttachmentDrag", QStringLiteral("无法定位飞鸽聊天输入框落点"));
        return;
    }
    plan.drop = *drop;
    plan.start = dragStartPoint(plan.drop);

    const std::optional<p::WinRect> rootRect = platform.windows().windowRect(plan.root);
    if (!rootRect) {
        failAttachment("startAttachmentDrag", QStringLiteral("无法获取飞鸽窗口位置"));
        return;
    }
    if (rootRect->width() < 200 || rootRect->height() < 200 || rootRect->left < -10000) {
        failAttachment("startAttachmentDrag",
                       QStringLiteral("飞鸽窗口未就绪(最小化/尺寸异常) %1").arg(rectText(*rootRect)));
        return;
    }

    const QString nativePath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    p::FileDrag::DataKind kind = p::FileDrag::DataKind::Failed;
    std::unique_ptr<p::FileDrag::Data> data = platform.drag().createData(nativePath, &kind);
    if (!data || kind == p::FileDrag::DataKind::Failed) {
        failAttachment("startAttachmentDrag", QStringLiteral("无法创建文件拖放数据对象"));
        return;
    }
    if (kind == p::FileDrag::DataKind::Fallback)
        qWarning().noquote() << "[FeigeSend] Shell 数据对象失败，回退增强 CF_HDROP 对象:" << path;

    auto job = std::make_shared<DragJob>();
    const std::optional<QPoint> savedCursor = platform.input().cursorPos();
    bool cursorHidden = false;
    if (savedCursor) {
        cursorHidden = true;
        for (int guard = 0; guard < 16 && platform.input().showCursor(false) >= 0; ++guard) {
        }
    }
    platform.input().setCursorPos(plan.start);

    QPointer<FeigeSender> alive(this);
    const quint64 serial = m_sendSerial;
    quint32 effect = 0;
    {
        // No other sender and no auto-reply turn injects input while the
        // driver holds the button.
        SyntheticInputGate::Hold gate("FeigeSender drag");
        m_runningDrag = job;
        QThread *driver = QThread::create(driveDrag, plan, job);
        driver->setObjectName(QStringLiteral("feige-drag-driver"));
        driver->start();
        effect = platform.drag().doDragDrop(*data, job->control, w32::DROPEFFECT_COPY | w32::DROPEFFECT_LINK);
        job->dragFinished = true;
        driver->wait();
        delete driver;
        if (job->buttonDown && !job->buttonReleased.exchange(true))
            injectMouse(w32::MOUSEEVENTF_LEFTUP);
    }
    data.reset();
    if (cursorHidden) {
        for (int guard = 0; guard < 16 && platform.input().showCursor(true) < 0; ++guard) {
        }
        platform.input().setCursorPos(*savedCursor);
    }
    if (!alive)
        return;
    m_runningDrag.reset();
    dragEnded(serial, path, retryCount, effect, job->control.dropRequested && !job->control.cancelRequested,
              job->underFeige);
}

void FeigeSender::dragEnded(quint64 serial, const QString &path, int retryCount, quint32 effect, bool dropRequested,
                            bool underFeige)
{
    if (serial != m_sendSerial || !isRunning()) {
        // The send this drag belonged to has ended or was replaced meanwhile;
        // no other drag of this sender can have started during this one.
        m_attachmentDragActive = false;
        return;
    }
    completeAttachmentDrag(path, retryCount, effect, dropRequested, underFeige);
}

void FeigeSender::completeAttachmentDrag(const QString &path, int retryCount, quint32 effect, bool dropRequested,
                                         bool underFeige)
{
    if (!dropDelivered(effect, dropRequested)) {
        if (retryCount >= 2) {
            failAttachment("completeAttachmentDrag", QStringLiteral("附件拖入失败，已达最大重试次数"));
            return;
        }
        warn("completeAttachmentDrag", QStringLiteral("附件拖入失败 effect=%1 underFeige=%2，准备重试 %3")
                                           .arg(effect)
                                           .arg(underFeige ? QStringLiteral("true") : QStringLiteral("false"))
                                           .arg(retryCount + 1));
        later(200, [this, path, retryCount] { sendAttachmentItemWithRetry(path, retryCount + 1); });
        return;
    }
    // The file waits in the input for its Enter: a send stopped before that
    // Enter leaves it there, and the next send finds it.
    noteDropped();
    if (!shouldAutoSend()) {
        finishAttachmentStep();
        return;
    }
    later(400, [this] { confirmAttachmentDropWithEnter(); });
}

void FeigeSender::confirmAttachmentDropWithEnter()
{
    if (!shouldAutoSend()) {
        finishAttachmentStep();
        return;
    }
    if (targetAlive()) {
        if (!WindowManager::mayRaiseForSend(currentSend())) {
            qWarning().noquote() << "[FeigeSend] 用户已离开目标窗口，发送中断";
            m_attachmentDragActive = false;
            finish(false);
            return;
        }
        forceForegroundWindow(target());
    }
    later(80, [this] {
        const bool activating = activateForPaste("activateFeigeForPaste", [this] { whenPasteVerified([this] {
            if (!pressEnterInTarget("confirmAttachmentDropWithEnter")) {
                // The file stays in the input, unsent: the send says so.
                m_attachmentDragActive = false;
                finish(false);
                return;
            }
            finishAttachmentStep();
        }); });
        if (!activating) {
            qWarning().noquote() << "[FeigeSend] 附件回车确认前无法激活飞鸽";
            m_attachmentDragActive = false;
            finish(false);
        }
    });
}

void FeigeSender::finishAttachmentStep()
{
    setCurrentIndex(currentIndex() + 1);
    m_attachmentDragActive = false;
    later(400, [this] { scheduleStep(); });
}
