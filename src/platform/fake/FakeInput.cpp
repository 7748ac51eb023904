// Synthetic input, key state, hotkeys, the hook loop and the chat inputs of
// the fake desktop.

#include "platform/fake/FakePlatform.h"

#include "platform/Errors.h"
#include "platform/fake/FakeInternal.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tivra::platform::testing {

using detail::hex;
using detail::keyName;
using detail::sided;

namespace {

constexpr quint32 LLKHF_EXTENDED = 0x01, LLKHF_INJECTED = 0x10, LLKHF_UP = 0x80;

bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Set-1 scan codes of the keys the program sends or watches.
quint32 scanCode(quint32 vk)
{
    switch (vk) {
    case w32::VK_RETURN: return 0x1C;
    case w32::VK_CONTROL: case w32::VK_LCONTROL: case w32::VK_RCONTROL: return 0x1D;
    case w32::VK_SHIFT: case w32::VK_LSHIFT: return 0x2A;
    case w32::VK_RSHIFT: return 0x36;
    case w32::VK_MENU: case w32::VK_LMENU: case w32::VK_RMENU: return 0x38;
    case w32::VK_LWIN: return 0x5B;
    case w32::VK_RWIN: return 0x5C;
    case w32::VK_ESCAPE: return 0x01;
    case w32::VK_BACK: return 0x0E;
    case w32::VK_TAB: return 0x0F;
    case w32::VK_SPACE: return 0x39;
    default: break;
    }
    static const char *rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const quint32 starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (static_cast<quint32>(rows[r][i]) == vk)
                return starts[r] + static_cast<quint32>(i);
    if (vk >= '1' && vk <= '9')
        return 0x02 + (vk - '1');
    if (vk == '0')
        return 0x0B;
    if (vk >= w32::VK_F1 && vk <= w32::VK_F1 + 9)
        return 0x3B + (vk - w32::VK_F1);
    return 0;
}

quint32 vkForQtKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<quint32>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return w32::VK_F1 + static_cast<quint32>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return w32::VK_RETURN;
    case Qt::Key_Escape: return w32::VK_ESCAPE;
    case Qt::Key_Tab: return w32::VK_TAB;
    case Qt::Key_Backspace: return w32::VK_BACK;
    case Qt::Key_Space: return w32::VK_SPACE;
    case Qt::Key_Shift: return w32::VK_SHIFT;
    case Qt::Key_Control: return w32::VK_CONTROL;
    case Qt::Key_Alt: return w32::VK_MENU;
    case Qt::Key_Meta: return w32::VK_LWIN;
    case Qt::Key_Left: return w32::VK_LEFT;
    case Qt::Key_Right: return w32::VK_RIGHT;
    case Qt::Key_Up: return w32::VK_UP;
    case Qt::Key_Down: return w32::VK_DOWN;
    case Qt::Key_Insert: return w32::VK_INSERT;
    case Qt::Key_Delete: return w32::VK_DELETE;
    case Qt::Key_Home: return w32::VK_HOME;
    case Qt::Key_End: return w32::VK_END;
    case Qt::Key_PageUp: return w32::VK_PRIOR;
    case Qt::Key_PageDown: return w32::VK_NEXT;
    default: return 0;
    }
}

// Where an absolute coordinate (0..65535) lands: the inverse of the mapping
// the senders compute, so the pixel they meant comes back.
int pixelFromAbsolute(int absolute, int origin, int extent)
{
    if (extent < 1)
        return origin;
    const qint64 a = std::clamp(absolute, 0, 65535);
    return origin + static_cast<int>((a * extent + 65534) / 65535);
}

QString describeRecord(const InputRecord &r)
{
    if (r.type == InputRecord::Keyboard) {
        QString s = ((r.key.flags & w32::KEYEVENTF_KEYUP) ? QStringLiteral("-") : QStringLiteral("+")) + keyName(r.key.vk);
        if (r.key.extraInfo)
            s += QStringLiteral("[tag %1]").arg(hex(r.key.extraInfo));
        return s;
    }
    QStringList parts;
    const quint32 f = r.mouse.flags;
    if (f & w32::MOUSEEVENTF_MOVE) {
        QString m = QStringLiteral("move");
        if (f & w32::MOUSEEVENTF_ABSOLUTE)
            m += (f & w32::MOUSEEVENTF_VIRTUALDESK) ? QStringLiteral(" abs-virtual") : QStringLiteral(" abs");
        parts << QStringLiteral("%1 %2,%3").arg(m).arg(r.mouse.dx).arg(r.mouse.dy);
    }
    if (f & w32::MOUSEEVENTF_LEFTDOWN) parts << QStringLiteral("ldown");
    if (f & w32::MOUSEEVENTF_LEFTUP) parts << QStringLiteral("lup");
    if (f & w32::MOUSEEVENTF_RIGHTDOWN) parts << QStringLiteral("rdown");
    if (f & w32::MOUSEEVENTF_RIGHTUP) parts << QStringLiteral("rup");
    if (f & w32::MOUSEEVENTF_MIDDLEDOWN) parts << QStringLiteral("mdown");
    if (f & w32::MOUSEEVENTF_MIDDLEUP) parts << QStringLiteral("mup");
    if (f & w32::MOUSEEVENTF_WHEEL) parts << QStringLiteral("wheel %1").arg(static_cast<qint32>(r.mouse.mouseData));
    if (parts.isEmpty())
        parts << QStringLiteral("mouse");
    return QStringLiteral("mouse(%1)").arg(parts.join(QLatin1Char(' ')));
}

bool imageFile(const QString &path)
{
    static const QStringList suffixes{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

ChatPart filePart(const QString &path)
{
    ChatPart part;
    part.file = path;
    if (imageFile(path)) {
        part.type = QStringLiteral("image");
        part.imageSize = QImageReader(path).size();
        if (!part.imageSize.isValid())
            part.imageSize = QSize();
    } else {
        part.type = QStringLiteral("file");
    }
    return part;
}

} // namespace

// -------------------------------------------------------------- chat input

QString ChatPart::describe() const
{
    if (type == QLatin1String("text")) {
        QString t = text;
        t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return QStringLiteral("text:") + t;
    }
    if (type == QLatin1String("image")) {
        if (imageSize.isValid())
            return QStringLiteral("image:%1x%2").arg(imageSize.width()).arg(imageSize.height());
        return QStringLiteral("image:") + QFileInfo(file).fileName();
    }
    return type + QLatin1Char(':') + QFileInfo(file).fileName();
}

QString ChatMessage::describe() const
{
    QStringList out;
    for (const ChatPart &p : parts)
        out << p.describe();
    return out.join(QStringLiteral(" + "));
}

QString ChatEvent::line() const
{
    return QStringLiteral("t=%1 %2 %3").arg(ms).arg(event, detail);
}

QList<ChatMessage> FakeChatInput::messages() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_messages;
}

QStringList FakeChatInput::messageTexts() const
{
    QMutexLocker lock(&m_owner.m_lock);
    QStringList out;
    for (const ChatMessage &m : m_messages)
        out << m.describe();
    return out;
}

QList<ChatEvent> FakeChatInput::events() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_events;
}

QStringList FakeChatInput::eventLines() const
{
    QMutexLocker lock(&m_owner.m_lock);
    QStringList out;
    for (const ChatEvent &e : m_events)
        out << e.line();
    return out;
}

QList<ChatPart> FakeChatInput::draft() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_draft;
}

QList<QPoint> FakeChatInput::clicks() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_clicks;
}

