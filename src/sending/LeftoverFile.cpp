#include "sending/LeftoverFile.h"

#include "platform/helpers/BoundedFile.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

// Standard primitives rather than Qt's: a thread sanitizer follows them.
struct LeftoverFile::State
{
    QString path;
    std::mutex mutex;
    std::condition_variable idle;             // woken when the writer stops
    std::optional<QList<LeftoverRow>> next;   // handed over, not yet being written
    bool running = false;                     // a pool thread writes
    bool loaded = false;                      // load() has read or set aside the file
    bool blocked = false;                     // a file it could neither read nor set aside
    bool lost = false;                        // the last load() did not read every record
};

namespace {

const QString kWindow = QStringLiteral("window");
const QString kPid = QStringLiteral("pid");
const QString kClass = QStringLiteral("class");
const QString kConversation = QStringLiteral("conversation");
const QString kText = QStringLiteral("text");
const QString kObjects = QStringLiteral("objects");
const QString kTitled = QStringLiteral("titled");

std::mutex g_hookMutex;
std::function<void()> g_writeStarts;

// Why a row cannot be kept (its values out of their bounds); empty when it can.
QString rowProblem(const LeftoverRow &row)
{
    if (row.window == 0)
        return QStringLiteral("窗口为 0");
    if (row.windowClass.size() > LeftoverFile::kMaxNameChars)
        return QStringLiteral("窗口类名 %1 字符，超过上限 %2").arg(row.windowClass.size()).arg(LeftoverFile::kMaxNameChars);
    if (row.conversation.size() > LeftoverFile::kMaxNameChars)
        return QStringLiteral("会话名 %1 字符，超过上限 %2").arg(row.conversation.size()).arg(LeftoverFile::kMaxNameChars);
    if (row.text.size() > LeftoverFile::kMaxTextChars)
        return QStringLiteral("文本 %1 字符，超过上限 %2").arg(row.text.size()).arg(LeftoverFile::kMaxTextChars);
    if (row.objects < 0 || row.objects > LeftoverFile::kMaxObjects)
        return QStringLiteral("图片和文件数 %1 不在 0..%2 之内").arg(row.objects).arg(LeftoverFile::kMaxObjects);
    if (row.text.isEmpty() && row.objects == 0)
        return QStringLiteral("没有文本也没有图片和文件");
    return {};
}

// A whole number in [0, max] (a JSON number holds it as a double).
bool wholeNumber(const QJsonValue &value, double max, double *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!(d >= 0 && d <= max) || std::floor(d) != d)
        return false;
    *out = d;
    return true;
}

// One element of the file as a row; false, and why, when it is not one.
bool readRow(const QJsonValue &value, LeftoverRow *row, QString *why)
{
    if (!value.isObject()) {
        *why = QStringLiteral("不是对象");
        return false;
    }
    const QJsonObject o = value.toObject();
    const QString window = o.value(kWindow).toString();
    bool ok = !window.isEmpty() && window.size() <= 20;
    for (const QChar c : window)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    row->window = ok ? window.toULongLong(&ok) : 0;
    if (!ok || row->window == 0) {
        *why = QStringLiteral("window 不是大于 0 的十进制数");
        return false;
    }
    double number = 0;
    if (!wholeNumber(o.value(kPid), 4294967295.0, &number)) {
        *why = QStringLiteral("pid 不是 0..4294967295 之内的整数");
        return false;
    }
    row->pid = quint32(number);
    if (!wholeNumber(o.value(kObjects), LeftoverFile::kMaxObjects, &number)) {
        *why = QStringLiteral("objects 不是 0..%1 之内的整数").arg(LeftoverFile::kMaxObjects);
        return false;
    }
    row->objects = int(number);
    for (const QString &key : {kClass, kConversation, kText}) {
        if (!o.value(key).isString()) {
            *why = QStringLiteral("%1 不是文本").arg(key);
            return false;
        }
    }
    const QJsonValue titled = o.value(kTitled);
    if (!titled.isUndefined() && !titled.isBool()) {
        *why = QStringLiteral("titled 不是 true 或 false");
        return false;
    }
    row->titled = titled.toBool(false);
    row->windowClass = o.value(kClass).toString();
    row->conversation = o.value(kConversation).toString();
    row->text = o.value(kText).toString();
    *why = rowProblem(*row);
    return why->isEmpty();
}

