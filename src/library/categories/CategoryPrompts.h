#pragma once

#include <QIcon>
#include <QList>
#include <QString>

class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Every modal step of the category commands goes through one object: the
// message boxes, the text and typed-confirmation inputs, the colour picker,
// the floating tips, the cursor tooltip and the running of menus and
// dialogs. The default answers them with the program's own boxes; tests
// install one that answers at once and records what was asked.
class CategoryPrompts
{
public:
    virtual ~CategoryPrompts() = default;

    virtual void information(QWidget *parent, const QString &title, const QString &text);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    // True exactly when the answer was Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text, const QIcon &icon = QIcon());
    // The text as typed (not trimmed); *ok tells whether it was confirmed.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label, const QString &initial,
                            bool *ok, const QIcon &icon = QIcon());
    // A question whose Yes button (captioned yesCaption) is enabled only
    // while exactly `word` is typed; true when it closed with Yes.
    virtual bool confirmByTyping(QWidget *parent, const QString &title, const QString &text, const QString &word,
                                 const QString &yesCaption, const QIcon &icon = QIcon());
    // The colour dialog; mode 0 background colours, 1 text colours. True when
    // accepted; *chosen receives the value in the colour-value format.
    virtual bool chooseColor(QWidget *parent, const QString &title, const QString &initial, int mode,
                             QString *chosen);
    virtual void floatingTip(QWidget *parent, const QString &text, int durationMs);
    // A tooltip at the mouse cursor.
    virtual void cursorToolTip(QWidget *parent, const QString &text, int durationMs);
    // Runs a context menu at a global position (modal).
    virtual void execMenu(QMenu *menu, const QPoint &globalPos);
    // Runs a dialog modally; its QDialog result.
    virtual int execDialog(QDialog *dialog);

    // The prompts in use (never null) and the test hook that replaces them;
    // null restores the default.
    static CategoryPrompts *current();
    static void setCurrent(CategoryPrompts *prompts);
};
