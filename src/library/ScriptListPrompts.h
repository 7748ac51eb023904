#pragma once

#include <QString>

#include <functional>

class QWidget;

// The boxes, tips and the hotkey question of the script list, in one place
// so that a test can answer them instead of a person. Without a hook they
// are the program's own modal boxes (CustomMessageBox) and floating tips.
//
// Titles and texts are always shown as plain text: they may carry names
// that came from the cloud.
namespace ScriptListPrompts {

enum class Kind { Information, Warning, Critical, Question, FloatingTip, HotkeyInput };

struct Request
{
    Kind kind = Kind::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text;     // the message; for HotkeyInput the current hotkey
};

// The answer of a hook: for Question the clicked standard button
// (QMessageBox::Yes / No, 0 when closed), for HotkeyInput accepted and the
// hotkey text; ignored for the other kinds.
struct Answer
{
    int button = 0;
    bool accepted = false;
    QString text;
};

using Hook = std::function<Answer(const Request &)>;

// Installs a hook (an empty one restores the real boxes). For tests.
void setHook(Hook hook);

void information(QWidget *parent, const QString &title, const QString &text);
void warning(QWidget *parent, const QString &title, const QString &text);
void critical(QWidget *parent, const QString &title, const QString &text);
// Yes and No, no window icon; the clicked standard button.
int question(QWidget *parent, const QString &title, const QString &text);
// A tip of durationMs on the window; nothing for an empty text.
void floatingTip(QWidget *parent, const QString &text, int durationMs);
// Asks for a script's hotkey starting from currentHotkey; false when the
// person cancelled.
bool askHotkey(QWidget *parent, const QString &currentHotkey, QString *hotkey);

} // namespace ScriptListPrompts
