#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <optional>

class DatabaseManager;

// A small note in the account's folder that an import is running or did not
// finish: which file, since when and how far the cloud has taken it. The
// import writes it when it starts and after every step the cloud accepted.
// It goes when the import completed, or when it ended before anything of the
// file could have reached the cloud; an import that stopped half-way keeps
// it. A note that is there at the next start tells of an import that did not
// finish (it failed half-way, or the program was killed or the machine went
// down): part of the file may be in the cloud, and the user is told so and
// offered to import the file again, which completes it (the cloud finds what
// it has). An import of the same file continues the note: it stays until
// that import completed. An import of another file keeps the earlier note
// behind its own ("earlier"), so that each is told in turn.
//
// Every write replaces the file whole: it is written beside the note, and a
// pool thread brings it to the disk, renames it over the note and brings the
// folder to the disk, so that a reader (or a start after a power cut) finds
// the previous note or the next one, never half of one, and no write waits
// for the disk on the GUI thread. The import waits for the first write
// (waitForNote) before anything of the file can reach the cloud: as long as
// the disk needs, with the event loop turning (the window is never held;
// the user is told the import waits for the disk and may cancel it). Later
// writes only bring the progress up to date: the import waits for each
// (waitUntilOnDisk) a short time that runs no event loop, so that nothing
// else (a second import, a sign-out, the application's quit, a language
// switch) starts half-way through the step that waits, and goes on without
// it when the disk is slower (the note before still tells of the import).
// A removal is
// brought to the disk as well; no write still on its way brings a removed
// note back.
class ImportRunRecord
{
    Q_DECLARE_TR_FUNCTIONS(ImportRunRecord)

public:
    struct State
    {
        QString filePath;
        bool overwrite = true;
        QDateTime startedAt;
        int categoriesTotal = 0;
        int scriptsTotal = 0;
        int phrasesTotal = 0;
        int categoriesDone = 0; // accepted by the cloud
        int scriptsDone = 0;
        int phrasesDone = 0;
        // Sent since, with no answer of the cloud yet: they may be in the
        // cloud as well.
        int categoriesUnanswered = 0;
        int scriptsUnanswered = 0;
        int phrasesUnanswered = 0;
    };

    // The note of the store's account; empty when no account's store is open.
    static QString pathFor(const DatabaseManager *database);
    // The note left by an import that did not end; nothing when there is
    // none. A note that cannot be read is removed (and logged), and so are
    // the files that writes of notes left beside it (a run that ended before
    // the disk had finished them) unless a write of this run still has them.
    static std::optional<State> pending(const QString &path);
    static bool remove(const QString &path);
    // The user gave up the import the note tells of first: the note goes,
    // or the earlier note kept behind it takes its place.
    static void discard(const QString &path);
    // The longest a wait for a progress write of a note holds the GUI
    // thread: well above what a healthy disk needs for a file this small.
    static constexpr int kWaitLimitMs = 50;
    // How long the wait for the first note goes before the user is told
    // that the import waits for the disk.
    static constexpr int kSlowNoteMs = 300;

    // Waits until every write and removal made so far has reached the disk.
    static void waitForDisk();
    // For tests: the wait limit (0: kWaitLimitMs).
    static void setWaitLimitForTesting(int ms);
    // For tests: told of each step that brings notes to the disk ("flush"
    // with the written file, "rename" and "remove" with the note, "flush
    // folder" with the folder), and "wait" and "waited" with the note when
    // an import waits for a write and when that wait ended, on the thread
    // that takes it.
    static void setDiskObserverForTesting(std::function<void(const QString &step, const QString &path)> observer);
    // What the user is told about a cut-off import: the file, when it began
    // and how far the cloud had taken it.
    static QString describe(const State &state);

    ImportRunRecord() = default;
    ~ImportRunRecord();
    ImportRunRecord(const ImportRunRecord &) = delete;
    ImportRunRecord &operator=(const ImportRunRecord &) = delete;

    // Starts the note at path (no note when the path is empty). A note of
    // the same file that is there already is continued: it stays as it is
    // until this import writes its own progress.
    void begin(const QString &path, const QString &filePath, bool overwrite);
    bool active() const { return !m_path.isEmpty(); }
    // This import continues a note that an earlier one left.
    bool continues() const { return m_continues; }
    State &state() { return m_state; }
    // The counts of the file; the progress a continued note holds stays
    // when they are those it was written with.
    void setTotals(int categories, int scripts, int phrases);
    // What the cloud has accepted so far (never less than the note said);
    // what was sent before has its answer.
    void setDone(int categories, int scripts, int phrases);
    // Records about to be sent beyond those accepted (0, 0, 0: the last
    // request was answered): until the cloud's answer is here, the note
    // tells that they may have arrived. Written only when it changes.
    void setUnanswered(int categories, int scripts, int phrases);
    // Writes the state as it is now.
    void save();
    // Waits until the last write is on the disk, at most the wait limit and
    // without running the event loop: true when the note is in place, else
    // false with why (the disk failed, or took longer than the limit: the
    // note before is in place then, and the write lands later).
    bool waitUntilOnDisk(QString *error = nullptr);

    // How the wait for the note an import starts with ended.
    enum class NoteWait {
        OnDisk,    // in place (or no note is kept)
        Failed,    // the disk refused it: *error says why
        Cancelled, // cancelWait() during the wait
        Quitting   // the application quits
    };
    // Waits until the last write is on the disk, as long as the disk needs,
    // with the event loop turning (user input too when userInput is set, so
    // that a cancel button can be pressed): nothing holds the window.
    // slow(true) is called once the wait has lasted kSlowNoteMs, and
    // slow(false) when such a wait ends.
    NoteWait waitForNote(QString *error, const std::function<void(bool slow)> &slow, bool userInput);
    // Ends a waitForNote under way (from a slot that runs in it).
    void cancelWait();
    // The import completed: its note goes (an earlier one takes its place).
    void end();
    // The import did not complete: its note stays for the next start.
    void keep();

private:
    QString m_path;
    State m_state;
    QJsonArray m_earlier; // notes of other files' imports, kept behind this one
    bool m_continues = false;
    QFuture<QString> m_write; // the last write: empty once on the disk, else why not
    QFuture<QString> m_late;  // a write a wait gave up on, while the disk has not finished it
    class QEventLoop *m_waitLoop = nullptr; // the loop of a waitForNote under way
    bool m_waitCancelled = false;
};
