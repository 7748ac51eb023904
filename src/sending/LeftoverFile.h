#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One record of what a send left unsent in a chat client's input: the root
// window and its process and class (so that a window of the same number
// after a restart is known for another one), the conversation where the
// sender knows it, the text it pasted and its number of pictures and files.
struct LeftoverRow
{
    quint64 window = 0;
    quint32 pid = 0;
    QString windowClass;
    QString conversation;
    QString text;
    int objects = 0;
    bool titled = false;  // the conversation is the window's title (a manual send's)
};

// The file that keeps those records across a restart of the program: a
// compact JSON array of objects with "window" (a decimal string), "pid",
// "class", "conversation", "text" and "objects", and "titled" (true) where
// the conversation is the window's title (a file without it: not).
//
// load() reads it on the calling thread, with bounds: a file larger than
// kMaxFileBytes is not read, and one that is not such an array (or holds
// more than kMaxRows rows, or cannot be opened) is set aside beside it
// (renamed "<path>.damaged-<time>") with a log line naming the reason, before
// anything could write over it. A row whose values are out of their range is
// skipped with a log line. The rows save() writes meet the same bounds.
//
// save() only hands the rows over: a pool thread writes them (replacing the
// file whole, or not at all), the latest rows winning over ones not yet
// written. It writes nothing before this object has loaded the file, nor
// after a file it could neither read nor set aside: records it did not load
// are never written over. flush() waits until the rows handed over are
// written (at the program's exit, tests).
class LeftoverFile
{
public:
    // Bounds of one file. Records are one per chat input with an unsent
    // paste, and a paste is at most a script's text.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static constexpr int kMaxRows = 64;
    static constexpr int kMaxTextChars = 20000;
    static constexpr int kMaxNameChars = 1024;   // class and conversation
    static constexpr int kMaxObjects = 1000;

    explicit LeftoverFile(QString path);
    QList<LeftoverRow> load();
    // Whether the last load() lost records: a file it could not read (set
    // aside or not), or a row it skipped.
    bool lostRows() const;
    void save(QList<LeftoverRow> rows);
    void flush();

    // Tests: writeStarts runs on the writing thread as a write starts. An
    // empty function removes it.
    static void setWriteHook(std::function<void()> writeStarts);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
