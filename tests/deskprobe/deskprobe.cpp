// The desk probe: plays "another program's chat window" on a real X server.
//
// It owns one top-level window whose X properties (WM_CLASS, titles, type,
// owner, pid, WM_HINTS) come from the command line, so tests can dress it as
// any client. Its input box behaves like a chat input (Return sends the draft,
// Shift+Return adds a line break, Ctrl+V pastes and records what the clipboard
// offered; with --paste-read-delay it reads the clipboard that long after the
// key, as a busy program does; with --text-only it asks the clipboard only
// for text/html, UTF8_STRING and STRING, as a chat input that takes no
// pictures does; with --request-stall as well it stops that long between two
// of those requests, as a program that stalls while it reads). Everything it sees is printed as one JSON
// object per line on stdout; commands arrive one per line on stdin. End of
// stdin ends the probe.

#include <memory>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QImage>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <unistd.h>

extern "C" unsigned long XStringToKeysym(const char *string);

namespace {

void emitEvent(const QJsonObject &event)
{
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void emitError(const QString &message)
{
    emitEvent({{"event", "error"}, {"message", message}});
}

// ---------------------------------------------------------------- xcb helpers

xcb_connection_t *connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow()
{
    const xcb_setup_t *setup = xcb_get_setup(connection());
    return xcb_setup_roots_iterator(setup).data->root;
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

void setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, const void *data,
                 uint32_t count)
{
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

// Waits until the server has handled everything sent so far.
void syncWithServer()
{
    xcb_connection_t *c = connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

QJsonArray modifierNames(Qt::KeyboardModifiers modifiers)
{
    QJsonArray names;
    if (modifiers & Qt::ShiftModifier)
        names.append("shift");
    if (modifiers & Qt::ControlModifier)
        names.append("ctrl");
    if (modifiers & Qt::AltModifier)
        names.append("alt");
    if (modifiers & Qt::MetaModifier)
        names.append("meta");
    return names;
}

QString buttonName(int xButton)
{
    switch (xButton) {
    case 1: return QStringLiteral("left");
    case 2: return QStringLiteral("middle");
    case 3: return QStringLiteral("right");
    default: return QString();
    }
}

// ------------------------------------------------------------- the chat input

const int PartKind = QTextFormat::UserProperty + 1;
const int PartWidth = QTextFormat::UserProperty + 2;
const int PartHeight = QTextFormat::UserProperty + 3;
const int PartUrl = QTextFormat::UserProperty + 4;

class ChatInput : public QTextEdit, public QAbstractNativeEventFilter
{
public:
    explicit ChatInput(QWidget *parent) : QTextEdit(parent)
    {
        setAcceptRichText(false);
        setAcceptDrops(true);
    }
    ~ChatInput() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // A busy program: Ctrl+V reads the clipboard only this long after the
    // key (0: at once). The late read runs, as a program's own work does,
    // from an event of its X connection: a message the probe sends itself.
    void setPasteReadDelay(int ms)
    {
        m_pasteReadDelayMs = ms;
        m_latePaste = atom("_DESKPROBE_LATE_PASTE");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // Ctrl+Home and Ctrl+End scroll the message log, as in some chat clients:
    // the input's caret and selection stay as they are.
    void setCtrlEndScrolls(bool on) { m_ctrlEndScrolls = on; }
    // Only Ctrl+End without Shift scrolls the log, as in clients that take
    // that key for themselves and leave Ctrl+Shift+Home to the input.
    void setCtrlEndAloneScrolls(bool on) { m_ctrlEndAloneScrolls = on; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE
            || static_cast<const xcb_client_message_event_t *>(message)->type != m_latePaste)
            return false;
        paste();
        return true;
    }

    // The draft as message parts: text runs, images with their size, files.
    QJsonArray draftParts() const
    {
        QJsonArray parts;
        QString run;
        auto flush = [&] {
            if (!run.isEmpty())
                parts.append(QJsonObject{{"type", "text"}, {"text", run}});
            run.clear();
        };
        const QTextDocument *doc = document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (block != doc->begin())
                run += QLatin1Char('\n');
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat()) {
                    const int objects = int(fragment.text().count(QChar::ObjectReplacementCharacter));
                    for (int i = 0; i < objects; ++i) {
                        flush();
                        if (format.property(PartKind).toString() == QLatin1String("file"))
                            parts.append(QJsonObject{{"type", "file"}, {"url", format.property(PartUrl).toString()}});
                        else
                            parts.append(QJsonObject{{"type", "image"},
                                                     {"width", format.property(PartWidth).toInt()},
                                                     {"height", format.property(PartHeight).toInt()}});
                    }
                } else {
                    run += fragment.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
                }
            }
        }
        flush();
        return parts;
    }

protected:
    // Return sends; Shift+Return and Ctrl+Return add a line break, as in the
    // common chat clients. A held Alt makes Return do nothing.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_pasteReadDelayMs > 0 && event->matches(QKeySequence::Paste)) {
            QTimer::singleShot(m_pasteReadDelayMs, this, [this] {
                xcb_client_message_event_t message;
                std::memset(&message, 0, sizeof(message));
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = xcb_window_t(window()->winId());
                message.type = m_latePaste;
                xcb_send_event(connection(), 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char *>(&message));
                xcb_flush(connection());
            });
            return;
        }
        if (m_ctrlEndScrolls && (event->key() == Qt::Key_End || event->key() == Qt::Key_Home)
            && (event->modifiers() & Qt::ControlModifier))
            return;
        if (m_ctrlEndAloneScrolls && event->key() == Qt::Key_End
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            return;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::NoModifier)
                submit();
            else if (mods == Qt::ShiftModifier || mods == Qt::ControlModifier)
                textCursor().insertBlock();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }

    bool canInsertFromMimeData(const QMimeData *) const override { return true; }

    void dropEvent(QDropEvent *event) override
    {
        m_dropping = true;
        QTextEdit::dropEvent(event);
        m_dropping = false;
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        if (m_textOnly && !m_dropping) {
            pasteTextOnly();
            return;
        }
        QJsonObject report{{"event", m_dropping ? "drop" : "paste"},
                           {"formats", QJsonArray::fromStringList(source->formats())}};
        QImage image;
        if (source->hasText())
            report["text"] = source->text();
        if (source->hasHtml())
            report["html"] = source->html();
        if (source->hasImage()) {
            image = qvariant_cast<QImage>(source->imageData());
            report["image"] = QJsonObject{{"width", image.width()}, {"height", image.height()}};
        }
        const QList<QUrl> urls = source->hasUrls() ? source->urls() : QList<QUrl>();
        if (!urls.isEmpty()) {
            QJsonArray list;
            for (const QUrl &url : urls)
                list.append(url.toString());
            report["urls"] = list;
        }
        emitEvent(report);

        // What lands in the draft: files first, then rich text (with its
        // images), then a bare image, then plain text.
        QTextCursor cursor = textCursor();
        if (!urls.isEmpty()) {
            for (const QUrl &url : urls)
                insertFile(cursor, url);
        } else if (source->hasHtml() && !source->html().isEmpty()) {
            insertHtml(cursor, source->html());
        } else if (!image.isNull()) {
            insertImage(cursor, image);
        } else if (source->hasText()) {
            cursor.insertText(source->text());
        }
        setTextCursor(cursor);
    }