void FakeChatInput::setAcceptsDrops(bool accepts)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_acceptsDrops = accepts;
}

void FakeChatInput::setAcceptsPostedClicks(bool accepts)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_acceptsPostedClicks = accepts;
}

void FakeChatInput::setCopiesOwnForm(bool own)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_copiesOwnForm = own;
}

void FakeChatInput::setPasteReadDelay(int ms)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_pasteReadDelayMs = qMax(0, ms);
}

void FakeChatInput::setReadStall(int ms)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_readStallMs = qMax(0, ms);
}

void FakeChatInput::setTakesOnlyText(bool only)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_takesOnlyText = only;
}

void FakeChatInput::setCopyDelay(int ms)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_copyDelayMs = ms;
}

void FakeChatInput::setCopiesNothing(bool nothing)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_copiesNothing = nothing;
}

void FakeChatInput::setCopiesObjectMarks(bool marks)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_copiesObjectMarks = marks;
}

void FakeChatInput::setKeepsSelectToStart(bool keeps)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_keepsSelectToStart = keeps;
}

bool FakeChatInput::acceptsDrops() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_acceptsDrops;
}

bool FakeChatInput::acceptsPostedClicks() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_acceptsPostedClicks;
}

void FakeChatInput::clear()
{
    QMutexLocker lock(&m_owner.m_lock);
    m_messages.clear();
    m_events.clear();
    m_draft.clear();
    m_caret = 0;
    m_selectedAll = false;
    m_anchor = -1;
    m_others.clear();
    m_clicks.clear();
}

void FakeChatInput::addEvent(qint64 ms, const QString &event, const QString &detail)
{
    m_events.append({ms, event, detail});
}

namespace {

// A draft as units: one part per character (grapheme), picture or file.
QList<ChatPart> toUnits(const QList<ChatPart> &parts)
{
    QList<ChatPart> units;
    for (const ChatPart &part : parts) {
        if (part.type != QLatin1String("text")) {
            units << part;
            continue;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.text);
        qsizetype from = 0;
        for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
            ChatPart one;
            one.type = part.type;
            one.text = part.text.mid(from, to - from);
            units << one;
            from = to;
        }
    }
    return units;
}

// Units back into parts: neighbouring text joined.
QList<ChatPart> fromUnits(const QList<ChatPart> &units)
{
    QList<ChatPart> parts;
    for (const ChatPart &unit : units) {
        if (unit.type == QLatin1String("text") && !parts.isEmpty() && parts.last().type == QLatin1String("text"))
            parts.last().text += unit.text;
        else
            parts << unit;
    }
    return parts;
}

} // namespace

int FakeChatInput::draftUnits() const
{
    return int(toUnits(m_draft).size());
}

void FakeChatInput::insertParts(const QList<ChatPart> &parts)
{
    if (m_selectedAll || m_anchor >= 0)
        removeSelection();
    QList<ChatPart> units = toUnits(m_draft);
    const QList<ChatPart> added = toUnits(parts);
    const int at = std::clamp(m_caret, 0, int(units.size()));
    for (int i = 0; i < added.size(); ++i)
        units.insert(at + i, added.at(i));
    m_draft = fromUnits(units);
    m_caret = at + int(added.size());
}

void FakeChatInput::removeSelection()
{
    if (m_anchor >= 0 && !m_selectedAll) {
        QList<ChatPart> units = toUnits(m_draft);
        const int from = std::clamp(std::min(m_anchor, m_caret), 0, int(units.size()));
        const int to = std::clamp(std::max(m_anchor, m_caret), 0, int(units.size()));
        units.remove(from, to - from);
        m_draft = fromUnits(units);
        m_anchor = -1;
        m_caret = from;
        return;
    }
    if (m_selectedAll)
        m_draft.clear();
    m_selectedAll = false;
    m_anchor = -1;
    m_caret = 0;
}

void FakeChatInput::addText(const QString &text)
{
    if (text.isEmpty())
        return;
    ChatPart part;
    part.type = QStringLiteral("text");
    part.text = text;
    insertParts({part});
}

void FakeChatInput::backspace()
{
    if (m_selectedAll || m_anchor >= 0) {
        removeSelection();
        return;
    }
    QList<ChatPart> units = toUnits(m_draft);
    const int at = std::clamp(m_caret, 0, int(units.size()));
    if (at == 0)
        return;
    units.removeAt(at - 1);
    m_draft = fromUnits(units);
    m_caret = at - 1;
}

void FakeChatInput::caretHome(bool select)
{
    // Shift+Home over the whole draft selected leaves nothing selected, as
    // the moving end goes back to where the select-all began.
    if (select && !m_selectedAll && m_anchor < 0)
        m_anchor = m_caret;
    m_selectedAll = false;
    m_caret = 0;
    if (!select || m_anchor == m_caret)
        m_anchor = -1;
}

void FakeChatInput::caretEnd(bool select)
{
    if (select && !m_selectedAll && m_anchor < 0)
        m_anchor = m_caret;
    m_selectedAll = false;
    m_caret = draftUnits();
    if (!select || m_anchor == m_caret)
        m_anchor = -1;
}

void FakeChatInput::caretStep(int step)
{
    if (m_anchor >= 0) {
        m_caret = step < 0 ? std::min(m_anchor, m_caret) : std::max(m_anchor, m_caret);
    } else if (m_selectedAll) {
        m_caret = step < 0 ? 0 : draftUnits();
    } else {
        m_caret = std::clamp(m_caret + step, 0, draftUnits());
    }
    m_anchor = -1;
    m_selectedAll = false;
}

QList<ChatPart> FakeChatInput::copySelection() const
{
    if (m_selectedAll)
        return m_draft;
    if (m_anchor < 0)
        return {};
    const QList<ChatPart> units = toUnits(m_draft);
    const int from = std::clamp(std::min(m_anchor, m_caret), 0, int(units.size()));
    const int to = std::clamp(std::max(m_anchor, m_caret), 0, int(units.size()));
    return fromUnits(units.mid(from, to - from));
}

void FakeChatInput::addParts(const QList<ChatPart> &parts)
{
    insertParts(parts);
}

void FakeChatInput::submit(qint64 ms)
{
    if (m_draft.isEmpty())
        return;
    ChatMessage message;
    message.ms = ms;
    message.conversation = m_conversation;
    message.parts = m_draft;
    m_draft.clear();
    m_caret = 0;
    m_selectedAll = false;
    m_anchor = -1;
    m_messages.append(message);
    addEvent(ms, QStringLiteral("message"), message.describe());
}

QList<ChatPart> FakeChatInput::draft(const QString &conversation) const
{
    QMutexLocker lock(&m_owner.m_lock);
    return conversation == m_conversation ? m_draft : m_others.value(conversation).draft;
}

QString FakeChatInput::draftText() const
{
    QMutexLocker lock(&m_owner.m_lock);
    QString text;
    for (const ChatPart &part : m_draft) {
        if (part.type == QLatin1String("text"))
            text += part.text;
    }
    return text;
}

QString FakeChatInput::conversation() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_conversation;
}

void FakeChatInput::setConversation(const QString &conversation)
{
    QMutexLocker lock(&m_owner.m_lock);
    if (conversation == m_conversation)
        return;
    m_others.insert(m_conversation, {m_draft, m_caret});
    const Stored shown = m_others.take(conversation);
    m_draft = shown.draft;
    m_caret = shown.caret;
    m_selectedAll = false;
    m_anchor = -1;
    m_conversation = conversation;
    addEvent(m_owner.m_clock.now(), QStringLiteral("conversation"), conversation);
}

