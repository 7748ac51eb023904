#pragma once

#include <QHash>
#include <QString>

// What a chat client program's inputs do with the copy a read asks for
// (Ctrl+C), as clear evidence showed it, per client (its executable and
// window class, so that a new chat window of a known client needs no guess).
// Kept across program starts in a small file of the data folder.
//
// The rules of the evidence:
//  - an on-time copy says the client copies (on time), whatever came before;
//  - a late copy decides the send it came in, nothing more: two sends in a
//    row with a late copy (no on-time copy between) make the client one that
//    copies late; more late copies within one send count once;
//  - nothing at all (not even the program's own text copied out) makes a
//    client never seen to copy one that does not copy; a late copy after
//    that takes it back.
//
// The file: a compact JSON array of objects with "client" (text), "copies"
// ("on time", "late", "never" or "unknown") and "lateSends" (0..2). load()
// reads at most kMaxFileBytes; a file larger than that, or one that is not
// such an array, or holds more than kMaxClients rows, is set aside beside it
// ("<path>.damaged-<time>") with a log line naming the reason, and nothing is
// written over it where it could not be set aside. A row out of its bounds is
// skipped with a log line. save() replaces the file whole (or leaves it as it
// was), only when what is known changed; the file is a few kilobytes at most.
//
// GUI thread only.
class ClientCopying
{
public:
    enum class Copies {
        Unknown,
        OnTime,  // a read got the copy in time
        Late,    // copies came later than a read waits, in two sends in a row
        Never,   // a read of the program's own text got nothing, and no copy ever came
    };
    enum class Evidence { OnTime, Late, Nothing };

    static constexpr qint64 kMaxFileBytes = 64 * 1024;
    static constexpr int kMaxClients = 128;
    static constexpr int kMaxNameChars = 1024;

    explicit ClientCopying(QString path);

    Copies copies(const QString &client) const;
    // A send into a window of client begins: its late copies count once.
    void sendBegins(const QString &client);
    void note(const QString &client, Evidence evidence);

    // What the file holds (a program start).
    void load();
    // Everything forgotten, and the file written so (a new desktop: tests).
    void clear();

private:
    struct Known
    {
        Copies copies = Copies::Unknown;
        int lateSends = 0;      // sends in a row with a late copy
        quint64 send = 0;       // the send running into the client (sendBegins)
        quint64 lateSeen = 0;   // the send whose late copy was counted last (0: none)
    };
    void save();

    QString m_path;
    bool m_loaded = false;
    bool m_blocked = false;  // a file it could neither read nor set aside: not written
    QHash<QString, Known> m_known;
    quint64 m_sends = 0;
};
