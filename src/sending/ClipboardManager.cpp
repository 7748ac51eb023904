#include "sending/ClipboardManager.h"

#include "sending/SyntheticInputGate.h"
#include "sending/WindowManager.h"

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <algorithm>

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct RecentWrite
{
    QString signature;
    qint64 rememberedAt = 0;
};

// Class-wide state of the own-write marks, guarded by one mutex. None of the
// mark operations holds it across a clipboard call, so a clipboard-change
// handler running inside a write can ask without deadlock.
struct MarkState
{
    QMutex mutex;
    int depth = 0;
    qint64 deadline = 0;
    QList<RecentWrite> recent;  // oldest first
};

MarkState &marks()
{
    static MarkState state;
    return state;
}

// A monotonic clock: a change of the wall clock neither ends a write's span
// early nor stretches it.
qint64 nowMs()
{
    return tivra::platform::current().clock().monotonicMs();
}

// Under the mutex: drops entries older than the window (one exactly as old
// stays), then the oldest beyond the cap.
void purgeLocked(MarkState &state, qint64 now, int windowMs)
{
    for (int i = state.recent.size() - 1; i >= 0; --i) {
        if (now - state.recent.at(i).rememberedAt > windowMs)
            state.recent.removeAt(i);
    }
    while (state.recent.size() > ClipboardManager::kMaxRecentWrites)
        state.recent.removeFirst();
}

// Marks one writer's work as an own write from construction to destruction,
// whichever way the writer leaves.
class InternalWriteScope
{
public:
    InternalWriteScope() { ClipboardManager::beginInternalWrite(); }
    ~InternalWriteScope() { ClipboardManager::endInternalWrite(); }
    InternalWriteScope(const InternalWriteScope &) = delete;
    InternalWriteScope &operator=(const InternalWriteScope &) = delete;
};

} // namespace

ClipboardManager::ClipboardManager(QObject *parent)
    : QObject(parent)
    , m_clipboard(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr)
{
}

ClipboardManager::~ClipboardManager() = default;

// ------------------------------------------------------------------ marks ---

void ClipboardManager::beginInternalWrite()
{
    MarkState &state = marks();
    QMutexLocker lock(&state.mutex);
    ++state.depth;
    state.deadline = nowMs() + kInternalWriteWindowMs;
}

void ClipboardManager::endInternalWrite()
{
    MarkState &state = marks();
    QMutexLocker lock(&state.mutex);
    if (state.depth > 0)
        --state.depth;
    state.deadline = nowMs() + kInternalWriteWindowMs;
}

bool ClipboardManager::isInternalWriteActive()
{
    MarkState &state = marks();
    QMutexLocker lock(&state.mutex);
    return state.depth > 0 || state.deadline > nowMs();
}

void ClipboardManager::rememberInternalWrite(const QString &signature)
{
    MarkState &state = marks();
    QMutexLocker lock(&state.mutex);
    const qint64 now = nowMs();
    state.deadline = now + kInternalWriteWindowMs;
    if (signature.isEmpty())
        return;
    purgeLocked(state, now, kInternalWriteWindowMs);
    state.recent.append({signature, now});
}

bool ClipboardManager::isRecentInternalWrite(const QString &signature, int windowMs)
{
    if (isInternalWriteActive())
        return true;
    if (signature.isEmpty())
        return false;
    MarkState &state = marks();
    QMutexLocker lock(&state.mutex);
    purgeLocked(state, nowMs(), windowMs);
    for (const RecentWrite &write : std::as_const(state.recent)) {
        if (write.signature == signature)
            return true;
    }
    return false;
}

QString ClipboardManager::filesSignature(const QStringList &paths)
{
    return QStringLiteral("files:") + paths.join(QChar(0x1F));
}

QString ClipboardManager::imageSignature(const QImage &image)
{
    if (image.isNull())
        return QString();
    QByteArray png;
    QBuffer buffer(&png);
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")) {
        return QStringLiteral("imgmd5:")
               + QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
    }
    return QStringLiteral("img:%1x%2").arg(image.width()).arg(image.height());
}

// ---------------------------------------------------------------- writers ---

bool ClipboardManager::isLoneLineBreak(const QString &text)
{
    return text == QLatin1String("\n") || text == QLatin1String("\r") || text == QLatin1String("\r\n");
}