int FakeChatInput::caret() const
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_caret;
}

void FakeChatInput::setCaret(int units)
{
    QMutexLocker lock(&m_owner.m_lock);
    m_selectedAll = false;
    m_anchor = -1;
    m_caret = std::clamp(units, 0, draftUnits());
}

FakeChatInput &FakePlatform::chatInput(WindowId window)
{
    QMutexLocker lock(&m_lock);
    const WindowId root = rootOf(window) ? rootOf(window) : window;
    auto it = m_chats.find(root);
    if (it == m_chats.end())
        it = m_chats.emplace(root, std::unique_ptr<FakeChatInput>(new FakeChatInput(*this, root))).first;
    return *it->second;
}

FakeChatInput *FakePlatform::findChatInput(WindowId window)
{
    QMutexLocker lock(&m_lock);
    if (!window)
        return nullptr;
    auto it = m_chats.find(window);
    if (it == m_chats.end()) {
        const WindowId root = rootOf(window);
        it = m_chats.find(root);
    }
    return it == m_chats.end() ? nullptr : it->second.get();
}

// Takes a paste snapshot of the clipboard into the chat input of root. GUI thread.
void FakePlatform::pasteInto(WindowId root, qint64 ms)
{
    QList<ChatPart> parts;
    QStringList offered;
    bool onlyText = false;
    {
        QMutexLocker lock(&m_lock);
        auto it = m_chats.find(root);
        onlyText = it != m_chats.end() && it->second->m_takesOnlyText;
    }
    Clipboard::ContentRead read;
    read.reader = m_windows.threadProcess(root).pid;
    read.took = false;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app && onGuiThread()) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (data) {
            QStringList files;
            for (const QUrl &url : data->urls())
                if (url.isLocalFile())
                    files << url.toLocalFile();
            const QImage image = data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
            if (data->hasText())
                offered << QStringLiteral("text");
            if (data->hasHtml())
                offered << QStringLiteral("html");
            if (!image.isNull())
                offered << QStringLiteral("image %1x%2").arg(image.width()).arg(image.height());
            if (!files.isEmpty())
                offered << QStringLiteral("files %1").arg(files.size());
            read.took = data->hasText() || data->hasHtml() || (!onlyText && (!image.isNull() || !files.isEmpty()));
            read.tookPicture = !onlyText && (!image.isNull() || !files.isEmpty() || data->hasHtml());
            if (onlyText) {
                // A file list written without a text is no text (the
                // program's list offers none, its URLs not as text).
                const bool ownText = data->formats().contains(QStringLiteral("text/plain"));
                const QString text = data->hasHtml()
                    ? QTextDocumentFragment::fromHtml(data->html()).toPlainText().remove(QChar::ObjectReplacementCharacter)
                    : ownText ? data->text() : QString();
                if (!text.isEmpty()) {
                    ChatPart t;
                    t.type = QStringLiteral("text");
                    t.text = text;
                    parts << t;
                }
            } else if (!files.isEmpty()) {
                for (const QString &f : files)
                    parts << filePart(f);
            } else if (data->hasHtml()) {
                const QString html = data->html();
                const QString text = QTextDocumentFragment::fromHtml(html).toPlainText().remove(QChar::ObjectReplacementCharacter).trimmed();
                if (!text.isEmpty()) {
                    ChatPart t;
                    t.type = QStringLiteral("text");
                    t.text = text;
                    parts << t;
                }
                static const QRegularExpression img(QStringLiteral("<img[^>]*\\ssrc\\s*=\\s*[\"']([^\"']+)[\"']"),
                                                    QRegularExpression::CaseInsensitiveOption);
                for (auto m = img.globalMatch(html); m.hasNext();) {
                    const QString src = m.next().captured(1);
                    const QUrl url(src);
                    if (url.isLocalFile()) {
                        parts << filePart(url.toLocalFile());
                    } else {
                        ChatPart p;
                        p.type = QStringLiteral("image");
                        p.file = src.left(64);
                        parts << p;
                    }
                }
            } else if (!image.isNull()) {
                ChatPart p;
                p.type = QStringLiteral("image");
                p.imageSize = image.size();
                parts << p;
            } else if (data->hasText()) {
                ChatPart p;
                p.type = QStringLiteral("text");
                p.text = data->text();
                parts << p;
            }
        }
    }
    {
        QMutexLocker lock(&m_lock);
        auto it = m_chats.find(root);
        if (it == m_chats.end())
            return;
        it->second->addEvent(ms, QStringLiteral("paste"),
                             offered.isEmpty() ? QStringLiteral("empty") : offered.join(QLatin1Char(',')));
        it->second->addParts(parts);
    }
    if (onGuiThread())
        m_clipboard.contentRead(m_clipboard.throughGoBetween(read));
}

// Puts a chat input's copied parts on the clipboard. GUI thread.
void FakePlatform::copyOut(WindowId root, qint64 ms, const QList<ChatPart> &parts, bool ownForm)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !onGuiThread())
        return;
    if (ownForm) {
        QStringList described;
        for (const ChatPart &part : parts)
            described << part.describe();
        auto *data = new QMimeData;
        data->setData(QStringLiteral("application/x-fake-chat-fragment"), described.join(QLatin1Char('\n')).toUtf8());
        putCopy(root, data);
        QMutexLocker lock(&m_lock);
        auto it = m_chats.find(root);
        if (it != m_chats.end())
            it->second->addEvent(ms, QStringLiteral("copy"), QStringLiteral("own form"));
        return;
    }
    // As a rich input copies: the text, and HTML with an <img> per picture;
    // a file as its URL.
    QString text;
    QString html;
    QList<QUrl> urls;
    for (const ChatPart &part : parts) {
        if (part.type == QLatin1String("text")) {
            text += part.text;
            html += part.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        } else if (part.type == QLatin1String("file")) {
            urls << QUrl::fromLocalFile(part.file);
        } else {
            html += QStringLiteral("<img src=\"%1\">").arg(part.file.toHtmlEscaped());
        }
    }
    auto *data = new QMimeData;
    if (!text.isEmpty())
        data->setText(text);
    if (html.contains(QLatin1String("<img")))
        data->setHtml(html);
    if (!urls.isEmpty())
        data->setUrls(urls);
    putCopy(root, data);
    QMutexLocker lock(&m_lock);
    auto it = m_chats.find(root);
    if (it != m_chats.end())
        it->second->addEvent(ms, QStringLiteral("copy"), QString::number(parts.size()));
}

// ------------------------------------------------------------- delivery

bool FakePlatform::isKeyDown(quint32 vk) const
{
    QMutexLocker lock(&m_lock);
    auto down = [&](quint32 k) { return m_injectedDown.contains(k) || m_physicalDown.contains(k); };
    switch (vk) {
    case w32::VK_SHIFT:
        return down(w32::VK_LSHIFT) || down(w32::VK_RSHIFT);
    case w32::VK_CONTROL:
        return down(w32::VK_LCONTROL) || down(w32::VK_RCONTROL);
    case w32::VK_MENU:
        return down(w32::VK_LMENU) || down(w32::VK_RMENU);
    default:
        return down(vk);
    }
}