public:
    void setTakesOnlyText() { m_textOnly = true; }
    // The text-only read stops this long before each request after its
    // first (its thread busy elsewhere).
    void setRequestStall(int ms) { m_requestStallMs = ms; }

private:
    // Asks the clipboard's owner for text/html, then UTF8_STRING, then
    // STRING, on a connection of its own, whatever its TARGETS say; the first
    // answer with data is inserted as plain text.
    void pasteTextOnly()
    {
        QJsonArray asked;
        QString text;
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (c && !xcb_connection_has_error(c)) {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t w = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            const auto atomOf = [c](const char *name) {
                xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
                const xcb_atom_t a = r ? r->atom : 0;
                std::free(r);
                return a;
            };
            const xcb_atom_t clipboard = atomOf("CLIPBOARD");
            const xcb_atom_t property = atomOf("_DESKPROBE_TEXT");
            for (const char *name : {"text/html", "UTF8_STRING", "STRING"}) {
                if (!asked.isEmpty() && m_requestStallMs > 0)
                    ::poll(nullptr, 0, m_requestStallMs);  // the stall itself: nothing is handled meanwhile
                asked.append(QString::fromLatin1(name));
                xcb_convert_selection(c, w, clipboard, atomOf(name), property, XCB_CURRENT_TIME);
                xcb_flush(c);
                bool got = false;
                for (int waits = 0; waits < 40; ++waits) {
                    xcb_generic_event_t *e = xcb_poll_for_event(c);
                    if (!e) {
                        pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
                        ::poll(&ready, 1, 50);
                        continue;
                    }
                    const bool notify = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                    const bool data = notify && reinterpret_cast<xcb_selection_notify_event_t *>(e)->property != XCB_NONE;
                    std::free(e);
                    if (!notify)
                        continue;
                    got = data;
                    break;
                }
                if (!got)
                    continue;
                xcb_get_property_reply_t *r = xcb_get_property_reply(
                    c, xcb_get_property(c, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
                const QByteArray bytes = r ? QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                                                        xcb_get_property_value_length(r))
                                           : QByteArray();
                std::free(r);
                text = std::strcmp(name, "text/html") == 0
                    ? QTextDocumentFragment::fromHtml(QString::fromUtf8(bytes)).toPlainText().remove(QChar::ObjectReplacementCharacter)
                    : QString::fromUtf8(bytes);
                if (!text.isEmpty())
                    break;
            }
        }
        if (c)
            xcb_disconnect(c);
        emitEvent({{"event", "paste"}, {"formats", asked}, {"text", text}});
        if (!text.isEmpty()) {
            QTextCursor cursor = textCursor();
            cursor.insertText(text);
            setTextCursor(cursor);
        }
    }

    void submit()
    {
        const QJsonArray parts = draftParts();
        if (parts.isEmpty())
            return; // an empty draft sends nothing
        QJsonObject message{{"event", "message"}, {"parts", parts}};
        if (!m_chat.isEmpty())
            message.insert(QStringLiteral("chat"), m_chat);
        emitEvent(message);
        clear();
    }

public:
    // Opens chat name, as a click on its row or its reminder does: the
    // input shows that chat's draft, and keeps the one it showed for its chat.
    void openChat(const QString &name)
    {
        if (name == m_chat)
            return;
        m_drafts.insert(m_chat, toHtml());
        m_chat = name;
        const QString draft = m_drafts.value(name);
        if (draft.isEmpty())
            clear();
        else
            setHtml(draft);
        moveCursor(QTextCursor::End);
    }
    QString chat() const { return m_chat; }

private:

    void insertImage(QTextCursor &cursor, const QImage &image, int width = -1, int height = -1)
    {
        const QString name = QStringLiteral("probe-image:%1").arg(++m_objects);
        QImage shown = image.isNull() ? QImage(16, 16, QImage::Format_RGB32) : image;
        if (image.isNull())
            shown.fill(Qt::gray);
        document()->addResource(QTextDocument::ImageResource, QUrl(name), shown);
        QTextImageFormat format;
        format.setName(name);
        format.setHeight(qMin(48, shown.height()));
        format.setWidth(shown.width() * format.height() / qMax(1, shown.height()));
        format.setProperty(PartKind, QStringLiteral("image"));
        format.setProperty(PartWidth, width >= 0 ? width : image.width());
        format.setProperty(PartHeight, height >= 0 ? height : image.height());
        cursor.insertImage(format);
    }

    void insertFile(QTextCursor &cursor, const QUrl &url)
    {
        const QString name = QStringLiteral("probe-file:%1").arg(++m_objects);
        QImage icon(16, 20, QImage::Format_RGB32);
        icon.fill(Qt::darkYellow);
        document()->addResource(QTextDocument::ImageResource, QUrl(name), icon);
        QTextImageFormat format;
        format.setName(name);
        format.setProperty(PartKind, QStringLiteral("file"));
        format.setProperty(PartUrl, url.toString());
        cursor.insertImage(format);
    }

    // Loads an <img> source to learn its size: data: URLs and local files.
    static QImage loadImage(const QString &source)
    {
        if (source.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            const int comma = int(source.indexOf(QLatin1Char(',')));
            if (comma < 0)
                return QImage();
            const QByteArray payload = source.mid(comma + 1).toLatin1();
            const bool base64 = source.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
            return QImage::fromData(base64 ? QByteArray::fromBase64(payload)
                                           : QByteArray::fromPercentEncoding(payload));
        }
        const QUrl url(source);
        return QImage(url.isLocalFile() ? url.toLocalFile() : source);
    }

    void insertHtml(QTextCursor &cursor, const QString &html)
    {
        QTextDocument pasted;
        pasted.setHtml(html);
        bool firstBlock = true;
        for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
            if (!firstBlock)
                cursor.insertBlock();
            firstBlock = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (!format.isImageFormat()) {
                    cursor.insertText(fragment.text());
                    continue;
                }
                const QTextImageFormat imageFormat = format.toImageFormat();
                const QImage image = loadImage(imageFormat.name());
                const int width = image.isNull() ? int(imageFormat.width()) : image.width();
                const int height = image.isNull() ? int(imageFormat.height()) : image.height();
                const int objects = int(fragment.text().count(QChar::ObjectReplacementCharacter));
                for (int i = 0; i < objects; ++i)
                    insertImage(cursor, image, width, height);
            }
        }
    }

    bool m_dropping = false;
    int m_objects = 0;
    QString m_chat;                  // the chat shown (empty: the window has one)
    QHash<QString, QString> m_drafts;  // the other chats' drafts, as HTML
    int m_pasteReadDelayMs = 0;
    bool m_ctrlEndScrolls = false;
    bool m_ctrlEndAloneScrolls = false;
    bool m_textOnly = false;
    int m_requestStallMs = 0;
    xcb_atom_t m_latePaste = XCB_ATOM_NONE;
};