bool ClipboardManager::armLoneLineBreak(const QString &text)
{
    if (!isLoneLineBreak(text))
        return false;
    // The next paste becomes Shift+Enter; nothing is written or marked.
    m_pendingShiftEnter = true;
    m_clipboard->clear();
    return true;
}

bool ClipboardManager::ownWrite(const QString &text, bool armsLineBreak, const std::function<bool()> &write)
{
    if (!m_clipboard)
        return false;
    if (armsLineBreak && armLoneLineBreak(text))
        return true;
    InternalWriteScope scope;
    m_pendingShiftEnter = false;
    return write();
}

QMimeData *ClipboardManager::markedData(const QString &text, const QImage &image, const QString &html,
                                        bool alwaysText)
{
    if (!text.isEmpty())
        rememberInternalWrite(text);
    if (!image.isNull())
        rememberInternalWrite(imageSignature(image));
    auto *data = new QMimeData;
    if (!html.isEmpty())
        data->setHtml(html);
    if (alwaysText || !text.isEmpty())
        data->setText(text);
    if (!image.isNull())
        data->setImageData(image);
    return data;
}

bool ClipboardManager::setText(const QString &text)
{
    return ownWrite(text, true, [&] {
        rememberInternalWrite(text);
        m_clipboard->clear();
        auto *data = new QMimeData;
        data->setText(text);
        put(data);
        // A paste must never carry what was there before (or what another
        // program put there right after us): the clipboard has to read back
        // our text.
        if (m_clipboard->text() != text) {
            qWarning().noquote() << "ClipboardManager::setText - clipboard does not hold the text written";
            return false;
        }
        return true;
    });
}

bool ClipboardManager::setImage(const QImage &image)
{
    if (!m_clipboard || image.isNull())
        return false;
    InternalWriteScope scope;
    m_pendingShiftEnter = false;
    rememberInternalWrite(imageSignature(image));
    m_clipboard->clear();
    auto *data = new QMimeData;
    data->setImageData(image);
    put(data);
    const QMimeData *current = m_clipboard->mimeData();
    if (!current || !current->hasImage()) {
        qWarning().noquote() << "ClipboardManager::setImage - clipboard does not hold the image written";
        return false;
    }
    return true;
}

bool ClipboardManager::setFileUrls(const QList<QUrl> &urls, const QString &text)
{
    if (!m_clipboard || urls.isEmpty())
        return false;
    InternalWriteScope scope;
    m_pendingShiftEnter = false;

    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl &url : urls)
        paths << url.toLocalFile();
    rememberInternalWrite(filesSignature(paths));
    if (!text.isEmpty())
        rememberInternalWrite(text);

    m_clipboard->clear();
    auto *data = new QMimeData;
    data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    put(data);

    // Another program may take the clipboard at once: check what it holds.
    const QMimeData *current = m_clipboard->mimeData();
    if (!current || !current->hasUrls() || current->urls().isEmpty()) {
        qWarning().noquote() << "ClipboardManager::setFileUrls - 剪贴板校验失败：无 URL（可能 OpenClipboard 被占用）";
        return false;
    }
    const QString expected = urls.first().toLocalFile();
    const QString actual = current->urls().first().toLocalFile();
    if (actual.isEmpty() || QFileInfo(expected) != QFileInfo(actual)) {
        qWarning().noquote() << "ClipboardManager::setFileUrls - 剪贴板校验失败：期望" << expected << "实际" << actual;
        return false;
    }
    return true;
}

bool ClipboardManager::setFiles(const QStringList &paths, const QString &text)
{
    if (!m_clipboard)
        return false;
    QList<QUrl> urls;
    for (const QString &path : paths) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            urls << QUrl::fromLocalFile(path);
    }
    if (urls.isEmpty())
        return false;
    return setFileUrls(urls, text);
}

bool ClipboardManager::copyTextAndImage(const QString &text, const QImage &image)
{
    return ownWrite(text, image.isNull(), [&] {
        put(markedData(text, image, QString(), true));
        return true;
    });
}

bool ClipboardManager::setTextAndImage(const QString &text, const QImage &image)
{
    if (!m_clipboard)
        return false;
    if (image.isNull() && armLoneLineBreak(text))
        return true;
    return setHtmlTextAndImage(QString(), text, image);
}

void ClipboardManager::markOwnWrite(QMimeData &data)
{
    tivra::platform::current().clipboard().markOwnWrite(data);
}