namespace {

// A key that changes no text: a modifier, or one that moves the caret.
bool changesNoText(quint32 vk)
{
    switch (vk) {
    case w32::VK_LEFT:
    case w32::VK_RIGHT:
    case w32::VK_UP:
    case w32::VK_DOWN:
    case w32::VK_HOME:
    case w32::VK_END:
    case w32::VK_PRIOR:
    case w32::VK_NEXT:
        return true;
    default:
        return detail::isModifier(vk);
    }
}

// A key that may change what a window shows rather than what its input
// holds (Input::lastUserSwitchTick), pressed alone: a caret key, Tab,
// Escape, a function key.
bool switchKey(quint32 vk)
{
    return (changesNoText(vk) && !detail::isModifier(vk)) || vk == 0x09 || vk == 0x1B || (vk >= 0x70 && vk <= 0x7B);
}

} // namespace

bool FakePlatform::userKeyMaySwitch(quint32 vk) const
{
    const bool control = m_physicalDown.contains(w32::VK_LCONTROL) || m_physicalDown.contains(w32::VK_RCONTROL);
    const bool alt = m_physicalDown.contains(w32::VK_LMENU) || m_physicalDown.contains(w32::VK_RMENU);
    // Control with the editing keys (select all, copy, cut, paste, undo,
    // redo, a word deleted) edits the input.
    const bool editing = control && !alt && vk < 0x80 && QByteArrayLiteral("ACVXYZ").contains(char(vk));
    const bool wordDeleted = control && !alt && (vk == 0x08 || vk == 0x2E);
    return switchKey(vk) || ((control || alt) && !detail::isModifier(vk) && !editing && !wordDeleted);
}

void FakePlatform::noteUserKey(quint32 vk)
{
    noteUserPress(vk);
    if (!changesNoText(vk))
        m_lastUserText = m_lastUserPress;
    if (userKeyMaySwitch(vk))
        m_lastUserSwitch = m_lastUserPress;
}

void FakePlatform::holdKey(quint32 vk, bool down)
{
    QMutexLocker lock(&m_lock);
    if (down) {
        noteUserKey(vk);
        m_physicalDown.insert(sided(vk));
    } else {
        m_physicalDown.remove(sided(vk));
    }
    m_clock.noteInput(FakeClock::InputDevice::User);
}

void FakePlatform::deliverKey(const KeyRecord &key, bool injected)
{
    const bool up = key.flags & w32::KEYEVENTF_KEYUP;
    const quint32 vk = sided(key.vk);
    QString action;  // what the foreground chat input makes of it
    QList<ChatPart> copied;  // a copy's content
    int pasteDelay = 0;      // a busy client's wait before it reads the paste
    int copyDelay = 0;
    ProcessId stalledReader = 0;  // a client whose first request takes nothing
    int firstRequestDelay = 0;
    WindowId root = 0;
    qint64 ms = 0;
    {
        QMutexLocker lock(&m_lock);
        QSet<quint32> &state = injected ? m_injectedDown : m_physicalDown;
        if (up)
            state.remove(vk);
        else
            state.insert(vk);
        if (up || detail::isModifier(vk))
            return;
        if (!injected && key.vk == w32::VK_RETURN) {
            m_lastUserEnter = m_clock.tickCount();
            auto held = [&](quint32 left, quint32 right) {
                return m_physicalDown.contains(left) || m_physicalDown.contains(right);
            };
            m_lastUserEnterModifiers = (held(w32::VK_LSHIFT, w32::VK_RSHIFT) ? Input::ShiftHeld : 0u)
                | (held(w32::VK_LCONTROL, w32::VK_RCONTROL) ? Input::ControlHeld : 0u)
                | (held(w32::VK_LMENU, w32::VK_RMENU) ? Input::AltHeld : 0u);
            m_userEnters.append({*m_lastUserEnter, m_lastUserEnterModifiers});
            while (m_userEnters.size() > Input::kUserEntersKept)
                m_userEnters.removeFirst();
        }
        root = exists(m_foreground) ? m_foreground : 0;
        if (!root || !m_chats.count(root))
            return;
        ms = m_clock.now();
        const bool ctrl = isKeyDown(w32::VK_CONTROL), shift = isKeyDown(w32::VK_SHIFT), alt = isKeyDown(w32::VK_MENU);
        QString prefix;
        if (ctrl)
            prefix += QStringLiteral("Ctrl+");
        if (alt)
            prefix += QStringLiteral("Alt+");
        if (shift)
            prefix += QStringLiteral("Shift+");
        FakeChatInput *chat = m_chats.at(root).get();
        chat->addEvent(ms, QStringLiteral("key"), prefix + keyName(key.vk));
        if (key.vk == 'V' && ctrl && !alt) {
            action = QStringLiteral("paste");
            pasteDelay = chat->m_pasteReadDelayMs;
            if (chat->m_readStallMs > 0) {
                stalledReader = m_windows.threadProcess(root).pid;
                firstRequestDelay = pasteDelay;
                pasteDelay += chat->m_readStallMs;
            }
        } else if (key.vk == 'A' && ctrl && !alt) {
            chat->selectAll();
        } else if (key.vk == 'C' && ctrl && !alt) {
            copied = chat->copySelection();
            if (chat->m_copiesObjectMarks) {
                QList<ChatPart> marked;
                for (const ChatPart &part : std::as_const(copied)) {
                    if (part.type != QLatin1String("text"))
                        marked << ChatPart{QStringLiteral("text"), QString(QChar(0xFFFC)), {}, {}};
                    marked << part;
                }
                copied = marked;
            }
            copyDelay = chat->m_copyDelayMs;
            action = chat->m_copiesNothing ? QString()
                     : chat->m_copiesOwnForm ? QStringLiteral("copy own")
                     : copied.isEmpty()    ? QString()
                                           : QStringLiteral("copy");
        } else if (key.vk == w32::VK_HOME && ctrl && shift && chat->m_keepsSelectToStart) {
            // The client's own key: the input sees nothing of it.
        } else if ((key.vk == w32::VK_END || key.vk == w32::VK_HOME) && !alt) {
            if (key.vk == w32::VK_END)
                chat->caretEnd(shift);
            else
                chat->caretHome(shift);
        } else if ((key.vk == w32::VK_LEFT || key.vk == w32::VK_RIGHT) && !ctrl && !alt && !shift) {
            chat->caretStep(key.vk == w32::VK_LEFT ? -1 : 1);
        } else if (key.vk == w32::VK_DELETE && !ctrl && !alt && (chat->m_selectedAll || chat->m_anchor >= 0)) {
            chat->removeSelection();
        } else if (key.vk == w32::VK_RETURN && !ctrl && !alt) {
            if (shift)
                chat->addText(QStringLiteral("\n"));
            else
                chat->submit(ms);
        } else if (key.vk == w32::VK_BACK && !ctrl && !alt) {
            chat->backspace();
        } else if (!ctrl && !alt
                   && ((key.vk >= 'A' && key.vk <= 'Z') || (key.vk >= '0' && key.vk <= '9') || key.vk == w32::VK_SPACE)) {
            QChar c = key.vk == w32::VK_SPACE ? QLatin1Char(' ') : QChar(static_cast<char16_t>(key.vk));
            chat->addText(shift ? QString(c) : QString(c).toLower());
        }
    }
    if (stalledReader) {
        // Its first request, for a format the content lacks.
        const Clipboard::ContentRead nothing{stalledReader, false, false, false};
        m_clock.post(
            firstRequestDelay, [this, nothing] { m_clipboard.contentRead(m_clipboard.throughGoBetween(nothing)); },
            QCoreApplication::instance());
    }
    if (action == QLatin1String("paste") && pasteDelay > 0) {
        m_clock.post(pasteDelay, [this, root] { pasteInto(root, m_clock.now()); }, QCoreApplication::instance());
    } else if (action == QLatin1String("paste")) {
        if (onGuiThread()) {
            pasteInto(root, ms);
        } else if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [this, root, ms] { pasteInto(root, ms); }, Qt::QueuedConnection);
        }
    } else if (action.startsWith(QLatin1String("copy"))) {
        // The client answers a copy when it gets to it: on the GUI thread's loop.
        const bool own = action == QLatin1String("copy own");
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [this, app, root, ms, copied, own, copyDelay] {
                    if (copyDelay <= 0) {
                        copyOut(root, ms, copied, own);
                        return;
                    }
                    m_clock.singleShot(copyDelay, app, [this, root, copied, own] {
                        copyOut(root, m_clock.now(), copied, own);
                    });
                },
                Qt::QueuedConnection);
    }
}