// -------------------------------------------------------- the probe's window

class ProbeWindow : public QWidget
{
public:
    ProbeWindow(const QString &paint, bool withInput) : m_paint(paint)
    {
        if (withInput) {
            auto *layout = new QVBoxLayout(this);
            layout->addStretch(2);
            m_input = new ChatInput(this);
            layout->addWidget(m_input, 1);
        }
    }

    ChatInput *input() const { return m_input; }

    // A customer's message arrives: row marks the conversation unread in the
    // list and text is drawn in the chat area beside it.
    bool showIncoming(int row, const QString &text)
    {
        if (row < 0 || row >= kListRows)
            return false;
        m_paint = QStringLiteral("list:%1").arg(row);
        m_incoming = text;
        update();
        return true;
    }

    // Points (window coordinates) and the colour painted there.
    QJsonArray samples() const
    {
        QJsonArray list;
        const int w = width(), h = height();
        if (m_paint == QLatin1String("quadrants")) {
            const QStringList colours = {"#ff0000", "#00ff00", "#0000ff", "#ffffff"};
            for (int i = 0; i < 4; ++i)
                list.append(QJsonObject{{"x", (i % 2) * w / 2 + w / 4},
                                        {"y", (i / 2) * h / 2 + h / 8},
                                        {"color", colours[i]}});
        } else if (const int row = listRow(); row >= 0) {
            const QRect r = listRowRect(row);
            list.append(QJsonObject{{"x", r.center().x()}, {"y", r.center().y()}, {"color", kUnreadGreen.name()}});
        } else if (QColor(m_paint).isValid()) {
            list.append(QJsonObject{{"x", w / 2}, {"y", h / 8}, {"color", QColor(m_paint).name()}});
        }
        return list;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width(), h = height();
        if (m_paint == QLatin1String("quadrants")) {
            p.fillRect(0, 0, w / 2, h / 2, QColor(255, 0, 0));
            p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(0, 255, 0));
            p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(0, 0, 255));
            p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(255, 255, 255));
        } else if (const int unread = listRow(); unread >= 0) {
            p.fillRect(rect(), Qt::white);
            for (int row = 0; row < kListRows; ++row)
                p.fillRect(listRowRect(row).adjusted(0, 1, 0, -1), row == unread ? kUnreadGreen : QColor(0xe8e8e8));
        } else if (QColor(m_paint).isValid()) {
            p.fillRect(rect(), QColor(m_paint));
        }
        if (!m_incoming.isEmpty()) {
            p.setPen(Qt::black);
            p.drawText(QRect(kListRight + 20, kListTop, qMax(0, w - kListRight - 40), kListRowHeight),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_incoming);
        }
    }

    // "list:N": a conversation list of kListRows rows in a column at the
    // left, row N (from 0) marked unread in green.
    static constexpr int kListRows = 5;
    static constexpr int kListLeft = 60, kListRight = 340, kListTop = 80, kListRowHeight = 64;
    static inline const QColor kUnreadGreen = QColor(0x07, 0xc1, 0x60);
    int listRow() const
    {
        if (!m_paint.startsWith(QLatin1String("list:")))
            return -1;
        bool ok = false;
        const int row = m_paint.mid(5).toInt(&ok);
        return ok && row >= 0 && row < kListRows ? row : -1;
    }
    static QRect listRowRect(int row)
    {
        return QRect(kListLeft, kListTop + row * kListRowHeight, kListRight - kListLeft, kListRowHeight);
    }

