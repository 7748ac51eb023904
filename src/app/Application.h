#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class AuthPanel;
class CloudService;
class DatabaseManager;
class MainWindow;
class QApplication;
class StartupFlowController;
class StartupFlowServices;

// The command line of the program, read once at start-up.
struct StartupOptions
{
    bool dockMode = false;   // "--dock": a docked extra instance
    bool autostart = false;  // "--autostart": started at log-on, shown without focus
    bool restart = false;    // "--restart": wait for the previous instance to end
    QString token;           // "--token=<id>": the dock instance's id (the later one wins)
};

// "--dock", "--autostart" and "--restart" compare exactly and case-sensitively,
// "--token=" is a case-sensitive prefix; "--side=" is read and has no effect;
// everything else (the program path included) is ignored.
StartupOptions parseStartupOptions(const QStringList &arguments);

// "TivraDock-" followed by the token, or by nowMs (milliseconds since the
// epoch) when the token is empty.
QString dockWindowTitle(const QString &token, qint64 nowMs);

// The application object's look and identity: the Fusion style, the light
// scheme where Qt offers it, the interface font family (and its stand-ins
// where it is not installed: registerInterfaceFontSubstitutes), text rendering
// (useFreeTypeCffDefaults), organisation, application name and version.
void prepareApplicationObject(QApplication &app);

// Where Qt draws text through FreeType (Linux), CFF-outline fonts (the usual
// Chinese fonts there) are drawn as FreeType and the rest of the desktop draw
// them: without stem darkening. Qt turns it on for its own FreeType library,
// and every glyph of such a font is then blended pixel by pixel through a
// gamma table, which is most of the cost of painting a list of Chinese rows.
// Applies to font engines created afterwards; true when applied. Elsewhere
// (DirectWrite on Windows) it does nothing and returns false.
bool useFreeTypeCffDefaults();

// What the entry point keeps for the run once the services and the main
// window exist: the start-up flow controller, the first sign-in on the
// window's overlay (or, in dock mode, the flow started at once) and the
// connection through which every later sign-in restarts the flow. A child of
// the application object in the program; tests create their own.
class ApplicationShell : public QObject
{
    Q_OBJECT

public:
    // services: null for the program's own; the controller takes ownership.
    ApplicationShell(const StartupOptions &options, MainWindow *window, CloudService *cloudService,
                     DatabaseManager *databaseManager, const QElapsedTimer &elapsed, QObject *parent = nullptr,
                     StartupFlowServices *services = nullptr);
    ~ApplicationShell() override;

    // Sets the window up for the first sign-in and shows it (or, in dock
    // mode, starts the flow without an overlay).
    void begin();
    // Schedules the one-off refresh of the log-on task 3 s from now on a
    // pool thread; nothing in dock mode.
    void scheduleLogonTaskRefresh();

    // Shows the overlay with a status text (empty for none) and starts the
    // flow once the panel has prepared the first sign-in.
    AuthPanel *mountAuthOverlay(const QString &statusText);

    StartupFlowController *controller() const { return m_controller; }
    const StartupOptions &options() const { return m_options; }
    // How many times the flow was started (first sign-in and every later one).
    int flowStarts() const { return m_flowStarts; }

    // Shows the window as a normal start does: without taking focus when
    // started at log-on, else shown, activated and raised.
    static void showWindowForStart(MainWindow *window, bool autostart, qint64 elapsedMs);
    // The line logged when the window first shows its first page, with the
    // milliseconds since the program started (the timer handed to the shell).
    static QString firstPageLogLine(qint64 elapsedMs);

signals:
    void flowStarted();

private:
    void startFlow(AuthPanel *panel);
    qint64 elapsedMs() const { return m_elapsed.elapsed(); }

    StartupOptions m_options;
    QPointer<MainWindow> m_window;
    CloudService *m_cloudService = nullptr;
    QElapsedTimer m_elapsed;
    StartupFlowController *m_controller = nullptr;
    int m_flowStarts = 0;
};

// The program's entry point: prepares the process and the application
// object, starts logging, reads the command line, lets one ordinary instance
// run, creates the services and the main window, runs the event loop and
// shuts down in a fixed order, ending the process without static
// destructors. Returns only (with -1) when a service cannot be created.
int qMain(int argc, char **argv);
