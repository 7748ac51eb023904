#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tivra::test {

// How the desk probe dresses its window (see DeskProbe).
struct DeskProbeOptions {
    QString title = QStringLiteral("Desk probe"); // _NET_WM_NAME and WM_NAME
    QString resClass = QStringLiteral("DeskProbe"); // WM_CLASS class part
    QString resName = QStringLiteral("deskprobe");  // WM_CLASS instance part
    QString type = QStringLiteral("normal"); // normal|utility|dialog|toolbar|menu|splash|notification
    quint32 transientFor = 0;                // WM_TRANSIENT_FOR, 0 = none
    QRect geometry = QRect(100, 100, 400, 300);
    QString paint;           // "quadrants" (red, green / blue, white), "list:N" (rows 64 px high from
                             // y 80, x 60..340, row N green) or a colour ("#rrggbb")
    QString grab;            // a chord the probe grabs first, e.g. "Ctrl+Alt+K"
    int urgentAfterMs = 0;   // > 0: raise (and drop again) the urgency hint after this many ms …
    int urgentCount = 1;     // … this many times, every urgentAfterMs
    bool hidden = false;     // create the window but do not map it
    bool noInput = false;    // no input box, only the painted area
    QString processName;     // run a copy of the probe under this file name ("WXWork.exe")
    QByteArray display;      // the X display to open the window on; empty: $DISPLAY now
    qint64 claimedPid = 0;   // the pid the window claims in _NET_WM_PID; 0: the probe's own
    QStringList extraArgs;
};

// Starts the desk probe (tests/deskprobe), a small program that plays another
// program's chat window on the X server of $DISPLAY, and talks to it: its
// events (one JSON object per line) are collected in order, commands go to
// its standard input. The probe stops when this object dies.
class DeskProbe : public QObject
{
    Q_OBJECT
public:
    using Options = DeskProbeOptions;

    using Predicate = std::function<bool(const QJsonObject &)>;

    explicit DeskProbe(QObject *parent = nullptr);
    ~DeskProbe() override;
    DeskProbe(const DeskProbe &) = delete;
    DeskProbe &operator=(const DeskProbe &) = delete;

    // The probe executable of this build.
    static QString executablePath();

    // Starts the probe and waits for its "ready" event. False (with the reason
    // in errorString()) when it did not start or ended before it was ready.
    bool start(const Options &options = Options(), int timeoutMs = 30000);
    // Sends "quit", waits for the exit, kills it if it hangs.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint32 windowId() const { return m_window; }
    qint64 pid() const { return m_pid; }
    QRect geometry() const { return m_geometry; }     // from "ready"
    QJsonArray samples() const { return m_samples; }  // painted points {x, y, color}
    QString program() const { return m_program; }     // the file that runs (the copy, if any)
    QJsonObject grabReport() const;                   // the "grabbed" event, empty without --grab

    // Everything the probe reported so far, in order.
    const QList<QJsonObject> &events() const { return m_events; }
    QList<QJsonObject> events(const QString &name) const;
    void clearEvents();

    // While the probe pastes from this process's clipboard, this process must
    // run its event loop to serve it: waitFor does.
    //
    // Waits for the next event of this name (matching the predicate, if any)
    // that no earlier waitFor returned, looking first at those already
    // collected. Returns an empty object on timeout or when the probe ended.
    QJsonObject waitFor(const QString &name, const Predicate &predicate = Predicate(), int timeoutMs = 15000);

    // One command line to the probe ("copy-text …", "draft", "focus", "quit").
    void send(const QString &commandLine);

    // Convenience forms of the commands; each waits for the probe's answer
    // and returns false when none came.
    bool copyText(const QString &text);
    bool copyImage(int width, int height, const QString &colour = QStringLiteral("#ff0000"));
    bool copyFiles(const QStringList &paths);
    bool focus();                // activates the window and its input box
    bool setUrgent(bool on);
    bool showPopup();            // shows the --popup window again (a new reminder)
    bool setPopupChat(const QString &chat);  // the --popup's next click opens chat (its own draft)
    // Takes the whole keyboard (an active grab on the probe's window, as a
    // screen locker or an open menu holds it): keys then arrive as "grab-key"
    // events. False when the grab failed or no answer came.
    bool grabKeyboard();
    bool ungrabKeyboard();
    // A customer's message: conversation row (0..4 of the "list:N" list) turns
    // unread and text is drawn beside it. Returns the painted points, as samples().
    QJsonArray showIncoming(int row, const QString &text);
    QJsonArray draft();          // the current draft's parts

signals:
    void eventReceived(const QJsonObject &event);

private:
    void readEvents();
    QJsonObject waitForAck(const QString &event, const QString &command);

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    QString m_program;
    QString m_error;
    QList<QJsonObject> m_events;
    QList<bool> m_taken;
    quint32 m_window = 0;
    qint64 m_pid = 0;
    QRect m_geometry;
    QJsonArray m_samples;
};

} // namespace tivra::test