private:
    QString m_paint;
    QString m_incoming;
    ChatInput *m_input = nullptr;
};

struct Options {
    QString title;
    QString resClass;
    QString resName;
    QString type;
    quint32 transientFor = 0;
    QRect geometry;
    QString grab;
    int urgentAfterMs = 0;
    int urgentCount = 1;
    bool hidden = false;
    quint32 claimedPid = 0;  // _NET_WM_PID; 0: the probe's own
};

// While the probe holds the whole keyboard ("grab-keyboard"), as a screen
// locker or an open menu does, every key it is sent is reported.
bool keyboardGrabbed = false;

// Sets every attribute the tests control on the window.
void writeWindowProperties(xcb_window_t window, const Options &options, bool urgent)
{
    const QByteArray cls = options.resName.toUtf8() + '\0' + options.resClass.toUtf8() + '\0';
    setProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, cls.constData(), uint32_t(cls.size()));
    const QByteArray title = options.title.toUtf8();
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    setProperty(window, atom("_NET_WM_NAME"), utf8, 8, title.constData(), uint32_t(title.size()));
    // WM_NAME holds the title in Latin-1 where it can, else the UTF-8 bytes as
    // UTF8_STRING (what most toolkits do as well).
    const bool latin1 = std::all_of(options.title.cbegin(), options.title.cend(),
                                    [](QChar ch) { return ch.unicode() < 256; });
    const QByteArray wmName = latin1 ? options.title.toLatin1() : title;
    setProperty(window, XCB_ATOM_WM_NAME, latin1 ? xcb_atom_t(XCB_ATOM_STRING) : utf8, 8, wmName.constData(),
                uint32_t(wmName.size()));
    const uint32_t pid = options.claimedPid ? options.claimedPid : uint32_t(QCoreApplication::applicationPid());
    setProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    if (options.transientFor != 0)
        setProperty(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &options.transientFor, 1);
    else
        xcb_delete_property(connection(), window, XCB_ATOM_WM_TRANSIENT_FOR);
    const QByteArray typeName = "_NET_WM_WINDOW_TYPE_" + options.type.toUpper().toLatin1();
    const xcb_atom_t type = atom(typeName.constData());
    setProperty(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, &type, 1);
    // WM_HINTS: flags, input, initial_state, icon pixmap, icon window, icon
    // x/y, icon mask, window group. InputHint | StateHint (| UrgencyHint).
    uint32_t hints[9] = {1u | 2u | (urgent ? 256u : 0u), 1, 1, 0, 0, 0, 0, 0, 0};
    setProperty(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
}