void ClipboardManager::placeOwn(QMimeData *data)
{
    markOwnWrite(*data);
    tivra::platform::current().clipboard().placeContent(data);
}

void ClipboardManager::put(QMimeData *data)
{
    placeOwn(data);
}

void ClipboardManager::saveUserClipboard(QObject *context, std::function<void(SavedClipboard)> done)
{
    saveUserClipboardAhead(context, [] {}, std::move(done));
}

void ClipboardManager::saveUserClipboardAhead(QObject *context, std::function<void()> asked,
                                              std::function<void(SavedClipboard)> kept,
                                              std::function<void(SavedClipboard)> answered)
{
    using tivra::platform::KeptClipboard;
    auto hand = [kept = std::move(kept)](KeptClipboard content) {
        if (!content.ok())
            qWarning().noquote() << "ClipboardManager::saveUserClipboard - 无法保存剪贴板内容:" << content.error;
        else if (!content.skipped.isEmpty())
            qWarning().noquote() << "ClipboardManager::saveUserClipboard - 剪贴板的部分格式未能取回，其余照常放回:"
                                 << content.skipped.join(QStringLiteral("; "));
        kept(std::make_shared<const KeptClipboard>(std::move(content)));
    };
    if (!m_clipboard) {
        tivra::platform::current().clock().singleShot(0, context, [hand] {
            hand(KeptClipboard::failed(QStringLiteral("no clipboard")));
        });
    } else {
        std::function<void(KeptClipboard)> soFar;
        if (answered) {
            soFar = [answered = std::move(answered)](KeptClipboard content) {
                answered(std::make_shared<const KeptClipboard>(std::move(content)));
            };
        }
        tivra::platform::current().clipboard().keepContentAhead(context, std::move(asked), hand, std::move(soFar));
    }
}

bool ClipboardManager::restoreUserClipboard(const SavedClipboard &saved)
{
    if (!m_clipboard || !saved || !saved->ok())
        return false;
    InternalWriteScope scope;
    m_pendingShiftEnter = false;
    if (QMimeData *data = tivra::platform::mimeDataOf(*saved))
        put(data);
    else
        m_clipboard->clear();
    return true;
}

QMimeData *ClipboardManager::holdUserClipboard(const SavedClipboard &soFar)
{
    if (!m_clipboard)
        return nullptr;
    InternalWriteScope scope;
    QMimeData *data = soFar ? tivra::platform::mimeDataOf(*soFar) : nullptr;
    if (!data)
        data = new QMimeData;
    put(data);
    return data;
}

void ClipboardManager::clear()
{
    m_pendingShiftEnter = false;
    if (m_clipboard)
        m_clipboard->clear();
}

QImage ClipboardManager::clipboardImage() const
{
    return m_clipboard ? m_clipboard->image() : QImage();
}

// -------------------------------------------------------- synthetic keys ---

namespace {

constexpr int kMaxBatchRecords = 24;
constexpr int kMaxHeldReleases = 8;

struct HeldModifier
{
    quint32 vk;
    bool extended;
};

// The keys lifted before each batch, in this order. Ctrl is not among them.
constexpr HeldModifier kHeldModifierTable[] = {
    {tivra::platform::w32::VK_LMENU, false},  {tivra::platform::w32::VK_RMENU, true},
    {tivra::platform::w32::VK_LSHIFT, false}, {tivra::platform::w32::VK_RSHIFT, false},
    {tivra::platform::w32::VK_LWIN, true},    {tivra::platform::w32::VK_RWIN, true},
};

tivra::platform::InputRecord keyRecord(quint32 vk, quint32 flags)
{
    tivra::platform::InputRecord record;
    record.type = tivra::platform::InputRecord::Keyboard;
    record.key.vk = static_cast<quint16>(vk);
    record.key.scan = static_cast<quint16>(
        tivra::platform::current().input().mapVirtualKey(vk, tivra::platform::w32::MAPVK_VK_TO_VSC));
    record.key.flags = flags;
    return record;
}

} // namespace

