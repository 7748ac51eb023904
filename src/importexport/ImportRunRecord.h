#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class DatabaseManager;

// A small note in the account's folder that an import is running: which
// file, since when and how far the cloud has taken it. The import writes it
// when it starts and after every step the cloud accepted, and removes it
// however it ends. A note that is still there at the next start tells of an
// import that was cut off (the program was killed or the machine went down):
// part of the file may be in the cloud, and the user is told so and offered
// to import the file again, which completes it (the cloud finds what it has).
//
// Every write replaces the file whole: it is written beside the note, and a
// pool thread brings it to the disk, renames it over the note and brings the
// folder to the disk, so that a reader (or a start after a power cut) finds
// the previous note or the next one, never half of one, and no write waits
// for the disk on the GUI thread. A removal is brought to the disk as well;
// no write still on its way brings a removed note back.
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
    };

    // The note of the store's account; empty when no account's store is open.
    static QString pathFor(const DatabaseManager *database);
    // The note left by an import that did not end; nothing when there is
    // none. A note that cannot be read is removed (and logged).
    static std::optional<State> pending(const QString &path);
    static bool remove(const QString &path);
    // Waits until every write and removal made so far has reached the disk.
    static void waitForDisk();
    // For tests: told of each step that brings notes to the disk ("flush"
    // with the written file, "rename" and "remove" with the note, "flush
    // folder" with the folder), on the thread that takes it.
    static void setDiskObserverForTesting(std::function<void(const QString &step, const QString &path)> observer);
    // What the user is told about a cut-off import: the file, when it began
    // and how far the cloud had taken it.
    static QString describe(const State &state);

    ImportRunRecord() = default;
    ~ImportRunRecord();
    ImportRunRecord(const ImportRunRecord &) = delete;
    ImportRunRecord &operator=(const ImportRunRecord &) = delete;

    // Starts the note at path (no note when the path is empty).
    void begin(const QString &path, const QString &filePath, bool overwrite);
    bool active() const { return !m_path.isEmpty(); }
    State &state() { return m_state; }
    // Writes the state as it is now.
    void save();
    // The import is over: the note goes.
    void end();

private:
    QString m_path;
    State m_state;
};