// Grabs "Ctrl+Alt+K"-style chords on the root window, as another program
// holding the hotkey would. Returns the X error code, 0 on success.
int grabChord(const QString &chord, QJsonObject &report)
{
    const QStringList parts = chord.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return -1;
    uint16_t modifiers = 0;
    for (int i = 0; i < parts.size() - 1; ++i) {
        const QString m = parts[i].trimmed().toLower();
        if (m == QLatin1String("ctrl") || m == QLatin1String("control"))
            modifiers |= XCB_MOD_MASK_CONTROL;
        else if (m == QLatin1String("shift"))
            modifiers |= XCB_MOD_MASK_SHIFT;
        else if (m == QLatin1String("alt"))
            modifiers |= XCB_MOD_MASK_1;
        else if (m == QLatin1String("win") || m == QLatin1String("super") || m == QLatin1String("meta"))
            modifiers |= XCB_MOD_MASK_4;
        else
            return -1;
    }
    QString keyName = parts.last().trimmed();
    if (keyName.size() == 1)
        keyName = keyName.toLower();
    const unsigned long keysym = XStringToKeysym(keyName.toLatin1().constData());
    if (keysym == 0)
        return -1;

    xcb_connection_t *c = connection();
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *mapping =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!mapping)
        return -1;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    xcb_keycode_t keycode = 0;
    for (int k = 0; k < count && keycode == 0; ++k)
        for (int j = 0; j < perCode; ++j)
            if (syms[k * perCode + j] == keysym) {
                keycode = xcb_keycode_t(setup->min_keycode + k);
                break;
            }
    std::free(mapping);
    if (keycode == 0)
        return -1;
    report["keycode"] = keycode;
    report["modifiers"] = modifiers;
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, rootWindow(), modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

// Reports clicks (real ones through Qt, synthetic ones from the X event's
// send_event bit), focus changes, keys and grabbed chords.
class Observer : public QObject, public QAbstractNativeEventFilter
{
public:
    Observer(ProbeWindow *window, xcb_window_t id) : m_window(window), m_id(id) {}

    // Clicks on the companion popup are reported as "popup-click"; onPopupClick
    // runs after a left one.
    void watchPopup(ProbeWindow *popup, xcb_window_t id, std::function<void()> onPopupClick)
    {
        m_popup = popup;
        m_popupId = id;
        m_onPopupClick = std::move(onPopupClick);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        const bool synthetic = event->response_type & 0x80;
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS && synthetic) {
            auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
            if (press->event == m_id && !buttonName(press->detail).isEmpty()) {
                emitEvent({{"event", "click"}, {"x", press->event_x}, {"y", press->event_y},
                           {"button", buttonName(press->detail)}, {"synthetic", true}});
            } else if (m_popupId && press->event == m_popupId && !buttonName(press->detail).isEmpty()) {
                // Qt delivers the sent event as a press of its own as well.
                ++m_sentPopupPresses;
                popupClicked(press->event_x, press->event_y, press->detail, true);
            }
        } else if (kind == XCB_KEY_PRESS) {
            auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            if (press->event == rootWindow())
                emitEvent({{"event", "hotkey"}, {"keycode", press->detail}, {"state", press->state}});
            else if (keyboardGrabbed && press->event == m_id)
                emitEvent({{"event", "grab-key"}, {"keycode", press->detail}, {"state", press->state}});
        }
        return false;
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (m_popup && object->isWindowType() && object == m_popup->windowHandle()
            && event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int button = mouse->button() == Qt::LeftButton ? 1 : mouse->button() == Qt::RightButton ? 3 : 0;
            if (m_sentPopupPresses > 0)
                --m_sentPopupPresses;
            else if (button != 0)
                popupClicked(mouse->position().toPoint().x(), mouse->position().toPoint().y(), button, false);
            return false;
        }
        if (!object->isWindowType() || object != m_window->windowHandle())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *key = static_cast<QKeyEvent *>(event);
            emitEvent({{"event", "key"}, {"keysym", qint64(key->nativeVirtualKey())}, {"text", key->text()},
                       {"modifiers", modifierNames(key->modifiers())},
                       {"press", event->type() == QEvent::KeyPress}, {"repeat", key->isAutoRepeat()}});
            break;
        }
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int button = mouse->button() == Qt::LeftButton    ? 1
                               : mouse->button() == Qt::MiddleButton ? 2
                               : mouse->button() == Qt::RightButton  ? 3
                                                                     : 0;
            if (button != 0) {
                const QPoint pos = mouse->position().toPoint();
                emitEvent({{"event", "click"}, {"x", pos.x()}, {"y", pos.y()}, {"button", buttonName(button)},
                           {"synthetic", false}});
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            emitEvent({{"event", "focus"}, {"in", event->type() == QEvent::FocusIn}});
            break;
        default:
            break;
        }
        return false;
    }

private:
    void popupClicked(int x, int y, int button, bool synthetic)
    {
        emitEvent({{"event", "popup-click"}, {"x", x}, {"y", y}, {"button", buttonName(button)},
                   {"synthetic", synthetic}});
        if (button == 1 && m_onPopupClick)
            QTimer::singleShot(0, qApp, [this] { m_onPopupClick(); });
    }

    ProbeWindow *m_window;
    xcb_window_t m_id;
    ProbeWindow *m_popup = nullptr;
    xcb_window_t m_popupId = 0;
    int m_sentPopupPresses = 0;
    std::function<void()> m_onPopupClick;
};

// Parses "copy-text <text>": a JSON string when it starts with a quote (so
// line breaks can travel), else the rest of the line as it is.
QString textArgument(const QString &rest)
{
    if (rest.startsWith(QLatin1Char('"'))) {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + rest.toUtf8() + "]");
        if (doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isString())
            return doc.array().at(0).toString();
    }
    return rest;
}

