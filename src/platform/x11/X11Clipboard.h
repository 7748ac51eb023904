#pragma once

// The clipboard services that Windows reaches through native formats, on X11
// through QClipboard: the application's event loop answers other clients'
// selection requests, so what is set here is readable by every X client
// while the program runs. GUI thread.

#include "platform/Unsupported.h"
#include "platform/x11/X11Connection.h"

#include <QMetaObject>

#include <memory>

namespace tivra::platform::x11 {

class X11Clipboard : public UnsupportedClipboard
{
public:
    explicit X11Clipboard(X11Connection &connection);
    ~X11Clipboard() override;

    // The file as "text/uri-list" and "x-special/gnome-copied-files", which
    // file managers and toolkits read as a copied file; no text (an input
    // that takes only text gets nothing of it, not its path: FileListText).
    // The owner window plays no part on X11.
    DropWrite writeFileDrop(WindowId owner, const QString &pathAsHeld) override;
    bool hasFileDrop() override;
    // The X clipboard has no exclusive open: always available.
    Status probeOpen() override;
    // The "image/png" bytes the clipboard owner offers (for an image this
    // process put there, its PNG encoding), 1 byte to 80 MiB.
    RawPng readRegisteredPng(WindowId owner, bool enumerateByName) override;
    // X clients read "text/html" as HTML: the bare fragment goes there, the
    // Windows envelope is not used.
    void setHtmlFormat(QMimeData &data, const QByteArray &cfHtml, const QString &bareHtml) override;
    // Another client's clipboard is fetched on a thread of its own with a
    // connection of its own: an owner that is slow to encode, sends a large
    // image or does not answer holds that thread, never the event loop.
    void keepContent(QObject *context, std::function<void(KeptClipboard)> done) override;
    // Another client's clipboard: its list of formats, then every format to
    // keep asked for at once; asked once the server has sent the owner those
    // requests (it answers them before it hears that it lost the clipboard),
    // answered after each answer that came before the others.
    void keepContentAhead(QObject *context, std::function<void()> asked, std::function<void(KeptClipboard)> kept,
                          std::function<void(KeptClipboard)> answered) override;
    // Another client's copy is read the same way, and of it only the text,
    // the HTML and the URL list: never an image's data.
    void readCopy(QObject *context, std::function<void(CopiedContent)> done) override;

    // Other clients' requests for the clipboard's data (not only for its
    // list of targets) reach this program's selection owner, the
    // application's event loop: one paste's burst of them counts as one
    // read per client process once it has ended, naming that process and
    // what of the content it asked for (ReadWatch).
    bool seesContentReads() override { return m_readWatch != nullptr; }
    // The process whose client became CLIPBOARD's owner after it read the
    // program's last content (a clipboard manager keeping it), while it is.
    ProcessId contentKeeper() override;
    // Other clients' requests for the keeper's copy are seen where the
    // display records requests (RECORD).
    bool seesKeptCopyReads() override;
    // Wine serves its programs' clipboard reads from its desktop process
    // (explorer.exe), one per Wine server: reader is that process of the
    // server (the prefix) that target, a Wine process, runs on.
    bool readsOnBehalfOf(ProcessId reader, ProcessId target) override;
    // The CLIPBOARD selection owner's top-level client (a hidden window of
    // its own stands for itself): the server's word, not QClipboard's.
    WindowId ownerWindow() override;
    // A change of a window of the program's own through Qt's connection,
    // which Qt sees before then runs: Qt's time is past it (WriteStamp).
    void whenWritesCurrent(QObject *context, std::function<void()> then) override;

private:
    // At the application's quit: what this program holds on the clipboard
    // goes to the clipboard manager where one runs (CLIPBOARD_MANAGER,
    // SAVE_TARGETS); without one it goes with the program. The forms of
    // another client's clipboard still waited for then are logged: they are
    // lost.
    void handOverAtQuit();

    class ReadWatch;
    class WriteStamp;
    class FileListText;
    X11Connection &m_x;
    std::unique_ptr<FileListText> m_fileListText;  // before the read watch: it goes after it
    std::unique_ptr<ReadWatch> m_readWatch;
    std::unique_ptr<WriteStamp> m_writeStamp;
    QMetaObject::Connection m_quit;
};

// Another client's CLIPBOARD, fetched through a connection of its own to
// displayName (empty: $DISPLAY): its TARGETS, then the formats to keep, each
// once. A form whose owner leaves its answer (or a part of it) waiting
// longer than stepMs, or that would take the whole past maxBytes, is left
// out (KeptClipboard::skipped) and the others kept; it fails when none came
// or the list of formats did not. Any thread; it blocks for the owner's
// answers. With asked: every format to keep asked for at once, asked called
// once the owner was sent each request, and the answers taken as they come
// until answerMs after that, all together; answered, where given, is called
// after each one that came while others are still waited for, with what
// came so far (KeptClipboard::waiting names the others).
KeptClipboard fetchClipboard(const QByteArray &displayName, int stepMs, qint64 maxBytes,
                             const std::function<void()> &asked = {}, int answerMs = 0,
                             const std::function<void(const KeptClipboard &)> &answered = {});
// How long a keep of another client's clipboard around the program's own use
// (keepContentAhead) waits for the owner's answers once it asked: 15 s, all
// forms together. Tests shorten it.
void setKeptAnswerMs(int ms);
// Another client's CLIPBOARD as a read of a copy takes it, the same way, but
// any form that fails fails the read (a part of a copy is not the copy).
CopiedContent fetchCopy(const QByteArray &displayName, int stepMs, qint64 maxBytes);

} // namespace tivra::platform::x11
