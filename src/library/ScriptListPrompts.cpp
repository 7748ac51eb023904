#include "library/ScriptListPrompts.h"

#include "core/CustomMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace ScriptListPrompts {
namespace {

Hook &hookSlot()
{
    static Hook hook;
    return hook;
}

Answer ask(Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    Request request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    return hookSlot()(request);
}

int showBox(int type, QWidget *parent, const QString &title, const QString &text, int buttons)
{
    CustomMessageBox box(type, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return box.clickedButton();
}

} // namespace

void setHook(Hook hook)
{
    hookSlot() = std::move(hook);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    if (hookSlot()) {
        ask(Kind::Information, parent, title, text);
        return;
    }
    showBox(CustomMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

void warning(QWidget *parent, const QString &title, const QString &text)
{
    if (hookSlot()) {
        ask(Kind::Warning, parent, title, text);
        return;
    }
    showBox(CustomMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

void critical(QWidget *parent, const QString &title, const QString &text)
{
    if (hookSlot()) {
        ask(Kind::Critical, parent, title, text);
        return;
    }
    showBox(CustomMessageBox::Critical, parent, title, text, QMessageBox::Ok);
}

int question(QWidget *parent, const QString &title, const QString &text)
{
    if (hookSlot())
        return ask(Kind::Question, parent, title, text).button;
    return showBox(CustomMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No);
}

void floatingTip(QWidget *parent, const QString &text, int durationMs)
{
    if (text.isEmpty())
        return;
    if (hookSlot()) {
        ask(Kind::FloatingTip, parent, QString(), text);
        return;
    }
    showFloatingTip(parent, text, durationMs);
}

bool askHotkey(QWidget *parent, const QString &currentHotkey, QString *hotkey)
{
    if (hookSlot()) {
        const Answer answer = ask(Kind::HotkeyInput, parent, QString(), currentHotkey);
        if (answer.accepted && hotkey)
            *hotkey = answer.text;
        return answer.accepted;
    }
    // The settings window's hotkey capture dialog takes this place once it
    // exists; until then the hotkey is typed as text.
    bool ok = false;
    const QString text = CustomMessageBox::getText(
        parent, QCoreApplication::translate("ScriptManager", "热键设置"),
        QCoreApplication::translate("ScriptManager", "快捷键（例如 Ctrl+Alt+1，留空表示清除）："), currentHotkey, &ok);
    if (ok && hotkey)
        *hotkey = text.trimmed();
    return ok;
}

} // namespace ScriptListPrompts
