#include "importexport/ImportRunRecord.h"

#include "importexport/ImportExportTexts.h"
#include "importexport/OffGuiThread.h"
#include "platform/helpers/BoundedFile.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char kFileName[] = "import-running.json";

int intOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toInt();
}

// What the disk holds of the notes: every write goes to a fresh file beside
// the note, and a pool thread brings that file to the disk, renames it over
// the note and brings the folder's entry to the disk, in that order, so that
// a power cut leaves the previous note or the next one, never an empty one.
// A write that a newer one of the same note has overtaken is dropped, and
// none is renamed into place once the note has been removed.
struct NoteQueue
{
    QMutex mutex;
    QHash<QString, quint64> latest;     // note -> the newest write handed over
    QHash<QString, quint64> generation; // note -> bumped by every removal
    quint64 sequence = 0;
    QHash<QString, QFuture<QString>> lastWrite; // note -> its newest write handed over
    QSet<QString> inHand; // files written beside a note that its writes have not yet renamed or removed
    std::function<void(const QString &, const QString &)> observer;
};

NoteQueue &queue()
{
    static NoteQueue q;
    return q;
}

void observe(const char *step, const QString &path)
{
    std::function<void(const QString &, const QString &)> observer;
    {
        QMutexLocker lock(&queue().mutex);
        observer = queue().observer;
    }
    if (observer)
        observer(QLatin1String(step), path);
}

void flushFolder(const QString &path)
{
#if !defined(Q_OS_WIN)
    const QString folder = QFileInfo(path).absolutePath();
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
    observe("flush folder", folder);
#else
    Q_UNUSED(path);
#endif
}

std::atomic<int> &waitLimitMs()
{
    static std::atomic<int> ms{ImportRunRecord::kWaitLimitMs};
    return ms;
}