int ClipboardManager::appendHeldModifierReleases(tivra::platform::InputRecord *batch, int index, int limit)
{
    namespace w32 = tivra::platform::w32;
    if (!batch)
        return index;
    tivra::platform::Input &input = tivra::platform::current().input();
    for (const HeldModifier &key : kHeldModifierTable) {
        if (index >= limit)
            break;
        if (!(static_cast<quint16>(input.asyncKeyState(key.vk)) & 0x8000u))
            continue;
        batch[index++] = keyRecord(key.vk, w32::KEYEVENTF_KEYUP | (key.extended ? w32::KEYEVENTF_EXTENDEDKEY : 0));
    }
    return index;
}

int ClipboardManager::appendModifierRepresses(tivra::platform::InputRecord *batch, int index,
                                              const tivra::platform::InputRecord *releases, int count)
{
    if (!batch || !releases)
        return index;
    for (int i = 0; i < count && index < kMaxBatchRecords; ++i) {
        tivra::platform::InputRecord press = releases[i];
        press.key.flags &= ~tivra::platform::w32::KEYEVENTF_KEYUP;
        batch[index++] = press;
    }
    return index;
}

bool ClipboardManager::sendKeyBatch(const char *operation, const QList<QPair<quint32, bool>> &combination)
{
    // A synthetic drag holds the mouse button: a key now would land in it.
    if (SyntheticInputGate::isBusy()) {
        qWarning().noquote() << "ClipboardManager::sendKeyBatch - 模拟拖放进行中，不发送按键，占用者:"
                             << SyntheticInputGate::holder();
        return false;
    }
    // The foreground check of the caller does not show where keys go: a
    // program holding the keyboard (a screen locker, an open menu) would get
    // the paste and the Enter.
    using Route = tivra::platform::Windows::KeyboardRoute;
    const Route route = tivra::platform::current().windows().keyboardRoute();
    if (route != Route::Reaches) {
        const bool held = route == Route::HeldElsewhere;
        tivra::platform::Windows &windows = tivra::platform::current().windows();
        qWarning().noquote() << "ClipboardManager::sendKeyBatch -"
                             << (held ? "键盘被占用（另一客户端抓取了键盘），不发送按键" : "键盘焦点不在前台窗口，不发送按键")
                             << "focus=" + QString::number(windows.focusWindow(), 16)
                                    + " foreground=" + QString::number(windows.foregroundWindow(), 16);
        emit keysWithheld(held ? tr("键盘正被占用（如锁屏或打开的菜单），未发送")
                               : tr("键盘焦点不在聊天窗口，未发送"));
        return false;
    }
    namespace w32 = tivra::platform::w32;
    // A long combination (the caret moved back in one go) goes whole, in one
    // batch of its own size.
    const int limit = std::max(kMaxBatchRecords, int(combination.size()) + 2 * kMaxHeldReleases);
    QVector<tivra::platform::InputRecord> batch(limit);
    const int releases = appendHeldModifierReleases(batch.data(), 0, kMaxHeldReleases);
    int count = releases;
    for (const QPair<quint32, bool> &key : combination) {
        if (count >= limit)
            break;
        batch[count++] = keyRecord(key.first, key.second ? 0 : w32::KEYEVENTF_KEYUP);
    }
    // A modifier the combination releases before it presses it (one a batch
    // cut short left down) is not pressed again after it.
    QVector<tivra::platform::InputRecord> lifted;
    for (int i = 0; i < releases; ++i) {
        const quint32 vk = batch[i].key.vk;
        const bool shift = vk == w32::VK_LSHIFT || vk == w32::VK_RSHIFT;
        const bool alt = vk == w32::VK_LMENU || vk == w32::VK_RMENU;
        bool releasedFirst = false;
        for (const QPair<quint32, bool> &key : combination) {
            const bool same = key.first == vk || (shift && key.first == w32::VK_SHIFT)
                || (alt && key.first == w32::VK_MENU);
            if (same) {
                releasedFirst = !key.second;
                break;
            }
        }
        if (!releasedFirst)
            lifted << batch[i];
    }
    for (int i = 0; i < int(lifted.size()) && count < limit; ++i) {
        tivra::platform::InputRecord press = lifted.at(i);
        press.key.flags &= ~w32::KEYEVENTF_KEYUP;
        batch[count++] = press;
    }
    batch.resize(count);
    // The keys of a send go only where it types: the window that receives
    // them is looked at as they are delivered, so that a click of the user's
    // that the window manager carries out right after the send's look never
    // gets the send's paste or Enter.
    const QVector<tivra::platform::WindowId> receivers = WindowManager::keyReceivers();
    tivra::platform::Input &input = tivra::platform::current().input();
    const tivra::platform::Input::SendResult result
        = receivers.isEmpty() ? input.sendInput(batch) : input.sendInputInto(receivers, batch);
    if (result.inserted == static_cast<quint32>(count))
        return true;
    if (!receivers.isEmpty() && result.inserted == 0 && result.error == tivra::platform::err::InvalidWindowHandle) {
        qWarning().noquote() << "ClipboardManager::sendKeyBatch - 按键送达时键盘焦点已不在目标窗口，未发送";
        WindowManager::keysMissedReceivers();
        return false;
    }
    qWarning().noquote() << QString::fromUtf8(operation) << result.inserted << "/" << count << "，错误码:"
                         << result.error;
    return false;
}

