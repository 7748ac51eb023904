#pragma once

// The auto-reply switch of the status bar's tool row: a checkable button that
// shows whether auto-reply is on and turns it on and off.
//  - On: a click turns it off (AutoReplyManager::disable).
//  - Off: a click first checks the configuration; when an enabled client has
//    no category for its reply mode it refuses with the check's message and
//    stays off; with no client enabled it stays off and asks for the
//    settings (noPlatformEnabled); otherwise it turns auto-reply on
//    (AutoReplyManager::enable).
// Without a manager (nobody signed in) the button is disabled.
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AutoReplyManager;
class QPushButton;
class QWidget;

class AutoReplySwitch : public QObject
{
    Q_OBJECT

public:
    // Shows a refusal (parent, title, text); the default is a warning box.
    using MessageHandler = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    static void setMessageHandlerForTesting(MessageHandler handler);

    explicit AutoReplySwitch(QWidget *buttonParent, QObject *parent = nullptr);

    QPushButton *button() const { return m_button; }
    AutoReplyManager *manager() const { return m_manager; }
    // Follows manager (null: none; a previous manager is let go).
    void setManager(AutoReplyManager *manager);

    // Shows the manager's state.
    void sync();
    // What a click does.
    void toggle();
    void retranslate();
    // Tells why auto-reply cannot run (the configuration check's message).
    void showRefusal(const QString &text);

signals:
    // Switched on with no client enabled.
    void noPlatformEnabled();

private:
    QPushButton *m_button = nullptr;
    QPointer<AutoReplyManager> m_manager;
};
