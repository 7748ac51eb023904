#include "importexport/ImportRunRecord.h"

#include "importexport/OffGuiThread.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <filesystem>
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

// Brings the note at path (as it is then) and its folder's entry to the disk
// on a pool thread. Saves of the same note while its flush waits share it.
void flushLater(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> queued;
    {
        QMutexLocker lock(&mutex);
        if (queued.contains(path))
            return;
        queued.insert(path);
    }
    QThreadPool::globalInstance()->start([path] {
        {
            QMutexLocker lock(&mutex);
            queued.remove(path);
        }
        // A note removed meanwhile stays removed.
        flushToDisk(path);
#if !defined(Q_OS_WIN)
        const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
#endif
    });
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
    return path.isEmpty() || !QFile::exists(path) || QFile::remove(path);
}

QString ImportRunRecord::describe(const State &state)
{
    QString text = tr("上次导入没有完成：%1").arg(QDir::toNativeSeparators(state.filePath));
    if (state.startedAt.isValid())
        text += tr("\n开始于 %1。").arg(state.startedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    if (state.categoriesTotal + state.scriptsTotal + state.phrasesTotal == 0)
        text += tr("\n中断时文件还在读取中，云端尚未收到内容。");
    else
        text += tr("\n中断前云端已收到：%1/%2 个分类，%3/%4 个话术，%5/%6 条常用短语。")
                    .arg(state.categoriesDone)
                    .arg(state.categoriesTotal)
                    .arg(state.scriptsDone)
                    .arg(state.scriptsTotal)
                    .arg(state.phrasesDone)
                    .arg(state.phrasesTotal);
    return text;
}

ImportRunRecord::~ImportRunRecord()
{
    end();
}

void ImportRunRecord::begin(const QString &path, const QString &filePath, bool overwrite)
{
    end();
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
    // Written beside the note and renamed over it; the flush to the disk,
    // which waits for the disk (a loaded machine makes that a few hundred ms,
    // and the import saves after every batch), follows on a pool thread.
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QString written = m_path + QStringLiteral(".part");
    QFile file(written);
    const bool complete = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    const QString fileError = file.errorString();
    file.close();
    std::error_code renamed;
    if (complete)
        std::filesystem::rename(std::filesystem::u8path(written.toStdString()),
                                std::filesystem::u8path(m_path.toStdString()), renamed);
    if (!complete || renamed) {
        QFile::remove(written);
        qWarning().noquote() << "ImportRunRecord: cannot write the note of the running import:" << m_path
                             << (complete ? QString::fromLocal8Bit(renamed.message().c_str()) : fileError);
        return;
    }
    flushLater(m_path);
}

void ImportRunRecord::end()
{
    if (m_path.isEmpty())
        return;
    if (!remove(m_path))
        qWarning().noquote() << "ImportRunRecord: cannot remove the note of the finished import:" << m_path;
    m_path.clear();
}
