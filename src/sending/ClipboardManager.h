#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/helpers/KeptClipboard.h"

#include <functional>
#include <memory>

class QClipboard;
class QMimeData;

namespace tivra::platform {
struct InputRecord;
}

// The send engine's door to the system clipboard. Every content the program
// puts on the clipboard goes through a writer here, and every such write is
// marked as the program's own, so that the clipboard history can tell it from
// what the user copies.
//
// The marks are class-wide (shared by every instance and by code that writes
// the clipboard without one) and may be used from any thread. The protocol
// for any code that writes the clipboard itself:
//   beginInternalWrite(); rememberInternalWrite(signature) for each part of
//   the content; the write; endInternalWrite() also when the write fails.
// The writers run on the GUI thread.
class ClipboardManager : public QObject
{
    Q_OBJECT

public:
    // How long after its last mark a write still counts as active, and how
    // long a remembered signature is kept when purging for a new mark.
    static constexpr int kInternalWriteWindowMs = 3000;
    // Remembered signatures kept after a purge.
    static constexpr int kMaxRecentWrites = 32;

    explicit ClipboardManager(QObject *parent = nullptr);
    ~ClipboardManager() override;

    // ---- Own-write marks ----
    static void beginInternalWrite();
    static void endInternalWrite();
    // True while an own write is open, or less than 3000 ms after the last mark.
    static bool isInternalWriteActive();
    static void rememberInternalWrite(const QString &signature);
    // True while a write is active; otherwise whether the signature was
    // remembered within the last windowMs (exact, case-sensitive).
    static bool isRecentInternalWrite(const QString &signature, int windowMs);
    // "files:" and the local paths, in the given order, joined by U+001F.
    static QString filesSignature(const QStringList &paths);
    // "imgmd5:" and the MD5 of the PNG encoding; "img:WxH" when that fails;
    // empty for a null image.
    static QString imageSignature(const QImage &image);

    // ---- Writers (GUI thread) ----
    // A text that is exactly one line break arms a Shift+Enter for the next
    // paste instead of writing anything.
    bool setText(const QString &text);
    bool setImage(const QImage &image);
    // The URLs (and the text when not empty) as one data object; true when
    // the clipboard reads back the first file.
    bool setFileUrls(const QList<QUrl> &urls, const QString &text = QString());
    // The paths that name existing files, through setFileUrls.
    bool setFiles(const QStringList &paths, const QString &text = QString());
    // The text (also when empty) and the image when not null, as one object.
    bool copyTextAndImage(const QString &text, const QImage &image);
    // The text when not empty and the image when not null, as one object.
    bool setTextAndImage(const QString &text, const QImage &image);
    // As setTextAndImage; true when the clipboard reads back text or an image.
    bool setTextAndImageVerified(const QString &text, const QImage &image);
    // The text and the image file's bytes under the MIME type of its ending,
    // with the decoded image; true when the clipboard reads back text or an image.
    bool setTextAndImageFile(const QString &text, const QString &imagePath);
    // As setTextAndImageFile, for the desktop client that wants that form.
    bool setContentForQQDesktop(const QString &text, const QString &imagePath);
    bool setHtml(const QString &html);
    // The text and the first of the images.
    bool setTextAndImages(const QString &text, const QList<QImage> &images);
    bool setHtmlTextAndImage(const QString &html, const QString &text, const QImage &image);
    // The text; with an image also the image and an RTF body of the text.
    bool setTextImageAndRtf(const QString &html, const QString &text, const QImage &image);
    // The text; with an image also the image and the HTML in a CF_HTML envelope.
    bool setTextImageAndHtml(const QString &html, const QString &text, const QImage &image);

    // The CF_HTML envelope (version 1.0, doctype body) that setTextImageAndHtml
    // puts under "text/html"; offsets count UTF-8 bytes.
    static QString cfHtmlEnvelope(const QString &html);
    // The RTF body of setTextImageAndRtf: non-ASCII characters and the RTF
    // control characters are escaped, so the body stays well formed.
    static QByteArray rtfBody(const QString &text);
    // The MIME type an image file's bytes go under, by the path's ending.
    static QString imageMimeTypeForPath(const QString &path);

    // Adds the formats that keep a write of the program's own out of the
    // clipboard history and the cloud clipboard (where the system has them);
    // every writer here does it. For code that writes the clipboard itself.
    static void markOwnWrite(QMimeData &data);
    // Puts data on the clipboard as the program's own content, taking it:
    // marked as above, through the platform, which hears who reads it. For
    // code that writes the clipboard itself; every writer here does it.
    static void placeOwn(QMimeData *data);