void FakePlatform::clickAt(QPoint screen, const QString &button, bool posted, WindowId postedTo, QPoint postedClient)
{
    QMutexLocker lock(&m_lock);
    const WindowId target = posted ? postedTo : hitTest(screen);
    if (!target)
        return;
    const WindowId root = rootOf(target);
    if (!posted)
        applyForeground(root);
    FakeChatInput *chat = findChatInput(root);
    if (!chat)
        return;
    if (posted && !chat->m_acceptsPostedClicks)
        return;
    QPoint client = postedClient;
    if (!posted) {
        const WinRect area = lookup(root)->clientArea();
        client = QPoint(screen.x() - area.left, screen.y() - area.top);
    }
    chat->m_clicks.append(client);
    chat->addEvent(m_clock.now(), QStringLiteral("click"),
                   QStringLiteral("%1,%2 %3%4").arg(client.x()).arg(client.y()).arg(button, posted ? QStringLiteral(" posted") : QString()));
}

void FakePlatform::deliverMouse(const MouseRecord &mouse)
{
    QPoint at;
    {
        QMutexLocker lock(&m_lock);
        const quint32 f = mouse.flags;
        if (f & w32::MOUSEEVENTF_MOVE) {
            if (f & w32::MOUSEEVENTF_ABSOLUTE) {
                const WinRect area = (f & w32::MOUSEEVENTF_VIRTUALDESK) ? m_screen.virtualScreen : m_screen.primary;
                m_cursor = QPoint(pixelFromAbsolute(mouse.dx, area.left, area.width()),
                                  pixelFromAbsolute(mouse.dy, area.top, area.height()));
            } else {
                m_cursor += QPoint(mouse.dx, mouse.dy);
            }
        }
        at = m_cursor;
    }
    const quint32 f = mouse.flags;
    if (f & w32::MOUSEEVENTF_LEFTDOWN) {
        passMouseHook({w32::WM_LBUTTONDOWN, at, tickCountNow(), mouse.extraInfo});
        clickAt(at, QStringLiteral("left"), false, 0, {});
    }
    if (f & w32::MOUSEEVENTF_RIGHTDOWN) {
        passMouseHook({w32::WM_RBUTTONDOWN, at, tickCountNow(), mouse.extraInfo});
        clickAt(at, QStringLiteral("right"), false, 0, {});
    }
    if (f & w32::MOUSEEVENTF_MIDDLEDOWN)
        passMouseHook({w32::WM_MBUTTONDOWN, at, tickCountNow(), mouse.extraInfo});
    if (f & w32::MOUSEEVENTF_WHEEL)
        passMouseHook({w32::WM_MOUSEWHEEL, at, tickCountNow(), mouse.extraInfo});
}

quint32 FakePlatform::tickCountNow()
{
    return m_clock.tickCount();
}

void FakePlatform::userClick(QPoint screen)
{
    {
        QMutexLocker lock(&m_lock);
        m_cursor = screen;
        m_clock.noteInput(FakeClock::InputDevice::User);
        noteUserPress(kLeftButton);
        m_lastUserSwitch = m_lastUserPress;
    }
    log(QStringLiteral("UserClick"), QStringLiteral("%1,%2").arg(screen.x()).arg(screen.y()));
    MouseRecord down;
    down.flags = w32::MOUSEEVENTF_LEFTDOWN;
    deliverMouse(down);
}

void FakePlatform::userMove(QPoint screen)
{
    {
        QMutexLocker lock(&m_lock);
        m_cursor = screen;
        m_clock.noteInput(FakeClock::InputDevice::User);
    }
    log(QStringLiteral("UserMove"), QStringLiteral("%1,%2").arg(screen.x()).arg(screen.y()));
}

void FakePlatform::userWheel(QPoint screen, int delta)
{
    {
        QMutexLocker lock(&m_lock);
        m_cursor = screen;
        m_clock.noteInput(FakeClock::InputDevice::User);
        noteUserPress(kWheelTurn);
    }
    log(QStringLiteral("UserWheel"), QStringLiteral("%1,%2 %3").arg(screen.x()).arg(screen.y()).arg(delta));
    MouseRecord wheel;
    wheel.flags = w32::MOUSEEVENTF_WHEEL;
    wheel.mouseData = quint32(delta);
    deliverMouse(wheel);
}

void FakePlatform::setCursor(QPoint screen)
{
    QMutexLocker lock(&m_lock);
    m_cursor = screen;
}

int FakePlatform::cursorShowCount() const
{
    QMutexLocker lock(&m_lock);
    return m_cursorCount;
}

FakePlatform::HookVerdict FakePlatform::typeKey(quint32 vk, bool down, quintptr extraInfo)
{
    log(QStringLiteral("UserKey"), (down ? QStringLiteral("+") : QStringLiteral("-")) + keyName(vk));
    m_clock.noteInput(FakeClock::InputDevice::User);
    if (down) {
        QMutexLocker lock(&m_lock);
        noteUserKey(vk);
    }
    KeyHookEvent event;
    event.message = down ? w32::WM_KEYDOWN : w32::WM_KEYUP;
    event.vk = sided(vk);
    event.scan = scanCode(vk);
    event.flags = down ? 0 : LLKHF_UP;
    event.time = m_clock.tickCount();
    event.extraInfo = extraInfo;
    KeyRecord key;
    key.vk = static_cast<quint16>(vk);
    key.flags = down ? 0 : w32::KEYEVENTF_KEYUP;
    const HookVerdict verdict = passKeyboardHook(event, [this, key](bool swallowed) {
        if (!swallowed)
            deliverKey(key, false);
    });
    if (verdict == HookVerdict::NotHooked)
        deliverKey(key, false);
    return verdict;
}

// ------------------------------------------------------------------ Input

Input::SendResult FakeInput::injectBatch(const QVector<InputRecord> &batch)
{
    return deliverBatch(batch, nullptr);
}

Input::SendResult FakeInput::injectBatchInto(const QVector<WindowId> &roots, const QVector<InputRecord> &batch)
{
    return deliverBatch(batch, &roots);
}

std::optional<quint32> FakeInput::lastUserPressTick()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_lastUserPress;
}

std::optional<quint32> FakeInput::lastUserTextInputTick()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_lastUserText;
}

std::optional<quint32> FakeInput::lastUserSwitchTick()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_lastUserSwitch;
}

std::optional<Input::PressStamp> FakeInput::lastUserPress()
{
    QMutexLocker lock(&m_owner.m_lock);
    const std::optional<quint32> tick = m_owner.m_lastUserPress;
    if (!tick)
        return std::nullopt;
    return PressStamp{*tick, *tick, m_owner.m_userPressesAlike};
}