bool ClipboardManager::simulateEnter()
{
    const quint32 enter = tivra::platform::w32::VK_RETURN;
    return sendKeyBatch("ClipboardManager::simulateEnter - SendInput失败，已发送", {{enter, true}, {enter, false}});
}

bool ClipboardManager::simulateShiftEnter()
{
    const quint32 shift = tivra::platform::w32::VK_SHIFT;
    const quint32 enter = tivra::platform::w32::VK_RETURN;
    return sendKeyBatch("ClipboardManager::simulateShiftEnter - SendInput失败，已发送",
                        {{shift, true}, {enter, true}, {enter, false}, {shift, false}});
}

bool ClipboardManager::simulateBackspaces(int count)
{
    namespace w32 = tivra::platform::w32;
    constexpr int kPerBatch = 4;  // with the held modifiers lifted and pressed again, within one batch
    while (count > 0) {
        if (static_cast<quint16>(tivra::platform::current().input().asyncKeyState(w32::VK_CONTROL)) & 0x8000u) {
            qWarning().noquote() << "ClipboardManager::simulateBackspaces - Ctrl 被按住，不发送退格";
            return false;
        }
        QList<QPair<quint32, bool>> keys;
        for (int i = 0; i < std::min(count, kPerBatch); ++i)
            keys << QPair<quint32, bool>(w32::VK_BACK, true) << QPair<quint32, bool>(w32::VK_BACK, false);
        if (!sendKeyBatch("ClipboardManager::simulateBackspaces - SendInput失败，已发送", keys))
            return false;
        count -= kPerBatch;
    }
    return true;
}

bool ClipboardManager::simulatePaste()
{
    // A lone line break was handed to a writer: it becomes Shift+Enter. The
    // flag is cleared first, so it stays cleared when that batch fails.
    if (m_pendingShiftEnter) {
        m_pendingShiftEnter = false;
        return simulateShiftEnter();
    }
    const quint32 ctrl = tivra::platform::w32::VK_CONTROL;
    return sendKeyBatch("ClipboardManager::simulatePaste - SendInput失败，已发送",
                        {{ctrl, true}, {'V', true}, {'V', false}, {ctrl, false}});
}

// ------------------------------------------------- further content writers ---

bool ClipboardManager::readBackHasTextOrImage() const
{
    const QMimeData *current = m_clipboard ? m_clipboard->mimeData() : nullptr;
    return current && (current->hasText() || current->hasImage());
}

bool ClipboardManager::setTextAndImageVerified(const QString &text, const QImage &image)
{
    return ownWrite(text, image.isNull(), [&] {
        try {
            put(markedData(text, image));
            return readBackHasTextOrImage();
        } catch (...) {
            return false;
        }
    });
}

QString ClipboardManager::imageMimeTypeForPath(const QString &path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".gif")))
        return QStringLiteral("image/gif");
    if (lower.endsWith(QLatin1String(".bmp")))
        return QStringLiteral("image/bmp");
    return QStringLiteral("image/jpeg");
}

bool ClipboardManager::writeTextAndImageFile(const QString &text, const QString &imagePath, const char *operation)
{
    return ownWrite(text, imagePath.isEmpty(), [&] {
        QMimeData *data = nullptr;
        try {
            if (!text.isEmpty())
                rememberInternalWrite(text);
            if (!imagePath.isEmpty())
                rememberInternalWrite(filesSignature({imagePath}));
            data = new QMimeData;
            if (!text.isEmpty())
                data->setText(text);
            QFile file(imagePath);
            if (!imagePath.isEmpty() && file.exists() && file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                data->setData(imageMimeTypeForPath(imagePath), bytes);
                const QImage decoded = QImage::fromData(bytes);
                if (!decoded.isNull())
                    data->setImageData(decoded);
            }
            QMimeData *handed = data;
            data = nullptr;  // the clipboard owns it from here
            put(handed);
            return readBackHasTextOrImage();
        } catch (...) {
            if (operation)
                qWarning().noquote() << operation;
            delete data;
            return false;
        }
    });
}