    // ---- The user's clipboard around the program's own use (GUI thread) ----
    // What the clipboard holds, kept to be put back. done(saved) runs later
    // on context's thread (never once context is gone): another program's
    // content is fetched off the GUI thread, and only the formats its content
    // needs (one text form, one encoding of an image, its other MIME formats;
    // no protocol target); the program's own data is shared, not copied.
    // saved->ok() is false (saved->error says why, and it is logged) when it
    // could not be kept: then nothing may take the clipboard's place. A read
    // of what an input copied can take it the same way (its data:
    // tivra::platform::mimeDataOf), so that no owner holds the GUI thread.
    using SavedClipboard = std::shared_ptr<const tivra::platform::KeptClipboard>;
    void saveUserClipboard(QObject *context, std::function<void(SavedClipboard saved)> done);
    // The same, asking ahead (Clipboard::keepContentAhead): asked once the
    // clipboard may be used, kept with what was kept, on X11 possibly later
    // (never when the save failed before asked); meanwhile answered, where
    // given, with what came so far each time one of several forms came.
    void saveUserClipboardAhead(QObject *context, std::function<void()> asked,
                                std::function<void(SavedClipboard saved)> kept,
                                std::function<void(SavedClipboard soFar)> answered = {});
    // Puts saved back as an own write: the content it held, an empty
    // clipboard empty again. False, and nothing changed, for a failed save.
    bool restoreUserClipboard(const SavedClipboard &saved);
    // While the rest of it is waited for: what came so far of the user's
    // clipboard (null or nothing: an empty placeholder), as an own write.
    // The data placed, by which the caller tells whether it still stands;
    // null without a clipboard.
    QMimeData *holdUserClipboard(const SavedClipboard &soFar);

    // ---- Synthetic keys (GUI thread) ----
    // Each types one key combination into whatever window has the keyboard
    // focus, as one input batch: the Alt, Shift and Windows keys the user is
    // holding are lifted first and pressed again at the end, so the target
    // sees the bare combination and the keyboard state is unchanged. Ctrl is
    // never lifted. True when the system took every event of the batch.
    // Nothing is typed, and keysWithheld tells why, while the keyboard focus
    // lies outside the foreground window or another program holds the keyboard.
    // Ctrl+V; Shift+Enter instead (once) after a lone line break was written.
    bool simulatePaste();
    bool simulateEnter();
    bool simulateShiftEnter();
    // count BackSpaces, a few to a batch; false (and the rest not typed) when
    // a batch was not taken, or while Ctrl is held: Ctrl+BackSpace would take
    // a whole word.
    bool simulateBackspaces(int count);
    // Any other combination (press/release pairs as listed) under the same
    // rules, as one batch however long; operation opens the failure's log
    // line.
    bool simulateKeys(const char *operation, const QList<QPair<quint32, bool>> &combination)
    {
        return sendKeyBatch(operation, combination);
    }

    // Batch builders. The releases of the held modifiers from index on,
    // while fewer than limit records are filled; a null batch returns index.
    static int appendHeldModifierReleases(tivra::platform::InputRecord *batch, int index, int limit = 8);
    // The releases again as presses, while fewer than 24 records are filled.
    static int appendModifierRepresses(tivra::platform::InputRecord *batch, int index,
                                       const tivra::platform::InputRecord *releases, int count);

    bool hasPendingShiftEnter() const { return m_pendingShiftEnter; }
    void resetPendingShiftEnter() { m_pendingShiftEnter = false; }
    // Clears the pending Shift+Enter and the clipboard.
    void clear();
    QImage clipboardImage() const;

signals:
    // A key combination was not typed: the keys would not have reached the
    // foreground window. reason is for the user.
    void keysWithheld(const QString &reason);

private:
    // Marks data as an own write and hands it to the clipboard.
    void put(QMimeData *data);
    // Sends combination (press/release pairs as listed) between the lifted
    // and re-pressed held modifiers; logs failures with the operation's text.
    bool sendKeyBatch(const char *operation, const QList<QPair<quint32, bool>> &combination);
    static bool isLoneLineBreak(const QString &text);
    // Arms Shift+Enter when the text is a lone line break; true when it did.
    bool armLoneLineBreak(const QString &text);
    // Shared body of setTextAndImageFile and setContentForQQDesktop.
    bool writeTextAndImageFile(const QString &text, const QString &imagePath, const char *operation);
    // Whether the clipboard's current data holds text or an image.
    bool readBackHasTextOrImage() const;
    // The frame of a writer: false without a clipboard; with armsLineBreak a
    // lone line break only arms Shift+Enter; otherwise write runs as one own
    // write (the pending Shift+Enter dropped) and its result is returned.
    bool ownWrite(const QString &text, bool armsLineBreak, const std::function<bool()> &write);
    // Marks the text and the image (each where given) as own writes and
    // builds the data that carries them: the HTML first where given, then the
    // text where not empty (or always, with alwaysText), then the image where
    // not null. The caller holds the write scope and hands the data on.
    static QMimeData *markedData(const QString &text, const QImage &image, const QString &html = QString(),
                                 bool alwaysText = false);
    // Shared body of setTextImageAndRtf and setTextImageAndHtml: the text,
    // with an image also the image and, where not empty, extra under format.
    bool writeTextImageAnd(const QString &html, const QString &text, const QImage &image, const QString &format,
                           const QByteArray &extra);

    QPointer<QClipboard> m_clipboard;
    bool m_pendingShiftEnter = false;
};