void FakePlatform::noteUserPress(quint32 what)
{
    const quint32 tick = m_clock.tickCount();
    const bool alike = m_lastUserPress && *m_lastUserPress == tick && m_lastUserPressWhat == what;
    m_userPressesAlike = alike ? m_userPressesAlike + 1 : 1;
    m_lastUserPress = tick;
    m_lastUserPressWhat = what;
    const bool pointer = what == kLeftButton || what == kWheelTurn;
    const WindowId window = pointer ? rootOf(hitTest(m_cursor)) : (exists(m_foreground) ? m_foreground : 0);
    const std::optional<FakeWindow> went = lookup(window);
    const ProcessId process = went ? went->pid : 0;
    // Alt or a Windows key, alone or held with this one: the desktop's
    // switching keys (Alt+Tab, the Windows key's menu).
    const auto switching = [](quint32 vk) {
        return vk == w32::VK_LMENU || vk == w32::VK_RMENU || vk == w32::VK_MENU || vk == w32::VK_LWIN
            || vk == w32::VK_RWIN;
    };
    const bool switchKey = !pointer
        && (switching(what) || std::any_of(m_physicalDown.cbegin(), m_physicalDown.cend(), switching));
    const auto held = [this](quint32 left, quint32 right) {
        return m_physicalDown.contains(left) || m_physicalDown.contains(right);
    };
    const bool plainEnter = what == w32::VK_RETURN && !held(w32::VK_LSHIFT, w32::VK_RSHIFT)
        && !held(w32::VK_LCONTROL, w32::VK_RCONTROL) && !held(w32::VK_LMENU, w32::VK_RMENU);
    Input::PressWindow::Kind kind = Input::PressWindow::Key;
    if (pointer)
        kind = Input::PressWindow::Button;
    else if (switchKey)
        kind = Input::PressWindow::SwitchKey;
    else if (plainEnter)
        kind = Input::PressWindow::Enter;
    else if (userKeyMaySwitch(what))
        kind = Input::PressWindow::MoveKey;
    Input::keepPress(m_userPressWindows, {tick, window, process, kind});
}

QList<Input::PressWindow> FakeInput::userPressWindows()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_userPressWindows;
}

Input::SendResult FakeInput::deliverBatch(const QVector<InputRecord> &batch, const QVector<WindowId> *roots)
{
    SendResult result;
    result.inserted = static_cast<quint32>(batch.size());
    quint32 error = 0;
    int limit = 0;
    if (m_owner.faultHit(Fault::SendInputPartial, &error, &limit)) {
        result.inserted = static_cast<quint32>(std::clamp(limit, 0, static_cast<int>(batch.size())));
        result.error = error ? error : err::AccessDenied;
    }
    QStringList records;
    for (const InputRecord &r : batch)
        records << describeRecord(r);
    m_owner.log(QStringLiteral("SendInput"), records.join(QLatin1Char(' ')),
                QStringLiteral("%1/%2%3")
                    .arg(result.inserted)
                    .arg(batch.size())
                    .arg(result.error ? QStringLiteral(" error %1").arg(result.error) : QString()));
    if (roots) {
        // The keys reach the foreground's tree as they are delivered, after
        // whatever the desktop did on the call (the entry's observers).
        Windows &windows = m_owner.windows();
        const WindowId front = windows.foregroundWindow();
        const WindowId frontRoot = front ? windows.related(front, Windows::Relation::Root) : 0;
        if (!front || !(roots->contains(front) || (frontRoot && roots->contains(frontRoot)))) {
            m_owner.log(QStringLiteral("SendInputRefused"), QStringLiteral("0x%1").arg(front, 0, 16));
            return {0, err::InvalidWindowHandle};
        }
    }
    if (result.inserted > 0)
        m_owner.m_clock.noteInput(FakeClock::InputDevice::Injection);
    for (quint32 i = 0; i < result.inserted; ++i) {
        const InputRecord &r = batch.at(static_cast<int>(i));
        if (r.type == InputRecord::Keyboard) {
            const bool up = r.key.flags & w32::KEYEVENTF_KEYUP;
            KeyHookEvent event;
            event.message = up ? w32::WM_KEYUP : w32::WM_KEYDOWN;
            if (m_owner.isKeyDown(w32::VK_MENU) && !detail::isModifier(r.key.vk))
                event.message = up ? w32::WM_SYSKEYUP : w32::WM_SYSKEYDOWN;
            event.vk = sided(r.key.vk);
            event.scan = r.key.scan;
            event.flags = LLKHF_INJECTED | (up ? LLKHF_UP : 0) | ((r.key.flags & w32::KEYEVENTF_EXTENDEDKEY) ? LLKHF_EXTENDED : 0);
            event.time = m_owner.m_clock.tickCount();
            event.extraInfo = r.key.extraInfo;
            const KeyRecord key = r.key;
            const auto verdict = m_owner.passKeyboardHook(event, [this, key](bool swallowed) {
                if (!swallowed)
                    m_owner.deliverKey(key, true);
            });
            if (verdict == FakePlatform::HookVerdict::NotHooked)
                m_owner.deliverKey(key, true);
        } else {
            m_owner.deliverMouse(r.mouse);
        }
    }
    return result;
}

qint16 FakeInput::asyncKeyState(quint32 vk)
{
    return m_owner.isKeyDown(vk) ? static_cast<qint16>(0x8000) : 0;
}

quint32 FakeInput::mapVirtualKey(quint32 code, quint32 mapType)
{
    if (mapType != w32::MAPVK_VK_TO_VSC)
        return 0;
    return scanCode(code);
}

std::optional<QPoint> FakeInput::cursorPos()
{
    if (m_owner.faultHit(Fault::CursorPosFails))
        return std::nullopt;
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_cursor;
}

std::optional<quint32> FakeInput::lastUserInputTick()
{
    return m_owner.m_clock.lastUserInputTick();
}

QList<Input::UserKeyPress> FakeInput::userEntersSince(std::optional<quint32> tick)
{
    QMutexLocker lock(&m_owner.m_lock);
    QList<UserKeyPress> out;
    for (const QPair<quint32, quint32> &enter : std::as_const(m_owner.m_userEnters)) {
        if (!tick || qint32(enter.first - *tick) > 0)
            out.append(UserKeyPress{enter.first, 0, enter.second});
    }
    return out;
}

std::optional<Input::UserKeyPress> FakeInput::lastUserEnter()
{
    QMutexLocker lock(&m_owner.m_lock);
    if (!m_owner.m_lastUserEnter)
        return std::nullopt;
    return UserKeyPress{*m_owner.m_lastUserEnter, 0, m_owner.m_lastUserEnterModifiers};
}

bool FakeInput::placeCursor(QPoint point)
{
    m_owner.log(QStringLiteral("SetCursorPos"), QStringLiteral("%1,%2").arg(point.x()).arg(point.y()), QStringLiteral("true"));
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.m_cursor = point;
    return true;
}

int FakeInput::showCursor(bool show)
{
    int count;
    {
        QMutexLocker lock(&m_owner.m_lock);
        count = show ? ++m_owner.m_cursorCount : --m_owner.m_cursorCount;
    }
    m_owner.log(QStringLiteral("ShowCursor"), show ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), QString::number(count));
    return count;
}