// The file's text for rows, within the bounds load() reads.
QByteArray fileText(const QList<LeftoverRow> &rows, const QString &path)
{
    QJsonArray array;
    for (const LeftoverRow &row : rows) {
        const QString problem = rowProblem(row);
        if (!problem.isEmpty() || array.size() >= LeftoverFile::kMaxRows) {
            qWarning().noquote() << "LeftoverFile - 未发出内容记录未保存（" + (problem.isEmpty() ? QStringLiteral("记录过多") : problem)
                                        + "）window=" + QString::number(row.window)
                                 << path;
            continue;
        }
        QJsonObject o{{kWindow, QString::number(row.window)},
                      {kPid, double(row.pid)},
                      {kClass, row.windowClass},
                      {kConversation, row.conversation},
                      {kText, row.text},
                      {kObjects, row.objects}};
        if (row.titled)
            o.insert(kTitled, true);
        array.append(o);
    }
    QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    while (text.size() > LeftoverFile::kMaxFileBytes && !array.isEmpty()) {
        qWarning().noquote() << "LeftoverFile - 记录超过文件上限" << LeftoverFile::kMaxFileBytes
                             << "字节，最后一条未保存 window=" + array.last().toObject().value(kWindow).toString() << path;
        array.removeLast();
        text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    }
    return text;
}

// Replaces the file whole, or leaves it as it was.
void write(const QString &path, const QList<LeftoverRow> &rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "LeftoverFile - 无法保存未发出内容记录:" << path << file.errorString();
        return;
    }
    file.write(fileText(rows, path));
    if (!file.commit())
        qWarning().noquote() << "LeftoverFile - 无法保存未发出内容记录:" << path << file.errorString();
}

// The write hook of the tests, if any.
std::function<void()> writeHook()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_writeStarts;
}

} // namespace

LeftoverFile::LeftoverFile(QString path)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
}

QList<LeftoverRow> LeftoverFile::load()
{
    flush();  // this object's own rows not written yet come first
    State &s = *m_state;
    QList<LeftoverRow> rows;
    QString why;
    std::optional<QJsonArray> array;
    const bool exists = QFileInfo::exists(s.path) || QFileInfo(s.path).isSymLink();
    if (exists)
        array = tivra::platform::helpers::BoundedFile::readJsonList(s.path, LeftoverFile::kMaxFileBytes, LeftoverFile::kMaxRows,
                                                                    QStringLiteral("记录"), &why);
    bool blocked = false;
    bool lost = exists && !array;
    if (exists && !array) {
        // Left in place it would be written over by the next save.
        blocked = DatabaseManager::setUnreadableFileAside(s.path, QStringLiteral("LeftoverFile - 无法读取未发出内容记录:"), why)
                      .isEmpty();
        if (blocked)
            qWarning().noquote() << "LeftoverFile - 本次运行不写入未发出内容记录:" << s.path;
    }
    if (array) {
        for (qsizetype i = 0; i < array->size(); ++i) {
            LeftoverRow row;
            if (readRow(array->at(i), &row, &why))
                rows << row;
            else {
                lost = true;
                qWarning().noquote() << "LeftoverFile - 跳过未发出内容记录第" << i + 1 << "条:" << why << s.path;
            }
        }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = true;
    s.blocked = blocked;
    s.lost = lost;
    return rows;
}

bool LeftoverFile::lostRows() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lost;
}

void LeftoverFile::save(QList<LeftoverRow> rows)
{
    State &s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.loaded || s.blocked) {
        qWarning().noquote() << "LeftoverFile - 未发出内容记录未保存:"
                             << (s.loaded ? QStringLiteral("原文件无法读取也无法移到一旁") : QStringLiteral("尚未读取原文件"))
                             << s.path;
        return;
    }
    s.next = std::move(rows);
    if (s.running)
        return;  // the writer takes these rows next
    s.running = true;
    // Writes what is handed over until nothing is left.
    QThreadPool::globalInstance()->start([state = m_state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (state->next) {
            const QList<LeftoverRow> latest = std::move(*state->next);
            state->next.reset();
            lock.unlock();
            if (const std::function<void()> hook = writeHook())
                hook();
            write(state->path, latest);
            lock.lock();
        }
        state->running = false;
        state->idle.notify_all();
    });
}

void LeftoverFile::flush()
{
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&s] { return !s.running; });
}

void LeftoverFile::setWriteHook(std::function<void()> writeStarts)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_writeStarts = std::move(writeStarts);
}