QThreadPool &notePool()
{
    // One thread: the writes of a note reach the disk in the order made.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

QString ImportRunRecord::pathFor(const DatabaseManager *database)
{
    if (!database || !database->isInitialized())
        return QString();
    const QString store = database->database().databaseName();
    if (store.isEmpty() || store == QLatin1String(":memory:"))
        return QString();
    return QFileInfo(store).absoluteDir().filePath(QLatin1String(kFileName));
}

namespace {

// The note as it is on the disk; empty when there is none or it cannot be
// read (why then in *why): only a regular file within the bound, without
// waiting on a FIFO in its place.
QJsonObject readNote(const QString &path, QString *why = nullptr)
{
    const tivra::platform::helpers::BoundedFile file = tivra::platform::helpers::BoundedFile::read(path, 256 * 1024);
    if (!file.ok()) {
        if (why)
            *why = file.error;
        return QJsonObject();
    }
    QJsonParseError error{};
    const QJsonObject note = QJsonDocument::fromJson(file.bytes, &error).object();
    if (why)
        *why = error.error != QJsonParseError::NoError ? error.errorString() : QString();
    return note;
}

QString fileOf(const QJsonObject &o)
{
    return o.value(QLatin1String("file")).toString();
}

QJsonObject toJson(const ImportRunRecord::State &state)
{
    return QJsonObject{{QStringLiteral("file"), state.filePath},
                       {QStringLiteral("overwrite"), state.overwrite},
                       {QStringLiteral("started_at"), state.startedAt.toString(Qt::ISODate)},
                       {QStringLiteral("categories_total"), state.categoriesTotal},
                       {QStringLiteral("scripts_total"), state.scriptsTotal},
                       {QStringLiteral("phrases_total"), state.phrasesTotal},
                       {QStringLiteral("categories_done"), state.categoriesDone},
                       {QStringLiteral("scripts_done"), state.scriptsDone},
                       {QStringLiteral("phrases_done"), state.phrasesDone},
                       {QStringLiteral("categories_unanswered"), state.categoriesUnanswered},
                       {QStringLiteral("scripts_unanswered"), state.scriptsUnanswered},
                       {QStringLiteral("phrases_unanswered"), state.phrasesUnanswered}};
}

ImportRunRecord::State fromJson(const QJsonObject &o)
{
    ImportRunRecord::State state;
    state.filePath = fileOf(o);
    state.overwrite = o.value(QLatin1String("overwrite")).toBool(true);
    state.startedAt = QDateTime::fromString(o.value(QLatin1String("started_at")).toString(), Qt::ISODate);
    state.categoriesTotal = intOf(o, "categories_total");
    state.scriptsTotal = intOf(o, "scripts_total");
    state.phrasesTotal = intOf(o, "phrases_total");
    state.categoriesDone = intOf(o, "categories_done");
    state.scriptsDone = intOf(o, "scripts_done");
    state.phrasesDone = intOf(o, "phrases_done");
    state.categoriesUnanswered = intOf(o, "categories_unanswered");
    state.scriptsUnanswered = intOf(o, "scripts_unanswered");
    state.phrasesUnanswered = intOf(o, "phrases_unanswered");
    return state;
}

// The notes of a file, the one told first at the head.
QList<QJsonObject> notesOf(const QJsonObject &o)
{
    QList<QJsonObject> notes;
    if (fileOf(o).isEmpty())
        return notes;
    QJsonObject head = o;
    head.remove(QStringLiteral("earlier"));
    notes << head;
    for (const QJsonValue &v : o.value(QLatin1String("earlier")).toArray())
        if (!fileOf(v.toObject()).isEmpty())
            notes << v.toObject();
    return notes;
}

QJsonObject withEarlier(QJsonObject head, const QJsonArray &earlier)
{
    if (!earlier.isEmpty())
        head.insert(QStringLiteral("earlier"), earlier);
    return head;
}

QFuture<QString> readyFuture(const QString &value)
{
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    promise.start();
    promise.addResult(value);
    promise.finish();
    return future;
}

bool sameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// Hands the note's next content to the note's pool thread: written beside the
// note here, brought to the disk, renamed over the note and the folder brought
// to the disk there. The future gives empty once the write is in place (or a
// newer one has overtaken it), else why it is not.
QFuture<QString> queueWrite(const QString &path, const QJsonObject &note)
{
    const QByteArray bytes = QJsonDocument(note).toJson(QJsonDocument::Compact);
    NoteQueue &q = queue();
    quint64 sequence = 0;
    quint64 generation = 0;
    {
        QMutexLocker lock(&q.mutex);
        sequence = ++q.sequence;
        generation = q.generation.value(path);
    }
    const QString written = QFileInfo(path + QStringLiteral(".part%1").arg(sequence)).absoluteFilePath();
    {
        QMutexLocker lock(&q.mutex);
        q.inHand.insert(written);
    }
    // Every way the write ends lets go of its file (under the mutex).
    const auto letGo = [written] { queue().inHand.remove(written); };
    QFile file(written);
    const bool complete = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    const QString fileError = file.errorString();
    file.close();
    if (!complete) {
        QFile::remove(written);
        {
            QMutexLocker lock(&q.mutex);
            letGo();
        }
        qWarning().noquote() << "ImportRunRecord: cannot write the note of the running import:" << path << fileError;
        return readyFuture(fileError);
    }
    QMutexLocker lock(&q.mutex);
    q.latest.insert(path, sequence);
    const QFuture<QString> write = QtConcurrent::run(&notePool(), [path, written, sequence, generation, letGo]() -> QString {
        NoteQueue &q = queue();
        auto overtaken = [&] {
            return q.latest.value(path) != sequence || q.generation.value(path) != generation;
        };
        {
            QMutexLocker lock(&q.mutex);
            if (overtaken()) {
                QFile::remove(written);
                letGo();
                return QString();
            }
        }
        const QString flushError = flushToDisk(written);
        observe("flush", written);
        QString failed;
        {
            QMutexLocker lock(&q.mutex);
            if (overtaken()) {
                QFile::remove(written);
                letGo();
                return QString();
            }
            letGo();
            std::error_code renamed;
            if (!flushError.isEmpty()) {
                failed = flushError;
            } else {
                std::filesystem::rename(std::filesystem::u8path(written.toStdString()),
                                        std::filesystem::u8path(path.toStdString()), renamed);
                if (renamed)
                    failed = QString::fromLocal8Bit(renamed.message().c_str());
            }
            if (!failed.isEmpty()) {
                qWarning().noquote() << "ImportRunRecord: cannot bring the note to the disk:" << path << failed;
                QFile::remove(written);
                return failed;
            }
        }
        observe("rename", path);
        flushFolder(path);
        return QString();
    });
    q.lastWrite.insert(path, write);
    return write;
}

// Removes the files that writes of the note left beside it and that no write
// of this process has in hand: those of a run that ended before the disk
// had finished them (they never became the note), and those overtaken here.
void removeLeftParts(const QString &path)
{
    const QFileInfo note(path);
    const QDir folder = note.absoluteDir();
    QMutexLocker lock(&queue().mutex);
    for (const QString &left : folder.entryList({note.fileName() + QStringLiteral(".part*")}, QDir::Files)) {
        const QString file = folder.absoluteFilePath(left);
        if (!queue().inHand.contains(file))
            QFile::remove(file);
    }
}

// Waits for a write of a note without running the event loop (nothing
// else can start meanwhile: no second import, sign-out or quit acts half-way
// through the step that waits), for at most the wait limit: whether it is done.
bool waitForWrite(const QFuture<QString> &write)
{
    return !write.isValid() || waitForPoolWithin(notePool(), write, waitLimitMs().load());
}

// Waits for the writes of the note still on their way: what the disk holds
// is then the note as last written (unless the disk took longer than the
// wait limit: the last write then overtakes them).
void settle(const QString &path)
{
    QFuture<QString> write;
    {
        QMutexLocker lock(&queue().mutex);
        write = queue().lastWrite.value(path);
    }
    if (!waitForWrite(write))
        qWarning().noquote() << "ImportRunRecord: an earlier write of the note is not on the disk yet:" << path;
}

} // namespace

std::optional<ImportRunRecord::State> ImportRunRecord::pending(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    removeLeftParts(path);
    if (!QFile::exists(path))
        return std::nullopt;
    QString why;
    const QList<QJsonObject> notes = notesOf(readNote(path, &why));
    if (notes.isEmpty()) {
        // Kept beside its place, whatever it is (a folder included), so that
        // the next note can be written there; no write on its way lands
        // after this.
        NoteQueue &q = queue();
        QMutexLocker lock(&q.mutex);
        ++q.generation[path];
        DatabaseManager::setUnreadableFileAside(path, QStringLiteral("ImportRunRecord: unreadable note of an earlier import:"),
                                                why);
        return std::nullopt;
    }
    return fromJson(notes.first());
}

void ImportRunRecord::discard(const QString &path)
{
    settle(path);
    QList<QJsonObject> notes = notesOf(readNote(path));
    if (notes.size() < 2) {
        remove(path);
        return;
    }
    QJsonArray earlier;
    for (qsizetype i = 2; i < notes.size(); ++i)
        earlier.append(notes.at(i));
    queueWrite(path, withEarlier(notes.at(1), earlier));
}

bool ImportRunRecord::remove(const QString &path)
{
    if (path.isEmpty())
        return true;
    bool removed = true;
    {
        // No write still on its way lands after this.
        NoteQueue &q = queue();
        QMutexLocker lock(&q.mutex);
        ++q.generation[path];
        removed = !QFile::exists(path) || QFile::remove(path);
    }
    if (removed) {
        observe("remove", path);
        notePool().start([path] { flushFolder(path); });
    }
    return removed;
}

void ImportRunRecord::waitForDisk()
{
    notePool().waitForDone();
}

void ImportRunRecord::setWaitLimitForTesting(int ms)
{
    waitLimitMs() = ms > 0 ? ms : kWaitLimitMs;
}

void ImportRunRecord::setDiskObserverForTesting(std::function<void(const QString &, const QString &)> observer)
{
    QMutexLocker lock(&queue().mutex);
    queue().observer = std::move(observer);
}

QString ImportRunRecord::describe(const State &state)
{
    QString text = tr("上次导入没有完成：%1").arg(QDir::toNativeSeparators(state.filePath));
    if (state.startedAt.isValid())
        text += tr("\n开始于 %1。").arg(state.startedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    if (state.categoriesTotal + state.scriptsTotal + state.phrasesTotal == 0)
        text += tr("\n中断时文件还在读取中，云端尚未收到内容。");
    else
        text += tr("\n中断前云端已收到：%1。")
                    .arg(tr("%1/%n 个分类", nullptr, state.categoriesTotal).arg(state.categoriesDone) + tr("，")
                         + tr("%1/%n 个话术", nullptr, state.scriptsTotal).arg(state.scriptsDone) + tr("，")
                         + tr("%1/%n 条常用短语", nullptr, state.phrasesTotal).arg(state.phrasesDone));
    if (state.categoriesUnanswered + state.scriptsUnanswered + state.phrasesUnanswered > 0)
        text += tr("\n另有 %1已发往云端，中断时尚未收到答复，可能也已收到。")
                    .arg(ImportExportTexts::nonZeroCounts(state.categoriesUnanswered, state.scriptsUnanswered,
                                                          state.phrasesUnanswered));
    return text;
}

ImportRunRecord::~ImportRunRecord()
{
    // An import that did not say how it ended did not complete.
    keep();
}

void ImportRunRecord::begin(const QString &path, const QString &filePath, bool overwrite)
{
    keep();
    m_path = path;
    m_state = State();
    m_earlier = QJsonArray();
    m_continues = false;
    m_write = readyFuture(QString());
    m_late = QFuture<QString>();
    m_state.filePath = QFileInfo(filePath).absoluteFilePath();
    m_state.overwrite = overwrite;
    m_state.startedAt = QDateTime::currentDateTime();
    if (path.isEmpty())
        return;
    // The note as the last import left it (an earlier note it put back may
    // be on its way).
    settle(path);
    removeLeftParts(path);
    const QList<QJsonObject> notes = notesOf(readNote(path));
    bool inPlace = false;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (!m_continues && sameFile(fileOf(notes.at(i)), m_state.filePath)) {
            m_continues = true;
            const State earlier = fromJson(notes.at(i));
            // The note at the head covers this import as it stands.
            inPlace = i == 0 && earlier.overwrite == overwrite;
            m_state = earlier;
            m_state.filePath = QFileInfo(filePath).absoluteFilePath();
            m_state.overwrite = overwrite;
        } else {
            m_earlier.append(notes.at(i));
        }
    }
    if (!inPlace)
        save();
}

void ImportRunRecord::setTotals(int categories, int scripts, int phrases)
{
    if (categories != m_state.categoriesTotal || scripts != m_state.scriptsTotal || phrases != m_state.phrasesTotal) {
        // Another file under the same name: its progress starts anew.
        m_state.categoriesDone = m_state.scriptsDone = m_state.phrasesDone = 0;
        m_state.categoriesTotal = categories;
        m_state.scriptsTotal = scripts;
        m_state.phrasesTotal = phrases;
    }
    save();
}

void ImportRunRecord::setDone(int categories, int scripts, int phrases)
{
    m_state.categoriesDone = qMax(m_state.categoriesDone, categories);
    m_state.scriptsDone = qMax(m_state.scriptsDone, scripts);
    m_state.phrasesDone = qMax(m_state.phrasesDone, phrases);
    m_state.categoriesUnanswered = m_state.scriptsUnanswered = m_state.phrasesUnanswered = 0;
    save();
}

void ImportRunRecord::setUnanswered(int categories, int scripts, int phrases)
{
    if (categories == m_state.categoriesUnanswered && scripts == m_state.scriptsUnanswered
        && phrases == m_state.phrasesUnanswered)
        return;
    m_state.categoriesUnanswered = categories;
    m_state.scriptsUnanswered = scripts;
    m_state.phrasesUnanswered = phrases;
    save();
}

void ImportRunRecord::save()
{
    if (m_path.isEmpty())
        return;
    m_write = queueWrite(m_path, withEarlier(toJson(m_state), m_earlier));
}

bool ImportRunRecord::waitUntilOnDisk(QString *error)
{
    if (m_path.isEmpty())
        return true;
    QString failed;
    if (m_late.isValid() && !m_late.isFinished()) {
        // The disk has not finished a write that an earlier wait gave up
        // on: the later ones queue behind it, no use holding the window again.
        failed = tr("磁盘仍未完成上一次写入");
    } else if (!m_write.isFinished()) {
        observe("wait", m_path);
        if (!waitForWrite(m_write)) {
            m_late = m_write;
            failed = tr("磁盘在 %n 秒内未完成写入", nullptr, qMax(1, (waitLimitMs().load() + 999) / 1000));
        }
        observe("waited", m_path);
    }
    if (failed.isEmpty())
        failed = m_write.result();
    else
        qWarning().noquote() << "ImportRunRecord: the note of the running import is not on the disk yet:" << m_path;
    if (error)
        *error = failed;
    return failed.isEmpty();
}

ImportRunRecord::NoteWait ImportRunRecord::waitForNote(QString *error, const std::function<void(bool)> &slow,
                                                       bool userInput)
{
    if (m_path.isEmpty())
        return NoteWait::OnDisk;
    bool told = false;
    m_waitCancelled = false;
    if (!m_write.isFinished()) {
        observe("wait", m_path);
        QEventLoop loop;
        QFutureWatcher<QString> watcher;
        QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
        QTimer slowTimer;
        slowTimer.setSingleShot(true);
        QObject::connect(&slowTimer, &QTimer::timeout, &loop, [&] {
            told = true;
            if (slow)
                slow(true);
        });
        slowTimer.start(kSlowNoteMs);
        watcher.setFuture(m_write);
        m_waitLoop = &loop;
        // The application's quit ends the loop (and any started later) at once.
        if (!m_write.isFinished())
            loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        m_waitLoop = nullptr;
        observe("waited", m_path);
    }
    if (told && slow)
        slow(false);
    if (m_waitCancelled)
        return NoteWait::Cancelled;
    if (!m_write.isFinished())
        return NoteWait::Quitting;
    const QString failed = m_write.result();
    if (error)
        *error = failed;
    return failed.isEmpty() ? NoteWait::OnDisk : NoteWait::Failed;
}

void ImportRunRecord::cancelWait()
{
    if (!m_waitLoop)
        return;
    m_waitCancelled = true;
    m_waitLoop->exit();
}

void ImportRunRecord::end()
{
    if (m_path.isEmpty())
        return;
    if (m_earlier.isEmpty()) {
        if (!remove(m_path))
            qWarning().noquote() << "ImportRunRecord: cannot remove the note of the finished import:" << m_path;
    } else {
        // The earlier import's note is told next.
        QJsonArray rest = m_earlier;
        rest.removeFirst();
        queueWrite(m_path, withEarlier(m_earlier.first().toObject(), rest));
    }
    m_path.clear();
    m_continues = false;
}

void ImportRunRecord::keep()
{
    m_path.clear();
    m_continues = false;
}
