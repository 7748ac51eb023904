#pragma once

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace tivra::test {

// Wine's notepad on $DISPLAY, a Windows program whose clipboard reads Wine
// serves from its desktop process (explorer.exe). The Wine prefix is kept in
// ${XDG_CACHE_HOME:-$HOME/.cache}/tivra/wine-notepad-prefix (the first start
// builds it, ~20 s), one user at a time (a lock file); the prefix's Wine
// server and its programs end when this object dies.
class WineNotepad
{
public:
    WineNotepad()
    {
        for (const QString &candidate : {QStringLiteral("/usr/lib/wine/wine64"),
                                         QStandardPaths::findExecutable(QStringLiteral("wine64")),
                                         QStandardPaths::findExecutable(QStringLiteral("wine"))}) {
            if (!candidate.isEmpty() && QFile::exists(candidate)) {
                m_wine = candidate;
                break;
            }
        }
        for (const QString &name : {QStringLiteral("wineserver64"), QStringLiteral("wineserver")}) {
            const QString next = QFileInfo(m_wine).dir().filePath(name);
            if (!m_wine.isEmpty() && QFile::exists(next)) {
                m_wineserver = next;
                break;
            }
        }
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
        QDir().mkpath(cache + QStringLiteral("/tivra"));
        m_prefix = cache + QStringLiteral("/tivra/wine-notepad-prefix");
        m_lock = std::make_unique<QLockFile>(m_prefix + QStringLiteral(".lock"));
        m_lock->setStaleLockTime(0);
    }
    ~WineNotepad() { stop(); }
    WineNotepad(const WineNotepad &) = delete;
    WineNotepad &operator=(const WineNotepad &) = delete;

    QString errorString() const { return m_error; }
    quint32 windowId() const { return m_window; }

    // Builds the prefix where it is missing, starts notepad and waits for its
    // window. False (with the reason) when Wine is missing or it did not come.
    bool start(int timeoutMs = 120000)
    {
        if (m_wine.isEmpty() || m_wineserver.isEmpty())
            return fail(QStringLiteral("wine64 and wineserver are missing (scripts/install-deps.sh installs them)"));
        if (!m_lock->tryLock(timeoutMs))
            return fail(QStringLiteral("the Wine prefix %1 stays locked").arg(m_prefix));
        if (!QFile::exists(m_prefix + QStringLiteral("/system.reg"))) {
            QProcess boot;
            boot.setProcessEnvironment(environment());
            boot.start(m_wine, {QStringLiteral("wineboot"), QStringLiteral("--init")});
            if (!boot.waitForFinished(timeoutMs) || !serverEnded(timeoutMs)
                || !QFile::exists(m_prefix + QStringLiteral("/system.reg")))
                return fail(QStringLiteral("wineboot did not build %1").arg(m_prefix));
        }
        m_notepad = std::make_unique<QProcess>();
        m_notepad->setProcessEnvironment(environment());
        m_notepad->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_notepad->start(m_wine, {QStringLiteral("notepad")});
        if (!m_notepad->waitForStarted(10000))
            return fail(QStringLiteral("wine did not start notepad"));
        if (!QTest::qWaitFor([this] { return (m_window = findWindow()) != 0; }, timeoutMs))
            return fail(QStringLiteral("notepad's window did not come"));
        return true;
    }

    void stop()
    {
        if (!m_notepad)
            return;
        QProcess kill;
        kill.setProcessEnvironment(environment());
        kill.start(m_wineserver, {QStringLiteral("-k")});
        kill.waitForFinished(10000);
        if (!m_notepad->waitForFinished(10000))
            m_notepad->kill();
        m_notepad->waitForFinished(5000);
        m_notepad.reset();
        m_window = 0;
        m_lock->unlock();
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree=;mshtml="));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    bool serverEnded(int timeoutMs)
    {
        QProcess wait;
        wait.setProcessEnvironment(environment());
        wait.start(m_wineserver, {QStringLiteral("-w")});
        return wait.waitForFinished(timeoutMs);
    }

    // The top-level window of class "notepad.exe" titled "… - Notepad".
    static quint32 findWindow()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        quint32 found = 0;
        if (c && !xcb_connection_has_error(c)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
            const int count = tree ? xcb_query_tree_children_length(tree) : 0;
            const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
            for (int i = 0; i < count && !found; ++i) {
                found = notepadIn(c, children[i]);
                if (!found) {
                    // Under a window manager, inside its frame.
                    xcb_query_tree_reply_t *inner = xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr);
                    const int n = inner ? xcb_query_tree_children_length(inner) : 0;
                    for (int j = 0; j < n && !found; ++j)
                        found = notepadIn(c, xcb_query_tree_children(inner)[j]);
                    std::free(inner);
                }
            }
            std::free(tree);
        }
        if (c)
            xcb_disconnect(c);
        return found;
    }

    static quint32 notepadIn(xcb_connection_t *c, xcb_window_t w)
    {
        auto text = [c, w](xcb_atom_t property) {
            xcb_get_property_reply_t *r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            const QByteArray bytes =
                r ? QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r))
                  : QByteArray();
            std::free(r);
            return bytes;
        };
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable && text(XCB_ATOM_WM_CLASS).startsWith("notepad.exe") && text(XCB_ATOM_WM_NAME).endsWith("Notepad")
            ? w
            : 0;
    }

    QString m_wine;
    QString m_wineserver;
    QString m_prefix;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QProcess> m_notepad;
    quint32 m_window = 0;
};

} // namespace tivra::test
