#include "support/TestPaths.h"
#include "DeskProbe.h"
#include "support/EndWithTest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

namespace tivra::test {

DeskProbe::DeskProbe(QObject *parent) : QObject(parent) {}

DeskProbe::~DeskProbe()
{
    stop();
}

QString DeskProbe::executablePath()
{
    return (::tivra::test::binaryDir() + QStringLiteral("/tests/deskprobe/tivra-deskprobe"));
}

bool DeskProbe::start(const Options &options, int timeoutMs)
{
    stop();
    m_error.clear();
    m_events.clear();
    m_taken.clear();
    m_window = 0;
    m_pid = 0;

    m_program = executablePath();
    if (!QFile::exists(m_program)) {
        m_error = QStringLiteral("the probe is not built: %1").arg(m_program);
        return false;
    }
    if (!options.processName.isEmpty()) {
        // A copy under the client's file name, so /proc/<pid>/exe names it.
        m_copyDir = std::make_unique<QTemporaryDir>();
        const QString copy = m_copyDir->filePath(options.processName);
        if (!m_copyDir->isValid() || !QFile::copy(m_program, copy)) {
            m_error = QStringLiteral("cannot copy the probe to %1").arg(copy);
            return false;
        }
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        m_program = copy;
    }

    QStringList args{QStringLiteral("--title"), options.title, QStringLiteral("--class"), options.resClass,
                     QStringLiteral("--name"), options.resName, QStringLiteral("--type"), options.type,
                     QStringLiteral("--geometry"),
                     QStringLiteral("%1x%2%3%4%5%6")
                         .arg(options.geometry.width())
                         .arg(options.geometry.height())
                         .arg(options.geometry.x() < 0 ? "" : "+")
                         .arg(options.geometry.x())
                         .arg(options.geometry.y() < 0 ? "" : "+")
                         .arg(options.geometry.y())};
    if (options.transientFor != 0)
        args << QStringLiteral("--transient-for") << QString::number(options.transientFor);
    if (!options.paint.isEmpty())
        args << QStringLiteral("--paint") << options.paint;
    if (!options.grab.isEmpty())
        args << QStringLiteral("--grab") << options.grab;
    if (options.urgentAfterMs > 0)
        args << QStringLiteral("--urgent-after") << QString::number(options.urgentAfterMs)
             << QStringLiteral("--urgent-count") << QString::number(options.urgentCount);
    if (options.hidden)
        args << QStringLiteral("--hidden");
    if (options.claimedPid > 0)
        args << QStringLiteral("--pid") << QString::number(options.claimedPid);
    if (options.noInput)
        args << QStringLiteral("--no-input");
    args += options.extraArgs;

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!options.display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(options.display));
    m_process->setProcessEnvironment(env);
    endWithTest(*m_process);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &DeskProbe::readEvents);
    m_process->start(m_program, args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("the probe did not start: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    const QJsonObject ready = waitFor(QStringLiteral("ready"), Predicate(), timeoutMs);
    if (ready.isEmpty()) {
        m_error = isRunning() ? QStringLiteral("the probe was not ready in time")
                              : QStringLiteral("the probe ended before it was ready");
        stop();
        return false;
    }
    m_window = quint32(ready.value(QStringLiteral("window")).toInteger());
    m_pid = ready.value(QStringLiteral("pid")).toInteger();
    const QJsonObject g = ready.value(QStringLiteral("geometry")).toObject();
    m_geometry = QRect(g.value("x").toInt(), g.value("y").toInt(), g.value("width").toInt(),
                       g.value("height").toInt());
    m_samples = ready.value(QStringLiteral("samples")).toArray();
    return m_window != 0;
}

void DeskProbe::stop()
{
    if (m_process) {
        if (m_process->state() == QProcess::Running) {
            m_process->write("quit\n");
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        readEvents();
        m_process->disconnect(this);
        m_process.reset();
    }
    m_copyDir.reset();
}

bool DeskProbe::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QJsonObject DeskProbe::grabReport() const
{
    for (const QJsonObject &event : m_events)
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("grabbed"))
            return event;
    return QJsonObject();
}

QList<QJsonObject> DeskProbe::events(const QString &name) const
{
    QList<QJsonObject> list;
    for (const QJsonObject &event : m_events)
        if (event.value(QStringLiteral("event")).toString() == name)
            list.append(event);
    return list;
}

void DeskProbe::clearEvents()
{
    m_events.clear();
    m_taken.clear();
}

void DeskProbe::readEvents()
{
    if (!m_process)
        return;
    while (m_process->canReadLine()) {
        const QByteArray line = m_process->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (!doc.isObject()) {
            qWarning("deskprobe: not an event: %s", line.constData());
            continue;
        }
        m_events.append(doc.object());
        m_taken.append(false);
        emit eventReceived(doc.object());
    }
}

QJsonObject DeskProbe::waitFor(const QString &name, const Predicate &predicate, int timeoutMs)
{
    auto findUntaken = [&]() -> QJsonObject {
        for (int i = 0; i < m_events.size(); ++i) {
            const QJsonObject &event = m_events.at(i);
            if (m_taken.at(i) || event.value(QStringLiteral("event")).toString() != name)
                continue;
            if (predicate && !predicate(event))
                continue;
            m_taken[i] = true;
            return event;
        }
        return QJsonObject();
    };
    QJsonObject found = findUntaken();
    if (!found.isEmpty() || !m_process)
        return found;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &DeskProbe::eventReceived, &loop, [&] {
        if (found.isEmpty())
            found = findUntaken();
        if (!found.isEmpty())
            loop.quit();
    });
    connect(m_process.get(), &QProcess::finished, &loop, [&] {
        readEvents();
        if (found.isEmpty())
            found = findUntaken();
        loop.quit();
    });
    // Lines that arrived while no event loop ran.
    readEvents();
    if (found.isEmpty())
        found = findUntaken();
    if (found.isEmpty() && m_process->state() == QProcess::Running) {
        timer.start(timeoutMs);
        loop.exec();
    }
    return found;
}