QStringList listArgument(const QString &rest)
{
    if (rest.startsWith(QLatin1Char('['))) {
        QStringList list;
        for (const QJsonValue &v : QJsonDocument::fromJson(rest.toUtf8()).array())
            list.append(v.toString());
        return list;
    }
    return rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

class Commands
{
public:
    Commands(ProbeWindow *window, std::function<void(bool)> setUrgent)
        : m_window(window), m_setUrgent(std::move(setUrgent))
    {
    }

    void run(const QString &line)
    {
        const int space = int(line.indexOf(QLatin1Char(' ')));
        const QString command = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (command == QLatin1String("copy-text")) {
            clipboard->setText(textArgument(rest));
            emitEvent({{"event", "copied"}, {"what", "text"}});
        } else if (command == QLatin1String("copy-image")) {
            const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int w = args.value(0).toInt(), h = args.value(1).toInt();
            const QColor colour(args.value(2, QStringLiteral("#ff0000")));
            if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || !colour.isValid())
                return emitError(QStringLiteral("copy-image needs <width> <height> <#rrggbb>"));
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(colour);
            clipboard->setImage(image);
            emitEvent({{"event", "copied"}, {"what", "image"}, {"width", w}, {"height", h}});
        } else if (command == QLatin1String("copy-files")) {
            QList<QUrl> urls;
            for (const QString &path : listArgument(rest))
                urls.append(QUrl::fromLocalFile(path));
            if (urls.isEmpty())
                return emitError(QStringLiteral("copy-files needs at least one path"));
            auto *data = new QMimeData;
            data->setUrls(urls);
            clipboard->setMimeData(data);
            emitEvent({{"event", "copied"}, {"what", "files"}, {"count", int(urls.size())}});
        } else if (command == QLatin1String("draft")) {
            emitEvent({{"event", "draft"},
                       {"parts", m_window->input() ? m_window->input()->draftParts() : QJsonArray()}});
        } else if (command == QLatin1String("focus")) {
            m_window->activateWindow();
            m_window->raise();
            if (m_window->input())
                m_window->input()->setFocus(Qt::OtherFocusReason);
            emitEvent({{"event", "ack"}, {"command", command}});
        } else if (command == QLatin1String("grab-keyboard")) {
            // An active grab of the whole keyboard on the probe's window.
            xcb_connection_t *c = connection();
            xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
                c,
                xcb_grab_keyboard(c, 0, xcb_window_t(m_window->winId()), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC),
                nullptr);
            const int status = reply ? reply->status : -1;
            std::free(reply);
            keyboardGrabbed = status == XCB_GRAB_STATUS_SUCCESS;
            emitEvent({{"event", "ack"}, {"command", command}, {"status", status}});
        } else if (command == QLatin1String("ungrab-keyboard")) {
            xcb_ungrab_keyboard(connection(), XCB_CURRENT_TIME);
            syncWithServer();
            keyboardGrabbed = false;
            emitEvent({{"event", "ack"}, {"command", command}});
        } else if (command == QLatin1String("urgent")) {
            m_setUrgent(rest.trimmed() != QLatin1String("off"));
            emitEvent({{"event", "ack"}, {"command", command}});
        } else if (command == QLatin1String("incoming")) {
            // "incoming <row> <text>": a customer's message in conversation row.
            const int space = int(rest.indexOf(QLatin1Char(' ')));
            bool ok = false;
            const int row = rest.left(space).toInt(&ok);
            if (space < 0 || !ok || !m_window->showIncoming(row, textArgument(rest.mid(space + 1))))
                return emitError(QStringLiteral("incoming needs <row> (0..4) <text>"));
            emitEvent({{"event", "ack"}, {"command", command}, {"samples", m_window->samples()}});
        } else if (command == QLatin1String("popup-chat")) {
            // "popup-chat <name>": the reminder's next click opens chat name.
            if (!m_setPopupChat || rest.trimmed().isEmpty())
                return emitError(QStringLiteral("popup-chat needs --popup and a name"));
            m_setPopupChat(rest.trimmed());
            emitEvent({{"event", "ack"}, {"command", command}});
        } else if (command == QLatin1String("popup-show")) {
            if (!m_showPopup)
                return emitError(QStringLiteral("popup-show needs --popup"));
            m_showPopup();
            emitEvent({{"event", "ack"}, {"command", command}});
        } else if (command == QLatin1String("quit")) {
            emitEvent({{"event", "bye"}});
            QCoreApplication::quit();
        } else if (!command.isEmpty()) {
            emitError(QStringLiteral("unknown command: %1").arg(command));
        }
    }

    // What "popup-show" does (none without a popup).
    void setShowPopup(std::function<void()> show) { m_showPopup = std::move(show); }
    // What "popup-chat" does (none without a popup).
    void setPopupChat(std::function<void(const QString &)> set) { m_setPopupChat = std::move(set); }

private:
    ProbeWindow *m_window;
    std::function<void(bool)> m_setUrgent;
    std::function<void()> m_showPopup;
    std::function<void(const QString &)> m_setPopupChat;
};

