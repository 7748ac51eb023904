// Word segmentation and the log-on task tool of the fake platform.

#include "platform/fake/FakePlatform.h"

#include <QRegularExpression>

namespace tivra::platform::testing {

// ------------------------------------------------------------------ Text

void FakePlatform::setComApartment(const Text::Apartment &apartment)
{
    QMutexLocker lock(&m_lock);
    m_apartment = apartment;
}

void FakePlatform::setSegmentation(const QString &text, const QString &languageTag, const QStringList &words)
{
    QMutexLocker lock(&m_lock);
    m_segmentation.insert(qMakePair(text, languageTag), words);
}

void FakePlatform::setSegmenterFailing(const QString &languageTag, bool failing)
{
    QMutexLocker lock(&m_lock);
    if (failing)
        m_failingTags.insert(languageTag);
    else
        m_failingTags.remove(languageTag);
}

Text::Apartment FakeText::ensureComApartment()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_apartment;
}

std::optional<QStringList> FakeText::segmentWords(const QString &text, const QString &languageTag)
{
    QMutexLocker lock(&m_owner.m_lock);
    if (m_owner.m_failingTags.contains(languageTag) || m_owner.m_failingTags.contains(QStringLiteral("*")))
        return std::nullopt;
    auto it = m_owner.m_segmentation.constFind(qMakePair(text, languageTag));
    if (it != m_owner.m_segmentation.constEnd())
        return *it;
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList words;
    for (auto m = word.globalMatch(text); m.hasNext();)
        words << m.next().captured(0);
    return words;
}

// ------------------------------------------------------------- LogonTask

void FakePlatform::setLogonToolPath(const QString &path)
{
    QMutexLocker lock(&m_lock);
    m_logonTool = path;
}

void FakePlatform::setLogonTask(const QString &name, const QString &command)
{
    QMutexLocker lock(&m_lock);
    if (command.isEmpty())
        m_logonTasks.remove(name);
    else
        m_logonTasks.insert(name, command);
}

QString FakePlatform::logonTaskCommand(const QString &name) const
{
    QMutexLocker lock(&m_lock);
    return m_logonTasks.value(name);
}

QString FakeLogonTask::toolPath()
{
    QMutexLocker lock(&m_owner.m_lock);
    return m_owner.m_logonTool;
}

LogonTask::Run FakeLogonTask::finish(const QString &args, Run run)
{
    m_owner.log(QStringLiteral("Schtasks"), args,
                run.started ? QStringLiteral("exit %1").arg(run.exitCode) : QStringLiteral("not started"));
    return run;
}

LogonTask::Run FakeLogonTask::query(const QString &name, bool definition)
{
    const QString args = QStringLiteral("/Query /TN %1%2").arg(name, definition ? QStringLiteral(" /XML") : QString());
    Run run;
    int code = 1;
    if (m_owner.faultHit(Fault::LogonTaskNotStarting) || toolPath().isEmpty())
        return finish(args, run);
    run.started = true;
    if (m_owner.faultHit(Fault::LogonTaskFails, nullptr, &code)) {
        run.exitCode = code ? code : 1;
        return finish(args, run);
    }
    QMutexLocker lock(&m_owner.m_lock);
    auto it = m_owner.m_logonTasks.constFind(name);
    if (it == m_owner.m_logonTasks.constEnd()) {
        run.exitCode = 1;
        run.stdErr = QStringLiteral("ERROR: The system cannot find the file specified.");
    } else {
        run.exitCode = 0;
        run.stdOut = definition ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task><Actions><Exec><Command>%1</Command></Exec></Actions></Task>\n").arg(*it)
                                : QStringLiteral("TaskName: \\%1\n").arg(name);
    }
    lock.unlock();
    return finish(args, run);
}

LogonTask::Run FakeLogonTask::createOnLogon(const QString &name, const QString &command, const QString &delay,
                                            const QString &runLevel)
{
    const QString args = QStringLiteral("/Create /TN %1 /SC ONLOGON /DELAY %2 /RL %3 /TR %4 /F").arg(name, delay, runLevel, command);
    Run run;
    int code = 1;
    if (m_owner.faultHit(Fault::LogonTaskNotStarting) || toolPath().isEmpty())
        return finish(args, run);
    run.started = true;
    if (m_owner.faultHit(Fault::LogonTaskFails, nullptr, &code)) {
        run.exitCode = code ? code : 1;
        run.stdErr = QStringLiteral("ERROR: Access is denied.");
        return finish(args, run);
    }
    m_owner.setLogonTask(name, command);
    run.exitCode = 0;
    run.stdOut = QStringLiteral("SUCCESS: The scheduled task \"%1\" has successfully been created.").arg(name);
    return finish(args, run);
}

LogonTask::Run FakeLogonTask::remove(const QString &name)
{
    const QString args = QStringLiteral("/Delete /TN %1 /F").arg(name);
    Run run;
    int code = 1;
    if (m_owner.faultHit(Fault::LogonTaskNotStarting) || toolPath().isEmpty())
        return finish(args, run);
    run.started = true;
    if (m_owner.faultHit(Fault::LogonTaskFails, nullptr, &code)) {
        run.exitCode = code ? code : 1;
        return finish(args, run);
    }
    QMutexLocker lock(&m_owner.m_lock);
    run.exitCode = m_owner.m_logonTasks.remove(name) > 0 ? 0 : 1;
    lock.unlock();
    return finish(args, run);
}

} // namespace tivra::platform::testing
