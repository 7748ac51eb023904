#pragma once

// A chat input on the fake desktop: what another program's chat window makes
// of the input that reaches it while its window tree is in the foreground.
//  - Ctrl+V (Ctrl held by the program or physically, Alt not) takes a paste
//    snapshot of the clipboard into the draft. First match wins: local file
//    URLs (image files as image parts, others as file parts); HTML (its text,
//    then its <img> sources as image parts); an image; text. A busy client
//    (setPasteReadDelay) reads the clipboard only that long after the key.
//    Each snapshot counts as a read of the clipboard's content by the
//    window's process (Clipboard::contentReads). An input that takes only
//    text (setTakesOnlyText) takes the text of what is offered, HTML's
//    text included, and no picture or file; offered none, it takes nothing.
//  - Shift+Enter adds a line break; Ctrl+Enter and Alt+Enter are keys only;
//    Enter submits the draft as one message (an empty draft sends nothing).
//  - A plain letter, digit or space is typed into the draft; BackSpace takes
//    the character (a line break is one), picture or file before the caret.
//    Everything goes in at the caret, which moves on behind it; Home and End
//    put the caret at the start and the end (setCaret anywhere, as a click
//    into the text would).
//  - Ctrl+A selects the whole draft: the next BackSpace or Delete removes
//    it, the next text or paste replaces it; End or Home end the selection.
//    Ctrl+C with the draft selected copies it (its text; a picture in it as
//    an <img> of HTML, a file as its URL); with nothing selected it copies
//    nothing (setCopiesObjectMarks: with U+FFFC in the text where a picture
//    or file stands). A client set to copy in a form of its own
//    (setCopiesOwnForm) puts only that form on the clipboard at every
//    Ctrl+C, the selection or nothing: its input cannot be read. A copy
//    comes on the loop's next turn, or later (setCopyDelay).
//  - Each conversation of the client has its own draft and caret
//    (setConversation switches, as a click on another chat would); messages
//    carry the conversation they went to.
//  - A click (real, or posted when accepted) is recorded with its client point
//    and activates the window.
//  - An accepted file drop adds a file (or image) part at the caret.
// Events use the desk probe's vocabulary: paste, key, message, click, focus,
// drop; parts are text, image and file.

#include "platform/Types.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tivra::platform::testing {

struct ChatPart
{
    QString type;  // "text", "image", "file"
    QString text;  // text parts
    QSize imageSize;  // image parts, when known
    QString file;  // image and file parts from a file: its path
    // "text:hello\nworld", "image:8x8", "image:a.png", "file:report.pdf"
    QString describe() const;
    bool operator==(const ChatPart &o) const
    {
        return type == o.type && text == o.text && imageSize == o.imageSize && file == o.file;
    }
};

struct ChatMessage
{
    qint64 ms = 0;
    QString conversation;
    QList<ChatPart> parts;
    // The parts' descriptions joined by " + ".
    QString describe() const;
};

struct ChatEvent
{
    qint64 ms = 0;
    QString event;   // "paste", "key", "message", "click", "focus", "drop"
    QString detail;  // "text,image 8x8", "Ctrl+Enter", "text:a + image:8x8", "120,40 left posted", "in"
    QString line() const;  // "t=200 paste text"
};

class FakePlatform;

class FakeChatInput
{
public:
    WindowId window() const { return m_window; }

    QList<ChatMessage> messages() const;
    QStringList messageTexts() const;  // describe() of each message
    QList<ChatEvent> events() const;
    QStringList eventLines() const;
    // The draft of the conversation shown now, or of a given one.
    QList<ChatPart> draft() const;
    QList<ChatPart> draft(const QString &conversation) const;
    QString draftText() const;  // the text parts of the shown draft
    QList<QPoint> clicks() const;  // client points
    // The conversation shown now ("" at the start).
    QString conversation() const;
    void setConversation(const QString &conversation);
    // The caret in the shown draft: characters, pictures and files before it.
    int caret() const;
    void setCaret(int units);

    void setAcceptsDrops(bool accepts);
    void setAcceptsPostedClicks(bool accepts);
    void setCopiesOwnForm(bool own);
    // Ctrl+V's snapshot is taken ms after the key on the clock (0: at once).
    void setPasteReadDelay(int ms);
    // Ctrl+V asks only for the clipboard's text formats.
    void setTakesOnlyText(bool only);
    // Ctrl+V first asks for a format the content lacks (a read that takes
    // nothing, heard at once), and takes its snapshot only ms later, as a
    // client that stalls between its requests (0: one read).
    void setReadStall(int ms);
    // The client answers a copy this long after its Ctrl+C (virtual ms; 0:
    // on the loop's next turn).
    void setCopyDelay(int ms);
    // An input that swallows Ctrl+C: nothing is ever copied out of it.
    void setCopiesNothing(bool nothing);
    // Its copy's text holds U+FFFC where a picture or file stands (as a
    // rich-text edit's does), beside the picture's <img> or the file's URL.
    void setCopiesObjectMarks(bool marks);
    // Ctrl+Shift+Home does nothing in the input (a client keeps it for
    // itself); Shift+Home still selects to the start.
    void setKeepsSelectToStart(bool keeps);
    bool acceptsDrops() const;
    bool acceptsPostedClicks() const;
    void clear();

private:
    friend class FakePlatform;
    friend class FakeFileDrag;
    FakeChatInput(FakePlatform &owner, WindowId window)
        : m_owner(owner)
        , m_window(window)
    {
    }

    // Called with the platform's lock held.
    void addEvent(qint64 ms, const QString &event, const QString &detail);
    void addParts(const QList<ChatPart> &parts);
    void addText(const QString &text);
    void backspace();
    void submit(qint64 ms);
    // Whole-draft selection, the caret keys and the copy (its clipboard
    // content; empty when nothing is copied). Home and End with Shift select
    // from where the caret stands to the start or the end; Left and Right
    // end a selection at its start or its end, and otherwise move the caret.
    void selectAll()
    {
        m_selectedAll = !m_draft.isEmpty();
        m_anchor = -1;
    }
    void caretHome(bool select = false);
    void caretEnd(bool select = false);
    void caretStep(int step);
    QList<ChatPart> copySelection() const;
    // Puts parts in at the caret (over the selection).
    void insertParts(const QList<ChatPart> &parts);
    void removeSelection();
    int draftUnits() const;

    FakePlatform &m_owner;
    WindowId m_window = 0;
    QList<ChatMessage> m_messages;
    QList<ChatEvent> m_events;
    QList<ChatPart> m_draft;
    int m_caret = 0;
    bool m_selectedAll = false;
    int m_anchor = -1;  // a selection's other end (the caret its moving end); -1: none
    QString m_conversation;
    struct Stored
    {
        QList<ChatPart> draft;
        int caret = 0;
    };
    QHash<QString, Stored> m_others;  // the drafts of the conversations not shown
    QList<QPoint> m_clicks;
    bool m_acceptsDrops = true;
    bool m_acceptsPostedClicks = false;
    bool m_copiesOwnForm = false;
    int m_pasteReadDelayMs = 0;
    int m_readStallMs = 0;
    bool m_takesOnlyText = false;
    int m_copyDelayMs = 0;
    bool m_copiesNothing = false;
    bool m_copiesObjectMarks = false;
    bool m_keepsSelectToStart = false;
};

} // namespace tivra::platform::testing