bool parseGeometry(const QString &text, QRect &rect)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)x(\\d+)(?:([+-]\\d+)([+-]\\d+))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    rect = QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    return rect.width() > 0 && rect.height() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Only a real X server makes sense for this program.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt itself would take --name, --title and --geometry (X11 options), so
    // the probe's own arguments never reach it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("deskprobe"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays another program's chat window for the tests."));
    parser.addHelpOption();
    const QCommandLineOption title("title", "Window title (UTF-8).", "text", "Desk probe");
    const QCommandLineOption cls("class", "WM_CLASS class part.", "class", "DeskProbe");
    const QCommandLineOption name("name", "WM_CLASS instance part.", "name", "deskprobe");
    const QCommandLineOption type("type", "normal|utility|dialog|toolbar|menu|splash|notification.", "type", "normal");
    const QCommandLineOption transient("transient-for", "Owner window id (decimal or 0x hex).", "id");
    const QCommandLineOption geometry("geometry", "WxH+X+Y of the client area.", "geometry", "400x300+100+100");
    const QCommandLineOption paint("paint", "quadrants (red, green, blue, white), list:N (a conversation list, row N unread) or a colour.", "pattern");
    const QCommandLineOption grab("grab", "Grab this chord (\"Ctrl+Alt+K\") on the root window first.", "chord");
    const QCommandLineOption urgentAfter("urgent-after", "Set the urgency hint after this many ms.", "ms");
    const QCommandLineOption urgentCount("urgent-count", "How many times to raise the urgency hint.", "n", "1");
    const QCommandLineOption hidden("hidden", "Create the window but do not map it.");
    const QCommandLineOption noInput("no-input", "No input box: the window only paints.");
    // Any program may write any number into _NET_WM_PID.
    const QCommandLineOption claimedPid("pid", "The process id written into _NET_WM_PID (default: the probe's).", "pid");
    // A second top-level window of the same process, as a client's reminder
    // popup beside its workbench: "class|title|WxH+X+Y[|type]".
    const QCommandLineOption popup("popup", "A reminder popup window of this process: class|title|WxH+X+Y[|type].",
                                   "shape");
    // As a client does when its reminder is clicked: the popup closes and the
    // workbench comes to the front with its input focused.
    const QCommandLineOption popupCloses("popup-closes", "A left click on the popup closes it and raises the window.");
    // As a reminder that slides a little when clicked: the first left click
    // moves it right by this many pixels.
    const QCommandLineOption popupShifts("popup-shifts", "The first left click moves the popup right by px.", "px");
    // A busy program that gets to a paste late.
    const QCommandLineOption pasteReadDelay("paste-read-delay", "Ctrl+V reads the clipboard ms after the key.", "ms");
    const QCommandLineOption ctrlEndScrolls("ctrl-end-scrolls", "Ctrl+Home and Ctrl+End leave the input alone.");
    const QCommandLineOption ctrlEndAloneScrolls("ctrl-end-alone-scrolls", "Ctrl+End (no Shift) leaves the input alone.");
    // A chat input that takes only text.
    const QCommandLineOption textOnly("text-only", "Ctrl+V asks only for text/html, UTF8_STRING and STRING.");
    const QCommandLineOption requestStall("request-stall", "The text-only read stops ms between its requests.", "ms");
    parser.addOptions({title, cls, name, type, transient, geometry, paint, grab, urgentAfter, urgentCount, hidden,
                       noInput, popup, popupCloses, popupShifts, claimedPid, pasteReadDelay, ctrlEndScrolls,
                       ctrlEndAloneScrolls, textOnly, requestStall});
    parser.process(arguments);

    Options options;
    options.title = parser.value(title);
    options.resClass = parser.value(cls);
    options.resName = parser.value(name);
    options.type = parser.value(type).toLower();
    options.hidden = parser.isSet(hidden);
    options.grab = parser.value(grab);
    static const QRegularExpression typeRe(QStringLiteral("^[a-z_]+$"));
    if (!typeRe.match(options.type).hasMatch()) {
        std::fprintf(stderr, "deskprobe: bad --type\n");
        return 2;
    }
    if (parser.isSet(transient)) {
        bool ok = false;
        options.transientFor = parser.value(transient).toUInt(&ok, 0);
        if (!ok) {
            std::fprintf(stderr, "deskprobe: bad --transient-for\n");
            return 2;
        }
    }
    if (parser.isSet(claimedPid)) {
        bool ok = false;
        options.claimedPid = parser.value(claimedPid).toUInt(&ok);
        if (!ok || options.claimedPid == 0) {
            std::fprintf(stderr, "deskprobe: bad --pid\n");
            return 2;
        }
    }
    if (!parseGeometry(parser.value(geometry), options.geometry)) {
        std::fprintf(stderr, "deskprobe: bad --geometry (WxH+X+Y)\n");
        return 2;
    }
    if (parser.isSet(urgentAfter)) {
        options.urgentAfterMs = parser.value(urgentAfter).toInt();
        options.urgentCount = qMax(1, parser.value(urgentCount).toInt());
    }
    if (!connection()) {
        std::fprintf(stderr, "deskprobe: needs an X server (DISPLAY)\n");
        return 2;
    }

    if (!options.grab.isEmpty()) {
        QJsonObject report{{"event", "grabbed"}, {"chord", options.grab}};
        const int error = grabChord(options.grab, report);
        report["ok"] = error == 0;
        report["error"] = error;
        emitEvent(report);
    }

    ProbeWindow window(parser.value(paint), !parser.isSet(noInput));
    if (window.input() && parser.isSet(ctrlEndScrolls))
        window.input()->setCtrlEndScrolls(true);
    if (window.input() && parser.isSet(ctrlEndAloneScrolls))
        window.input()->setCtrlEndAloneScrolls(true);
    if (window.input() && parser.isSet(pasteReadDelay))
        window.input()->setPasteReadDelay(parser.value(pasteReadDelay).toInt());
    if (window.input() && parser.isSet(textOnly))
        window.input()->setTakesOnlyText();
    if (window.input() && parser.isSet(requestStall))
        window.input()->setRequestStall(parser.value(requestStall).toInt());
    window.setWindowTitle(options.title);
    window.setGeometry(options.geometry);
    const auto id = xcb_window_t(window.winId());
    bool urgent = false;
    writeWindowProperties(id, options, urgent);
    if (!options.hidden) {
        window.show();
        // show() rewrites some of the attributes; ours go last.
        writeWindowProperties(id, options, urgent);
    }
    xcb_flush(connection());

    auto setUrgent = [&](bool on) {
        urgent = on;
        writeWindowProperties(id, options, urgent);
        // Reported once the server has the new hints, so a reader on another
        // connection sees them as soon as it hears of the change.
        syncWithServer();
        emitEvent({{"event", "urgent"}, {"on", on}});
    };

    // The companion popup: painted, no input box, its own class and title.
    std::unique_ptr<ProbeWindow> popupWindow;
    xcb_window_t popupId = 0;
    if (parser.isSet(popup)) {
        const QStringList parts = parser.value(popup).split(QLatin1Char('|'));
        Options popupOptions = options;
        popupOptions.transientFor = 0;
        if (parts.size() < 3 || parts.size() > 4 || !parseGeometry(parts.at(2), popupOptions.geometry)
            || (parts.size() == 4 && !typeRe.match(parts.at(3)).hasMatch())) {
            std::fprintf(stderr, "deskprobe: bad --popup (class|title|WxH+X+Y[|type])\n");
            return 2;
        }
        popupOptions.resClass = parts.at(0);
        popupOptions.title = parts.at(1);
        if (parts.size() == 4)
            popupOptions.type = parts.at(3);
        popupWindow = std::make_unique<ProbeWindow>(QStringLiteral("#ffcc00"), false);
        popupWindow->setWindowTitle(popupOptions.title);
        popupWindow->setGeometry(popupOptions.geometry);
        popupId = xcb_window_t(popupWindow->winId());
        writeWindowProperties(popupId, popupOptions, false);
        popupWindow->show();
        writeWindowProperties(popupId, popupOptions, false);
        xcb_flush(connection());
    }

    Observer observer(&window, id);
    QString popupChat;  // the chat the reminder's click opens (popup-chat)
    if (popupWindow) {
        const bool closes = parser.isSet(popupCloses);
        const int shiftBy = parser.value(popupShifts).toInt();
        observer.watchPopup(popupWindow.get(), popupId, [&, closes, shift = shiftBy]() mutable {
            if (!popupChat.isEmpty() && window.input())
                window.input()->openChat(popupChat);
            if (shift != 0) {
                popupWindow->move(popupWindow->pos() + QPoint(shift, 0));
                shift = 0;
                syncWithServer();
                emitEvent({{"event", "popup-moved"}});
            }
            if (!closes || !popupWindow->isVisible())
                return;
            popupWindow->hide();
            window.activateWindow();
            window.raise();
            if (window.input())
                window.input()->setFocus(Qt::OtherFocusReason);
            syncWithServer();
            emitEvent({{"event", "popup-closed"}});
        });
    }
    app.installNativeEventFilter(&observer);
    app.installEventFilter(&observer);

    Commands commands(&window, setUrgent);
    if (popupWindow) {
        // A new reminder: the popup (closed by a click, or still open) comes
        // up again on top.
        commands.setShowPopup([&] {
            popupWindow->show();
            popupWindow->raise();
            syncWithServer();
        });
        commands.setPopupChat([&](const QString &name) { popupChat = name; });
    }
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false); // commands wait until the window is ready
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit(); // the test is gone
            return;
        }
        pending.append(buffer, int(n));
        int newline;
        while ((newline = int(pending.indexOf('\n'))) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            commands.run(line);
        }
    });

    // "ready" once the window is on screen (or at once for a hidden one).
    bool ready = false;
    auto announce = [&] {
        if (ready)
            return;
        ready = true;
        syncWithServer();
        const QRect g = window.geometry();
        emitEvent({{"event", "ready"}, {"window", qint64(id)}, {"popup", qint64(popupId)},
                   {"pid", QCoreApplication::applicationPid()},
                   {"geometry", QJsonObject{{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}}},
                   {"samples", window.samples()}});
        input.setEnabled(true);
        for (int i = 0; i < options.urgentCount && options.urgentAfterMs > 0; ++i) {
            QTimer::singleShot(options.urgentAfterMs * (i + 1), &app, [&] { setUrgent(true); });
            QTimer::singleShot(options.urgentAfterMs * (i + 1) + options.urgentAfterMs / 2, &app,
                               [&] { setUrgent(false); });
        }
    };
    if (options.hidden) {
        QTimer::singleShot(0, &app, announce);
    } else {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (window.windowHandle() && window.windowHandle()->isExposed()) {
                poll.stop();
                announce();
            }
        });
        poll.start(10);
        return app.exec();
    }
    return app.exec();
}