void DeskProbe::send(const QString &commandLine)
{
    if (!isRunning())
        return;
    QByteArray line = commandLine.toUtf8();
    line.replace('\n', ' ');
    m_process->write(line + '\n');
}

QJsonObject DeskProbe::waitForAck(const QString &event, const QString &command)
{
    return waitFor(event, [&](const QJsonObject &e) {
        return command.isEmpty() || e.value(QStringLiteral("command")).toString() == command
               || e.value(QStringLiteral("what")).toString() == command;
    });
}

static QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

bool DeskProbe::copyText(const QString &text)
{
    send(QStringLiteral("copy-text ") + jsonString(text));
    return !waitForAck(QStringLiteral("copied"), QStringLiteral("text")).isEmpty();
}

bool DeskProbe::copyImage(int width, int height, const QString &colour)
{
    send(QStringLiteral("copy-image %1 %2 %3").arg(width).arg(height).arg(colour));
    return !waitForAck(QStringLiteral("copied"), QStringLiteral("image")).isEmpty();
}

bool DeskProbe::copyFiles(const QStringList &paths)
{
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
    send(QStringLiteral("copy-files ") + QString::fromUtf8(list));
    return !waitForAck(QStringLiteral("copied"), QStringLiteral("files")).isEmpty();
}

bool DeskProbe::focus()
{
    send(QStringLiteral("focus"));
    return !waitForAck(QStringLiteral("ack"), QStringLiteral("focus")).isEmpty();
}

bool DeskProbe::setUrgent(bool on)
{
    send(on ? QStringLiteral("urgent on") : QStringLiteral("urgent off"));
    return !waitForAck(QStringLiteral("ack"), QStringLiteral("urgent")).isEmpty();
}

bool DeskProbe::showPopup()
{
    send(QStringLiteral("popup-show"));
    return !waitForAck(QStringLiteral("ack"), QStringLiteral("popup-show")).isEmpty();
}

bool DeskProbe::setPopupChat(const QString &chat)
{
    send(QStringLiteral("popup-chat ") + chat);
    return !waitForAck(QStringLiteral("ack"), QStringLiteral("popup-chat")).isEmpty();
}

bool DeskProbe::grabKeyboard()
{
    send(QStringLiteral("grab-keyboard"));
    const QJsonObject ack = waitForAck(QStringLiteral("ack"), QStringLiteral("grab-keyboard"));
    return !ack.isEmpty() && ack.value(QStringLiteral("status")).toInt(-1) == 0;
}

bool DeskProbe::ungrabKeyboard()
{
    send(QStringLiteral("ungrab-keyboard"));
    return !waitForAck(QStringLiteral("ack"), QStringLiteral("ungrab-keyboard")).isEmpty();
}

QJsonArray DeskProbe::showIncoming(int row, const QString &text)
{
    send(QStringLiteral("incoming %1 ").arg(row) + jsonString(text));
    return waitForAck(QStringLiteral("ack"), QStringLiteral("incoming")).value(QStringLiteral("samples")).toArray();
}

QJsonArray DeskProbe::draft()
{
    send(QStringLiteral("draft"));
    return waitFor(QStringLiteral("draft")).value(QStringLiteral("parts")).toArray();
}

} // namespace tivra::test