bool FakeInput::postMessage(WindowId window, quint32 msg, quintptr wParam, qintptr lParam)
{
    bool ok = !m_owner.faultHit(Fault::PostMessageFails);
    {
        QMutexLocker lock(&m_owner.m_lock);
        ok = ok && m_owner.exists(window);
    }
    const QPoint client(static_cast<qint16>(lParam & 0xFFFF), static_cast<qint16>((lParam >> 16) & 0xFFFF));
    m_owner.log(QStringLiteral("PostMessage"),
                QStringLiteral("%1, %2, %3, %4,%5").arg(hex(window), hex(msg), hex(wParam)).arg(client.x()).arg(client.y()),
                ok ? QStringLiteral("true") : QStringLiteral("false"));
    if (ok && (msg == w32::WM_LBUTTONDOWN || msg == w32::WM_RBUTTONDOWN))
        m_owner.clickAt({}, msg == w32::WM_LBUTTONDOWN ? QStringLiteral("left") : QStringLiteral("right"), true, window, client);
    return ok;
}

quint32 FakeInput::virtualKeyForKeyEvent(quint32 nativeVirtualKey, quint32, int qtKey)
{
    return nativeVirtualKey ? nativeVirtualKey : vkForQtKey(qtKey);
}

// ---------------------------------------------------------------- Hotkeys

Status FakeHotkeys::registerHotKey(WindowId owner, int id, quint32 modifiers, quint32 vk)
{
    Status status = Status::success();
    quint32 error = 0;
    const quint32 mods = modifiers & 0xF;
    if (m_owner.faultHit(Fault::HotkeyRefused, &error)) {
        status = Status::failure(error ? error : err::HotkeyAlreadyRegistered);
    } else {
        QMutexLocker lock(&m_owner.m_lock);
        const auto key = qMakePair(mods, vk);
        if (m_owner.m_hotkeysElsewhere.contains(key))
            status = Status::failure(m_owner.m_hotkeysElsewhere.value(key));
        for (const auto &r : std::as_const(m_owner.m_hotkeys))
            if ((r.modifiers == mods && r.vk == vk) || (r.owner == owner && r.id == id && owner != 0))
                status = Status::failure(err::HotkeyAlreadyRegistered);
        if (status.ok)
            m_owner.m_hotkeys.append({owner, id, mods, vk});
    }
    m_owner.log(QStringLiteral("RegisterHotKey"),
                QStringLiteral("%1, %2, %3, %4").arg(hex(owner), hex(static_cast<quintptr>(id)), hex(modifiers), hex(vk)),
                status.ok ? QStringLiteral("ok") : QStringLiteral("error %1").arg(status.error));
    return status;
}

bool FakeHotkeys::unregisterHotKey(WindowId owner, int id)
{
    bool ok = false;
    {
        QMutexLocker lock(&m_owner.m_lock);
        for (int i = 0; i < m_owner.m_hotkeys.size(); ++i) {
            if (m_owner.m_hotkeys.at(i).owner == owner && m_owner.m_hotkeys.at(i).id == id) {
                m_owner.m_hotkeys.removeAt(i);
                ok = true;
                break;
            }
        }
    }
    m_owner.log(QStringLiteral("UnregisterHotKey"), QStringLiteral("%1, %2").arg(hex(owner), hex(static_cast<quintptr>(id))),
                ok ? QStringLiteral("true") : QStringLiteral("false"));
    return ok;
}

std::optional<int> FakeHotkeys::hotkeyId(const QByteArray &eventType, void *message)
{
    if (eventType != "tivra-fake-hotkey" || !message)
        return std::nullopt;
    return static_cast<const FakeHotkeyMessage *>(message)->id;
}

std::optional<quint32> FakeHotkeys::hotkeyTime(const QByteArray &eventType, void *message)
{
    if (eventType != "tivra-fake-hotkey" || !message)
        return std::nullopt;
    return static_cast<const FakeHotkeyMessage *>(message)->time;
}

void FakePlatform::holdHotkeyElsewhere(quint32 modifiers, quint32 vk, quint32 error)
{
    QMutexLocker lock(&m_lock);
    m_hotkeysElsewhere.insert(qMakePair(modifiers & 0xF, vk), error);
}

void FakePlatform::releaseHotkeyElsewhere(quint32 modifiers, quint32 vk)
{
    QMutexLocker lock(&m_lock);
    m_hotkeysElsewhere.remove(qMakePair(modifiers & 0xF, vk));
}

bool FakePlatform::pressHotkey(quint32 modifiers, quint32 vk)
{
    FakeHotkeyMessage message;
    bool found = false;
    {
        QMutexLocker lock(&m_lock);
        for (const auto &r : std::as_const(m_hotkeys)) {
            if (r.modifiers == (modifiers & 0xF) && r.vk == vk) {
                message = {r.id, r.modifiers, r.vk};
                found = true;
                break;
            }
        }
    }
    log(QStringLiteral("UserHotkey"), QStringLiteral("%1, %2").arg(hex(modifiers), hex(vk)),
        found ? QStringLiteral("id %1").arg(hex(static_cast<quintptr>(message.id))) : QStringLiteral("none"));
    if (!found)
        return false;
    message.time = m_clock.tickCount();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    qintptr result = 0;
    dispatcher->filterNativeEvent(QByteArrayLiteral("tivra-fake-hotkey"), &message, &result);
    return true;
}

QList<FakeHotkeyMessage> FakePlatform::registeredHotkeys() const
{
    QMutexLocker lock(&m_lock);
    QList<FakeHotkeyMessage> out;
    for (const auto &r : m_hotkeys)
        out.append({r.id, r.modifiers, r.vk, r.owner});
    return out;
}

// ------------------------------------------------------------ Hook loop

struct FakePlatform::HookLoop
{
    struct Verdict
    {
        bool done = false;
        bool swallowed = false;
    };
    struct Item
    {
        enum Kind { Key, Mouse, Foreground, Wake, Timer, Quit } kind = Wake;
        KeyHookEvent key;
        MouseHookEvent mouse;
        WindowId window = 0;
        std::shared_ptr<Verdict> verdict;
        std::function<void(bool)> after;
    };

    // A standard lock and condition: ThreadSanitizer sees through them (a
    // QWaitCondition takes its QMutex back inside Qt, out of its sight).
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Item> items;
    bool running = false;
    bool keyboard = false;
    bool mouse = false;

    void push(Item item)
    {
        std::unique_lock<std::mutex> locker(lock);
        items.push_back(std::move(item));
        changed.notify_all();
    }
};

// Read by every thread that talks to the loop, under the lock the hook thread
// made it under.
std::shared_ptr<FakePlatform::HookLoop> FakePlatform::hookLoop() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_loop;
}

FakePlatform::HookVerdict FakePlatform::passKeyboardHook(const KeyHookEvent &event, std::function<void(bool)> after)
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return HookVerdict::NotHooked;
    std::unique_lock<std::mutex> locker(loop->lock);
    if (!loop->running || !loop->keyboard)
        return HookVerdict::NotHooked;
    HookLoop::Item item;
    item.kind = HookLoop::Item::Key;
    item.key = event;
    // The loop delivers what it passes on, so keys reach the windows in the
    // order the hook saw them.
    item.after = std::move(after);
    if (QThread::currentThread() == m_loopThread.load()) {
        // Injected from inside a hook callback: queued behind the event in hand.
        loop->items.push_back(std::move(item));
        loop->changed.notify_all();
        return HookVerdict::Passed;
    }
    auto verdict = std::make_shared<HookLoop::Verdict>();
    item.verdict = verdict;
    loop->items.push_back(std::move(item));
    loop->changed.notify_all();
    // As Windows does with a hook that does not answer in time, pass the key on.
    const auto timeout = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (!verdict->done && loop->running)
        if (loop->changed.wait_until(locker, timeout) == std::cv_status::timeout)
            break;
    if (!verdict->done) {
        // The loop will still deliver it when it gets to it.
        return HookVerdict::Passed;
    }
    return verdict->swallowed ? HookVerdict::Swallowed : HookVerdict::Passed;
}

