#pragma once

// What the clipboard held before the program used it for itself, kept so
// that it can be put back: only the formats that carry the content. One text
// form (the others are the same text in another encoding), one form of a
// picture where the owner offers several (the others are made from it), and
// every other MIME format as offered; never a target of the selection
// protocol itself (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS, DELETE, ...)
// or another name that is not a MIME type.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QObject;

namespace tivra::platform {

struct KeptClipboard
{
    enum class State { Failed, Empty, Kept };
    State state = State::Failed;
    QList<QPair<QString, QByteArray>> formats;  // MIME type and bytes, as a QMimeData takes them
    QImage image;   // an image this process holds (the data of its own writes), not encoded
    QString error;  // Failed: why, for the log
    // Kept: the forms left out, each with why (an owner too slow to answer
    // one, or one too large), for the log. What answered is kept whole.
    QStringList skipped;
    // Kept so far, while a keep goes on: the forms still waited for.
    QStringList waiting;

    static KeptClipboard failed(const QString &why)
    {
        KeptClipboard k;
        k.error = why;
        return k;
    }
    bool ok() const { return state != State::Failed; }
};

// A format to fetch (its name as offered) and the MIME type it is kept as:
// the text is kept as UTF-8 "text/plain" whatever form it came in.
struct KeptFormat
{
    QString offered;
    QString as;
};
QList<KeptFormat> formatsToKeep(const QStringList &offered);

// The text of a kept text form's bytes: Latin-1 for the X11 "STRING" target,
// UTF-8 otherwise.
QByteArray keptTextBytes(const QString &offered, const QByteArray &bytes);

// What a copy out of a chat input holds, as a read of the input compares
// it: its text, where it offers a text of its own, and its pictures and
// files counted (a URL each, an <img> of its HTML each, one for a bare image).
// Only what the count needs is taken: the text, the HTML and the URL list;
// a bare image is known by the format it offers, its data never taken.
struct CopiedContent
{
    // Failed: a copy is there but did not come whole (its owner did not
    // answer, or it is too large). Empty: no copy (no owner, no formats).
    enum class State { Failed, Empty, Copied };
    State state = State::Failed;
    QString text;
    bool plain = false;  // it carries a text form, also an empty one
    int objects = 0;     // pictures and files
    QString error;       // Failed: why, for the log

    static CopiedContent failed(const QString &why)
    {
        CopiedContent c;
        c.error = why;
        return c;
    }
    static CopiedContent empty()
    {
        CopiedContent c;
        c.state = State::Empty;
        return c;
    }
};

// The formats a read of a copy takes: one text form (as "text/plain"), the
// HTML and the URL list, each where offered.
QList<KeptFormat> formatsToRead(const QStringList &offered);

// The content of a copy that offered these formats, from the bytes taken of
// those formatsToRead named (under their kept names).
CopiedContent copiedContent(const QStringList &offered, const QList<QPair<QString, QByteArray>> &taken);

// The same for data this process holds (no other program's answer waited for).
CopiedContent copiedInProcess(const QMimeData *data);

// What data holds, copied in this process: the formats to keep, and an image
// it carries as such. No encoding or decoding is made for data this process
// holds itself.
KeptClipboard keepInProcess(const QMimeData *data);

// The data that offers kept again (null when it held nothing).
QMimeData *mimeDataOf(const KeptClipboard &kept);

// Runs fetch on a thread of its own and hands its result to done on
// context's thread (not once context is gone).
// The application quits: a fetch under way gives up waiting for its owner
// (the threads are waited for at the quit).
bool clipboardThreadsStopping();

void keepOnThread(QObject *context, std::function<KeptClipboard()> fetch, std::function<void(KeptClipboard)> done);
void readOnThread(QObject *context, std::function<CopiedContent()> fetch, std::function<void(CopiedContent)> done);
// The same for a keep that asks ahead (Clipboard::keepContentAhead): fetch
// calls the first function it is given once the owner has been asked for
// every format, and asked then runs on context's thread, before done; each
// call of the second, with what came so far, runs answered there likewise.
using KeepAheadFetch = std::function<KeptClipboard(const std::function<void()> &asked,
                                                   const std::function<void(const KeptClipboard &)> &answered)>;
void keepAheadOnThread(QObject *context, KeepAheadFetch fetch, std::function<void()> asked,
                       std::function<void(KeptClipboard)> done, std::function<void(KeptClipboard)> answered);

} // namespace tivra::platform
