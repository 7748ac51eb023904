#include "library/categories/CategoryPrompts.h"

#include "core/CustomMessageBox.h"
#include "ui/editor/ColorDialog.h"

#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRect>
#include <QToolTip>

namespace {

CategoryPrompts *&override()
{
    static CategoryPrompts *prompts = nullptr;
    return prompts;
}

} // namespace

CategoryPrompts *CategoryPrompts::current()
{
    static CategoryPrompts defaults;
    return override() ? override() : &defaults;
}

void CategoryPrompts::setCurrent(CategoryPrompts *prompts)
{
    override() = prompts;
}

void CategoryPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    CustomMessageBox::information(parent, title, text);
}

void CategoryPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    CustomMessageBox::warning(parent, title, text);
}

bool CategoryPrompts::question(QWidget *parent, const QString &title, const QString &text, const QIcon &icon)
{
    return CustomMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, icon)
           == QMessageBox::Yes;
}

QString CategoryPrompts::getText(QWidget *parent, const QString &title, const QString &label, const QString &initial,
                                 bool *ok, const QIcon &icon)
{
    return CustomMessageBox::getText(parent, title, label, initial, ok, icon);
}

bool CategoryPrompts::confirmByTyping(QWidget *parent, const QString &title, const QString &text,
                                      const QString &word, const QString &yesCaption, const QIcon &icon)
{
    CustomMessageBox box(CustomMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    if (!icon.isNull())
        box.setWindowIcon(icon);
    box.confirmByTyping(word);
    box.setButtonText(QMessageBox::Yes, yesCaption);
    return box.exec() == QMessageBox::Yes;
}

bool CategoryPrompts::chooseColor(QWidget *parent, const QString &title, const QString &initial, int mode,
                                  QString *chosen)
{
    ColorDialog dialog(initial, parent, mode);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (chosen)
        *chosen = dialog.selectedColor();
    return true;
}

void CategoryPrompts::floatingTip(QWidget *parent, const QString &text, int durationMs)
{
    showFloatingTip(parent, text, durationMs);
}

void CategoryPrompts::cursorToolTip(QWidget *parent, const QString &text, int durationMs)
{
    QToolTip::showText(QCursor::pos(), text, parent, QRect(), durationMs);
}

void CategoryPrompts::execMenu(QMenu *menu, const QPoint &globalPos)
{
    if (menu)
        menu->exec(globalPos);
}

int CategoryPrompts::execDialog(QDialog *dialog)
{
    return dialog ? dialog->exec() : QDialog::Rejected;
}
