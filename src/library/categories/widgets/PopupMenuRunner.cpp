#include "library/categories/widgets/PopupMenuRunner.h"

#include <QMenu>

namespace categorywidgets {
namespace {

MenuRunner &runnerOverride()
{
    static MenuRunner runner;
    return runner;
}

} // namespace

QAction *runMenu(QMenu *menu, const QPoint &globalPos)
{
    if (!menu)
        return nullptr;
    if (runnerOverride())
        return runnerOverride()(menu, globalPos);
    return menu->exec(globalPos);
}

void setMenuRunnerForTesting(MenuRunner runner)
{
    runnerOverride() = std::move(runner);
}

} // namespace categorywidgets
