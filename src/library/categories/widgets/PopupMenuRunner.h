#pragma once

#include <QPoint>

#include <functional>

class QAction;
class QMenu;

// Runs a pop-up menu of the category widgets modally and returns the chosen
// action (null when dismissed). Tests replace the runner so that no menu
// blocks them; an empty function restores QMenu::exec.
namespace categorywidgets {

using MenuRunner = std::function<QAction *(QMenu *menu, const QPoint &globalPos)>;

QAction *runMenu(QMenu *menu, const QPoint &globalPos);
void setMenuRunnerForTesting(MenuRunner runner);

} // namespace categorywidgets
