#include <QtGlobal>

#if !defined(Q_OS_WIN) // the Linux backend; Windows builds use win32/

#include "platform/linux/LinuxLogonTask.h"

#include "platform/helpers/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tivra::platform {

namespace {

const char kEntrySuffix[] = ".desktop";
// The most an autostart entry is read to: the program writes one of a few
// hundred bytes.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// One argument inside double quotes in an Exec value: the quoting rules of the
// desktop entry format (", `, $ and \ escaped with a backslash), then
// the string-value escaping of the key file (every backslash doubled).
QString quoteExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Field codes start with "%"; a literal one is written twice.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

LogonTask::Run failed(const QString &error)
{
    LogonTask::Run run;
    run.started = false;
    run.exitCode = -1;
    run.stdErr = error;
    return run;
}

LogonTask::Run exited(int code, const QString &out = QString(), const QString &err = QString())
{
    LogonTask::Run run;
    run.started = true;
    run.exitCode = code;
    run.stdOut = out;
    run.stdErr = err;
    return run;
}

} // namespace

QString LinuxLogonTask::autostartFolder()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir(config).absoluteFilePath(QStringLiteral("autostart"));
}

QString LinuxLogonTask::toolPath()
{
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

bool LinuxLogonTask::isValidName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    return true;
}

int LinuxLogonTask::delaySeconds(const QString &delay)
{
    const QStringList parts = delay.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return -1;
    bool minutesOk = false;
    bool secondsOk = false;
    const int minutes = parts[0].toInt(&minutesOk);
    const int seconds = parts[1].toInt(&secondsOk);
    if (!minutesOk || !secondsOk || minutes < 0 || seconds < 0 || seconds > 59)
        return -1;
    return minutes * 60 + seconds;
}

QString LinuxLogonTask::execValue(const QString &command)
{
    if (hasLineBreak(command))
        return {};
    QString program;
    QString rest;
    if (command.startsWith(QLatin1Char('"'))) {
        const int close = command.indexOf(QLatin1Char('"'), 1);
        if (close < 0)
            return {};
        program = command.mid(1, close - 1);
        rest = command.mid(close + 1);
    } else {
        const int space = command.indexOf(QLatin1Char(' '));
        program = space < 0 ? command : command.left(space);
        rest = space < 0 ? QString() : command.mid(space);
    }
    if (program.isEmpty())
        return {};
    QString exec = quoteExecArgument(program);
    const QStringList arguments = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &argument : arguments)
        exec += QLatin1Char(' ') + quoteExecArgument(argument);
    return exec;
}

LogonTask::Run LinuxLogonTask::query(const QString &name, bool definition)
{
    if (!isValidName(name))
        return exited(1, {}, QStringLiteral("invalid entry name"));
    QFile file(QDir(autostartFolder()).absoluteFilePath(name + QLatin1String(kEntrySuffix)));
    if (!file.exists())
        return exited(1, {}, QStringLiteral("no autostart entry ") + name);
    if (!definition)
        return exited(0);
    // Only a regular file within the bound (an entry the program writes is
    // far smaller), without waiting on a FIFO in its place.
    const helpers::BoundedFile entry = helpers::BoundedFile::read(file.fileName(), kMaxEntryBytes);
    if (!entry.ok())
        return exited(1, {}, entry.error);
    return exited(0, QString::fromUtf8(entry.bytes));
}

LogonTask::Run LinuxLogonTask::createOnLogon(const QString &name, const QString &command, const QString &delay,
                                             const QString &runLevel)
{
    Q_UNUSED(runLevel);
    if (!isValidName(name))
        return exited(1, {}, QStringLiteral("invalid entry name"));
    const QString exec = execValue(command);
    if (exec.isEmpty())
        return exited(1, {}, QStringLiteral("command cannot be written as an autostart entry"));
    const QString folder = toolPath();
    if (folder.isEmpty())
        return failed(QStringLiteral("cannot create ") + autostartFolder());

    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=") + name + QLatin1Char('\n');
    // The command as the program wrote it, so that a later start can tell
    // whether the entry still starts this program (the Exec line is escaped).
    entry += QStringLiteral("# command: ") + command + QLatin1Char('\n');
    entry += QStringLiteral("Exec=") + exec + QLatin1Char('\n');
    const int seconds = delaySeconds(delay);
    if (seconds > 0)
        entry += QStringLiteral("X-GNOME-Autostart-Delay=") + QString::number(seconds) + QLatin1Char('\n');
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    entry += QStringLiteral("Hidden=false\n");
    entry += QStringLiteral("NoDisplay=false\n");

    const QString path = QDir(folder).absoluteFilePath(name + QLatin1String(kEntrySuffix));
    // The entry is the program's own file: a symlink in its place (to a
    // device, say) goes first, so that the save never writes through it.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return exited(1, {}, QStringLiteral("cannot remove the symlink ") + path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return exited(1, {}, file.errorString());
    file.write(entry.toUtf8());
    if (!file.commit())
        return exited(1, {}, file.errorString());
    return exited(0, QStringLiteral("autostart entry written: ") + file.fileName());
}

LogonTask::Run LinuxLogonTask::remove(const QString &name)
{
    if (!isValidName(name))
        return exited(1, {}, QStringLiteral("invalid entry name"));
    QFile file(QDir(autostartFolder()).absoluteFilePath(name + QLatin1String(kEntrySuffix)));
    if (!file.exists())
        return exited(1, {}, QStringLiteral("no autostart entry ") + name);
    if (!file.remove())
        return exited(1, {}, file.errorString());
    return exited(0);
}

} // namespace tivra::platform

#endif // !Q_OS_WIN