void FakePlatform::passMouseHook(const MouseHookEvent &event)
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return;
    std::unique_lock<std::mutex> locker(loop->lock);
    if (!loop->running || !loop->mouse)
        return;
    HookLoop::Item item;
    item.kind = HookLoop::Item::Mouse;
    item.mouse = event;
    loop->items.push_back(std::move(item));
    loop->changed.notify_all();
}

void FakePlatform::loopForeground(WindowId window)
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return;
    std::unique_lock<std::mutex> locker(loop->lock);
    if (!loop->running)
        return;
    HookLoop::Item item;
    item.kind = HookLoop::Item::Foreground;
    item.window = window;
    loop->items.push_back(std::move(item));
    loop->changed.notify_all();
}

bool FakePlatform::isHookLoopRunning() const
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return false;
    std::unique_lock<std::mutex> locker(loop->lock);
    return loop->running;
}

bool FakePlatform::isKeyboardHookInstalled() const
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return false;
    std::unique_lock<std::mutex> locker(loop->lock);
    return loop->running && loop->keyboard;
}

bool FakePlatform::isMouseHookInstalled() const
{
    const std::shared_ptr<HookLoop> loop = hookLoop();
    if (!loop)
        return false;
    std::unique_lock<std::mutex> locker(loop->lock);
    return loop->running && loop->mouse;
}

void FakeInputHooks::runHookLoop(HookLoopClient &client)
{
    std::shared_ptr<FakePlatform::HookLoop> made;
    {
        QMutexLocker lock(&m_owner.m_lock);
        if (!m_owner.m_loop)
            m_owner.m_loop = std::make_shared<FakePlatform::HookLoop>();
        made = m_owner.m_loop;
    }
    FakePlatform::HookLoop &loop = *made;
    {
        std::unique_lock<std::mutex> locker(loop.lock);
        loop.items.clear();
        loop.running = true;
        loop.keyboard = loop.mouse = false;
    }
    m_owner.m_loopThread.store(QThread::currentThread());
    m_owner.log(QStringLiteral("HookLoop"), QString(), QStringLiteral("started"));
    client.started();
    for (;;) {
        FakePlatform::HookLoop::Item item;
        {
            std::unique_lock<std::mutex> locker(loop.lock);
            while (loop.items.empty())
                loop.changed.wait(locker);
            item = std::move(loop.items.front());
            loop.items.pop_front();
        }
        using Item = FakePlatform::HookLoop::Item;
        if (item.kind == Item::Quit)
            break;
        switch (item.kind) {
        case Item::Key: {
            bool hooked;
            {
                std::unique_lock<std::mutex> locker(loop.lock);
                hooked = loop.keyboard;
            }
            const bool swallowed = hooked && client.keyboard(item.key);
            if (item.after)
                item.after(swallowed);
            if (item.verdict) {
                std::unique_lock<std::mutex> locker(loop.lock);
                item.verdict->done = true;
                item.verdict->swallowed = swallowed;
                loop.changed.notify_all();
            }
            break;
        }
        case Item::Mouse:
            client.mouse(item.mouse);
            break;
        case Item::Foreground:
            client.foreground(item.window);
            break;
        case Item::Wake:
            client.wake();
            break;
        case Item::Timer:
            client.timer();
            break;
        case Item::Quit:
            break;
        }
    }
    setLoopTimer(0);
    std::deque<FakePlatform::HookLoop::Item> pending;
    {
        std::unique_lock<std::mutex> locker(loop.lock);
        loop.running = false;
        loop.keyboard = loop.mouse = false;
        pending.swap(loop.items);
        for (auto &item : pending)
            if (item.verdict)
                item.verdict->done = true;
        loop.changed.notify_all();
    }
    // Keys still queued when the loop ends go on unhooked.
    for (auto &item : pending)
        if (item.after)
            item.after(false);
    m_owner.log(QStringLiteral("HookLoop"), QString(), QStringLiteral("ended"));
    m_owner.m_loopThread.store(nullptr);
}

void FakeInputHooks::wake()
{
    if (const auto loop = m_owner.hookLoop()) {
        FakePlatform::HookLoop::Item item;
        item.kind = FakePlatform::HookLoop::Item::Wake;
        loop->push(std::move(item));
    }
}

void FakeInputHooks::quit()
{
    if (const auto loop = m_owner.hookLoop()) {
        std::unique_lock<std::mutex> locker(loop->lock);
        if (!loop->running)
            return;
        FakePlatform::HookLoop::Item item;
        item.kind = FakePlatform::HookLoop::Item::Quit;
        loop->items.push_back(std::move(item));
        loop->changed.notify_all();
    }
}

Status FakeInputHooks::setKeyboardHook(bool installed)
{
    Status status = Status::success();
    quint32 error = 0;
    if (installed && m_owner.faultHit(Fault::KeyboardHookFails, &error))
        status = Status::failure(error ? error : err::AccessDenied);
    if (const auto loop = m_owner.hookLoop()) {
        std::unique_lock<std::mutex> locker(loop->lock);
        if (status.ok)
            loop->keyboard = installed;
    }
    m_owner.log(QStringLiteral("SetKeyboardHook"), installed ? QStringLiteral("1") : QStringLiteral("0"),
                status.ok ? QStringLiteral("ok") : QStringLiteral("error %1").arg(status.error));
    return status;
}

Status FakeInputHooks::setMouseHook(bool installed)
{
    Status status = Status::success();
    quint32 error = 0;
    if (installed && m_owner.faultHit(Fault::MouseHookFails, &error))
        status = Status::failure(error ? error : err::AccessDenied);
    if (const auto loop = m_owner.hookLoop()) {
        std::unique_lock<std::mutex> locker(loop->lock);
        if (status.ok)
            loop->mouse = installed;
    }
    m_owner.log(QStringLiteral("SetMouseHook"), installed ? QStringLiteral("1") : QStringLiteral("0"),
                status.ok ? QStringLiteral("ok") : QStringLiteral("error %1").arg(status.error));
    return status;
}

void FakeInputHooks::setLoopTimer(int intervalMs)
{
    quint64 previous;
    {
        QMutexLocker lock(&m_owner.m_lock);
        previous = m_owner.m_loopTimerItem;
        m_owner.m_loopTimerItem = 0;
    }
    m_owner.m_clock.cancel(previous);
    if (intervalMs <= 0)
        return;
    // A repeating virtual timer that posts a timer item to the loop.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, intervalMs, weak = std::weak_ptr<std::function<void()>>(tick)] {
        if (const auto loop = m_owner.hookLoop()) {
            FakePlatform::HookLoop::Item item;
            item.kind = FakePlatform::HookLoop::Item::Timer;
            loop->push(std::move(item));
        }
        if (auto again = weak.lock()) {
            const quint64 id = m_owner.m_clock.post(intervalMs, [again] { (*again)(); });
            QMutexLocker lock(&m_owner.m_lock);
            m_owner.m_loopTimerItem = id;
        }
    };
    const quint64 id = m_owner.m_clock.post(intervalMs, [tick] { (*tick)(); });
    QMutexLocker lock(&m_owner.m_lock);
    m_owner.m_loopTimerItem = id;
}

} // namespace tivra::platform::testing
