#include "importexport/ImportRunRecord.h"

#include "importexport/OffGuiThread.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMutex>
#include <QThreadPool>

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

std::optional<ImportRunRecord::State> ImportRunRecord::pending(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    QJsonParseError error;
    const QJsonDocument doc = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.read(64 * 1024), &error)
                                                             : QJsonDocument();
    const QJsonObject o = doc.object();
    State state;
    state.filePath = o.value(QLatin1String("file")).toString();
    if (state.filePath.isEmpty()) {
        qWarning().noquote() << "ImportRunRecord: unreadable note of an earlier import removed:" << path;
        file.close();
        remove(path);
        return std::nullopt;
    }
    state.overwrite = o.value(QLatin1String("overwrite")).toBool(true);
    state.startedAt = QDateTime::fromString(o.value(QLatin1String("started_at")).toString(), Qt::ISODate);
    state.categoriesTotal = intOf(o, "categories_total");
    state.scriptsTotal = intOf(o, "scripts_total");
    state.phrasesTotal = intOf(o, "phrases_total");
    state.categoriesDone = intOf(o, "categories_done");
    state.scriptsDone = intOf(o, "scripts_done");
    state.phrasesDone = intOf(o, "phrases_done");
    return state;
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
    return text;
}

ImportRunRecord::~ImportRunRecord()
{
    end();
}

void ImportRunRecord::begin(const QString &path, const QString &filePath, bool overwrite)
{
    end();
    if (!path.isEmpty()) {
        // Writes that a cut-off run left beside the note never became it
        // (those of an earlier import of this run are overtaken and go too).
        const QFileInfo note(path);
        QMutexLocker lock(&queue().mutex);
        for (const QString &left : note.absoluteDir().entryList({note.fileName() + QStringLiteral(".part*")}, QDir::Files))
            QFile::remove(note.absoluteDir().filePath(left));
    }
    m_path = path;
    m_state = State();
    m_state.filePath = QFileInfo(filePath).absoluteFilePath();
    m_state.overwrite = overwrite;
    m_state.startedAt = QDateTime::currentDateTime();
    save();
}

void ImportRunRecord::save()
{
    if (m_path.isEmpty())
        return;
    const QJsonObject o{{QStringLiteral("file"), m_state.filePath},
                        {QStringLiteral("overwrite"), m_state.overwrite},
                        {QStringLiteral("started_at"), m_state.startedAt.toString(Qt::ISODate)},
                        {QStringLiteral("categories_total"), m_state.categoriesTotal},
                        {QStringLiteral("scripts_total"), m_state.scriptsTotal},
                        {QStringLiteral("phrases_total"), m_state.phrasesTotal},
                        {QStringLiteral("categories_done"), m_state.categoriesDone},
                        {QStringLiteral("scripts_done"), m_state.scriptsDone},
                        {QStringLiteral("phrases_done"), m_state.phrasesDone}};
    // Written beside the note here; brought to the disk and renamed over the
    // note on the note's pool thread (the flush waits for the disk, a few
    // hundred ms on a loaded machine, and the import saves after every batch).
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    NoteQueue &q = queue();
    quint64 sequence = 0;
    quint64 generation = 0;
    {
        QMutexLocker lock(&q.mutex);
        sequence = ++q.sequence;
        generation = q.generation.value(m_path);
    }
    const QString written = m_path + QStringLiteral(".part%1").arg(sequence);
    QFile file(written);
    const bool complete = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    const QString fileError = file.errorString();
    file.close();
    if (!complete) {
        QFile::remove(written);
        qWarning().noquote() << "ImportRunRecord: cannot write the note of the running import:" << m_path << fileError;
        return;
    }
    {
        QMutexLocker lock(&q.mutex);
        q.latest.insert(m_path, sequence);
    }
    const QString path = m_path;
    notePool().start([path, written, sequence, generation] {
        NoteQueue &q = queue();
        auto overtaken = [&] {
            return q.latest.value(path) != sequence || q.generation.value(path) != generation;
        };
        {
            QMutexLocker lock(&q.mutex);
            if (overtaken()) {
                QFile::remove(written);
                return;
            }
        }
        const QString flushError = flushToDisk(written);
        observe("flush", written);
        {
            QMutexLocker lock(&q.mutex);
            if (overtaken()) {
                QFile::remove(written);
                return;
            }
            std::error_code renamed;
            if (!flushError.isEmpty()) {
                qWarning().noquote() << "ImportRunRecord: cannot bring the note to the disk:" << path << flushError;
            } else {
                std::filesystem::rename(std::filesystem::u8path(written.toStdString()),
                                        std::filesystem::u8path(path.toStdString()), renamed);
                if (renamed)
                    qWarning().noquote() << "ImportRunRecord: cannot write the note of the running import:" << path
                                         << QString::fromLocal8Bit(renamed.message().c_str());
            }
            if (!flushError.isEmpty() || renamed) {
                QFile::remove(written);
                return;
            }
        }
        observe("rename", path);
        flushFolder(path);
    });
}

void ImportRunRecord::end()
{
    if (m_path.isEmpty())
        return;
    if (!remove(m_path))
        qWarning().noquote() << "ImportRunRecord: cannot remove the note of the finished import:" << m_path;
    m_path.clear();
}