bool ClipboardManager::setTextAndImageFile(const QString &text, const QString &imagePath)
{
    return writeTextAndImageFile(text, imagePath, nullptr);
}

bool ClipboardManager::setContentForQQDesktop(const QString &text, const QString &imagePath)
{
    return writeTextAndImageFile(text, imagePath,
                                 "ClipboardManager::setContentForQQDesktop - 设置剪贴板时发生异常");
}

bool ClipboardManager::setHtml(const QString &html)
{
    if (!m_clipboard)
        return false;
    InternalWriteScope scope;
    m_pendingShiftEnter = false;
    if (!html.isEmpty())
        rememberInternalWrite(html);
    auto *data = new QMimeData;
    data->setHtml(html);
    put(data);
    return true;
}

bool ClipboardManager::setTextAndImages(const QString &text, const QList<QImage> &images)
{
    return ownWrite(text, images.isEmpty(), [&] {
        put(markedData(text, images.isEmpty() ? QImage() : images.first()));
        return true;
    });
}

bool ClipboardManager::setHtmlTextAndImage(const QString &html, const QString &text, const QImage &image)
{
    return ownWrite(text, false, [&] {
        put(markedData(text, image, html));
        return true;
    });
}

QByteArray ClipboardManager::rtfBody(const QString &text)
{
    QByteArray body("{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052\\plain ");
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('{') || ch == QLatin1Char('}')) {
            body += '\\';
            body += char(u);
        } else if (ch == QLatin1Char('\n')) {
            body += "\\par ";
        } else if (ch == QLatin1Char('\r')) {
            continue;
        } else if (u < 0x80) {
            body += char(u);
        } else {
            // \uN takes a signed 16-bit value; "?" is the fallback reader's character.
            body += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    body += '}';
    return body;
}

bool ClipboardManager::writeTextImageAnd(const QString &html, const QString &text, const QImage &image,
                                         const QString &format, const QByteArray &extra)
{
    return ownWrite(text, image.isNull() && html.isEmpty(), [&] {
        QMimeData *data = markedData(text, image);
        if (!image.isNull() && !extra.isEmpty())
            data->setData(format, extra);
        put(data);
        return true;
    });
}

bool ClipboardManager::setTextImageAndRtf(const QString &html, const QString &text, const QImage &image)
{
    return writeTextImageAnd(html, text, image, QStringLiteral("application/rtf"),
                             image.isNull() ? QByteArray() : rtfBody(text));
}

QString ClipboardManager::cfHtmlEnvelope(const QString &html)
{
    const QByteArray fragment = html.toUtf8();
    const QByteArray prefix("<!DOCTYPE html><html><body><!--StartFragment-->");
    const QByteArray suffix("<!--EndFragment--></body></html>");
    constexpr int headerBytes = 105;
    const qint64 bodyBytes = prefix.size() + fragment.size() + suffix.size();
    const qint64 startFragment = headerBytes + prefix.size();
    auto digits = [](qint64 v) { return QStringLiteral("%1").arg(v, 10, 10, QLatin1Char('0')); };
    return QStringLiteral("Version:1.0\r\nStartHTML:") + digits(headerBytes)
        + QStringLiteral("\r\nEndHTML:") + digits(headerBytes + bodyBytes)
        + QStringLiteral("\r\nStartFragment:") + digits(startFragment)
        + QStringLiteral("\r\nEndFragment:") + digits(startFragment + fragment.size()) + QStringLiteral("\r\n")
        + QString::fromUtf8(prefix) + html + QString::fromUtf8(suffix);
}

bool ClipboardManager::setTextImageAndHtml(const QString &html, const QString &text, const QImage &image)
{
    return writeTextImageAnd(html, text, image, QStringLiteral("text/html"),
                             image.isNull() || html.isEmpty() ? QByteArray() : cfHtmlEnvelope(html).toUtf8());
}
