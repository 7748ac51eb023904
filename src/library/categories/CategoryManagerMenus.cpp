// Context menus of the category tabs and the group tabs.

#include "library/categories/CategoryManager.h"

#include "cloud/CloudService.h"
#include "library/categories/CategoryPrompts.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"

#include <QMainWindow>
#include <QMenu>

namespace {

// Translated where it is used (tr() in CategoryManager).
const char *const kBlockedText = QT_TRANSLATE_NOOP("CategoryManager", "您当前处于团队同步模式，无法进行此操作");

void disable(QAction *action, const QString &toolTip)
{
    action->setEnabled(false);
    action->setToolTip(toolTip);
}

// A name from outside in a menu entry: "&" would become a mnemonic.
QString menuText(const QString &name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A name from outside as a tooltip, which Qt would read as rich text when it
// looks like mark-up: escaped inside mark-up of our own, it shows as written.
QString plainToolTip(const QString &name)
{
    return QStringLiteral("<span>%1</span>").arg(name.toHtmlEscaped());
}

} // namespace

int CategoryManager::countScriptsInScope(bool isGroup, int id) const
{
    return countInScope(isGroup, id, false);
}

int CategoryManager::countEditableScriptsInScope(bool isGroup, int id) const
{
    return countInScope(isGroup, id, true);
}

// Ordinary scripts (bookmark rows left out) of a category or of every
// category of a group; with editableOnly, a team member's team scripts are
// left out too.
int CategoryManager::countInScope(bool isGroup, int id, bool editableOnly) const
{
    if (id < 1)
        return 0;
    const AccountContext account = CloudService::instance()->accountContext();
    const bool member = editableOnly && account.accountType == QLatin1String("team_member") && account.teamId > 0;
    QList<int> categoryIds;
    if (isGroup) {
        for (const Category &category : m_categoryModel->getCategoriesByGroup(id))
            categoryIds << category.id;
    } else {
        categoryIds << id;
    }
    int count = 0;
    for (int categoryId : std::as_const(categoryIds)) {
        for (const Script &script : m_scriptModel->getScriptsByCategory(categoryId))
            count += script.itemType == 0 && !(member && script.teamId >= 1) ? 1 : 0;
    }
    return count;
}

void CategoryManager::showCategoryContextMenu(const QPoint &pos)
{
    if (!m_categoryTabs)
        return;
    const int index = m_categoryTabs->tabIndexAt(pos);
    std::unique_ptr<QMenu> menu = buildCategoryContextMenu(index);
    if (!menu->isEmpty())
        prompts()->execMenu(menu.get(), m_categoryTabs->mapToGlobal(pos));
}

std::unique_ptr<QMenu> CategoryManager::buildCategoryContextMenu(int index)
{
    auto menu = std::make_unique<QMenu>(m_mainWindow);
    menu->setToolTipsVisible(true);
    // Remembered by identity: a strip rebuilt while the menu is open moves
    // the tabs, and the command must still reach this category.
    m_contextCategoryId = index >= 0 && index < m_displayedCategories.size() ? m_displayedCategories.at(index).id : -1;
    const bool teamOnly = teamOnlyMember();
    const QString blocked = tr(kBlockedText);

    if (index == -1) {
        QAction *add = menu->addAction(QIcon(QStringLiteral(":/icons/add.svg")), tr("添加分类"));
        connect(add, &QAction::triggered, this, &CategoryManager::addCategory);
        menu->addSeparator();
        QAction *import = menu->addAction(QIcon(QStringLiteral(":/icons/share_to_me.svg")), tr("分享给我"));
        connect(import, &QAction::triggered, this, &CategoryManager::shareToMe);
        if (teamOnly) {
            disable(add, tr("您当前处于团队同步模式，无法添加分类"));
            disable(import, tr("您当前处于团队同步模式，无法导入话术"));
        }
        return menu;
    }
    if (index < 0 || index >= m_displayedCategories.size())
        return menu;

    const Category cat = m_displayedCategories.at(index);
    const bool hasScripts = !m_scriptModel->getScriptsByCategory(cat.id).isEmpty();

    QAction *translate = menu->addAction(QIcon(QStringLiteral(":/icons/translate.svg")), tr("一键翻译"));
    connect(translate, &QAction::triggered, this, &CategoryManager::translateCategory);
    addBatchTitleColorMenu(menu.get(), false, cat.id, countScriptsInScope(false, cat.id),
                           countEditableScriptsInScope(false, cat.id), teamOnly);
    menu->addSeparator();
    QAction *copy = menu->addAction(QIcon(QStringLiteral(":/icons/copy.svg")), tr("复制分类"));
    connect(copy, &QAction::triggered, this, qOverload<>(&CategoryManager::copyCategory));
    QAction *rename = menu->addAction(QIcon(QStringLiteral(":/icons/edit.svg")), tr("更改名称"));
    connect(rename, &QAction::triggered, this, &CategoryManager::editCategory);
    QAction *color = menu->addAction(QIcon(QStringLiteral(":/icons/color.svg")), tr("设置颜色"));
    connect(color, &QAction::triggered, this, qOverload<>(&CategoryManager::setCategoryColor));
    QAction *drag = menu->addAction(QIcon(QStringLiteral(":/icons/drag.svg")), tr("拖拽移动"));
    connect(drag, &QAction::triggered, this, &CategoryManager::openCategoryDragMoveDialog);
    QMenu *moveMenu = menu->addMenu(QIcon(QStringLiteral(":/icons/move.svg")), tr("移动到一级分组"));
    moveMenu->setToolTipsVisible(true);
    menu->addSeparator();
    QAction *up = menu->addAction(QIcon(QStringLiteral(":/icons/up.svg")), tr("向前移动"));
    connect(up, &QAction::triggered, this, &CategoryManager::moveCategoryUp);
    QAction *down = menu->addAction(QIcon(QStringLiteral(":/icons/down.svg")), tr("向后移动"));
    connect(down, &QAction::triggered, this, &CategoryManager::moveCategoryDown);
    menu->addSeparator();
    QAction *add = menu->addAction(QIcon(QStringLiteral(":/icons/add.svg")), tr("添加分类"));
    connect(add, &QAction::triggered, this, &CategoryManager::addCategory);
    QAction *remove = menu->addAction(QIcon(QStringLiteral(":/icons/delete.svg")), tr("删除分类"));
    connect(remove, &QAction::triggered, this, qOverload<>(&CategoryManager::deleteCategory));
    menu->addSeparator();
    QMenu *shareMenu = menu->addMenu(QIcon(QStringLiteral(":/icons/share.svg")), tr("分享话术"));
    shareMenu->setToolTipsVisible(true);
    QAction *shareOut = shareMenu->addAction(QIcon(QStringLiteral(":/icons/share_to_others.svg")), tr("分享给他"));
    connect(shareOut, &QAction::triggered, this, &CategoryManager::shareToOthers);
    QAction *shareIn = shareMenu->addAction(QIcon(QStringLiteral(":/icons/share_to_me.svg")), tr("分享给我"));
    connect(shareIn, &QAction::triggered, this, &CategoryManager::shareToMe);

    if (!hasScripts)
        disable(translate, tr("当前分类下没有话术"));

    QAction *moveAction = moveMenu->menuAction();
    if (teamOnly) {
        disable(moveAction, blocked);
    } else if (m_categoryGroups.size() < 2) {
        disable(moveAction, tr("没有其他一级分组"));
    } else {
        const int categoryId = cat.id;
        for (const CategoryGroup &group : std::as_const(m_categoryGroups)) {
            if (group.id == cat.groupId)
                continue;
            QAction *target = moveMenu->addAction(menuText(groupDisplayName(group)));
            target->setToolTip(plainToolTip(group.name.trimmed().isEmpty() ? tr("默认分类") : group.name));
            const int groupId = group.id;
            connect(target, &QAction::triggered, this,
                    [this, categoryId, groupId] { moveCategoryToGroup(categoryId, groupId); });
        }
        if (moveMenu->isEmpty())
            disable(moveAction, tr("没有其他一级分组"));
    }
    if (index == 0)
        disable(up, tr("当前分类已经是第一个"));
    if (index == m_displayedCategories.size() - 1)
        disable(down, tr("当前分类已经是最后一个"));
    if (teamOnly) {
        for (QAction *action : {translate, copy, rename, color, drag, up, down, add, remove, moveAction})
            disable(action, blocked);
        disable(shareOut, tr("您当前处于团队同步模式，无法分享团队内容"));
        disable(shareIn, tr("您当前处于团队同步模式，无法导入话术"));
    }
    return menu;
}

void CategoryManager::showGroupContextMenu(int groupId, const QPoint &globalPos)
{
    if (!m_groupToolbar || groupId < 1)
        return;
    std::unique_ptr<QMenu> menu = buildGroupContextMenu(groupId);
    prompts()->execMenu(menu.get(), globalPos);
}

std::unique_ptr<QMenu> CategoryManager::buildGroupContextMenu(int groupId)
{
    auto menu = std::make_unique<QMenu>(m_mainWindow);
    menu->setToolTipsVisible(true);
    const bool teamOnly = teamOnlyMember();
    const QString blocked = tr(kBlockedText);

    QAction *add = menu->addAction(QIcon(QStringLiteral(":/icons/add.svg")), tr("添加一级分组"));
    connect(add, &QAction::triggered, this, &CategoryManager::addCategoryGroup);
    QAction *rename = menu->addAction(QIcon(QStringLiteral(":/icons/edit.svg")), tr("更改名称"));
    connect(rename, &QAction::triggered, this, [this, groupId] { renameCategoryGroup(groupId); });
    QAction *color = menu->addAction(QIcon(QStringLiteral(":/icons/color.svg")), tr("设置颜色"));
    connect(color, &QAction::triggered, this, [this, groupId] { setCategoryGroupColor(groupId); });
    QAction *remove = menu->addAction(QIcon(QStringLiteral(":/icons/delete.svg")), tr("删除一级分组"));
    connect(remove, &QAction::triggered, this, [this, groupId] { deleteCategoryGroup(groupId); });
    menu->addSeparator();
    addBatchTitleColorMenu(menu.get(), true, groupId, countScriptsInScope(true, groupId),
                           countEditableScriptsInScope(true, groupId), teamOnly);
    menu->addSeparator();
    QAction *forward = menu->addAction(QIcon(QStringLiteral(":/icons/up.svg")), tr("向前移动"));
    connect(forward, &QAction::triggered, this, [this, groupId] { moveCategoryGroup(groupId, -1); });
    QAction *backward = menu->addAction(QIcon(QStringLiteral(":/icons/down.svg")), tr("向后移动"));
    connect(backward, &QAction::triggered, this, [this, groupId] { moveCategoryGroup(groupId, 1); });

    if (teamOnly) {
        for (QAction *action : {add, rename, color, remove})
            disable(action, blocked);
    }
    int position = -1;
    for (int i = 0; i < m_categoryGroups.size(); ++i) {
        if (m_categoryGroups.at(i).id == groupId)
            position = i;
    }
    if (position < 0 || position == 0)
        disable(forward, tr("当前分组已经是最前"));
    if (position < 0 || position == m_categoryGroups.size() - 1)
        disable(backward, tr("当前分组已经最后"));
    if (teamOnly) {
        disable(forward, blocked);
        disable(backward, blocked);
    }

    const AccountContext account = CloudService::instance()->accountContext();
    if (!teamOnly && account.teamId > 0 && account.accountType == QLatin1String("team_owner")
        && !isAiTempCategoryGroup(groupId)) {
        CategoryGroup group;
        const bool found = findCategoryGroupById(groupId, &group);
        const QString name = found ? group.name : QString();
        const int teamId = account.teamId;
        if (!found || group.teamId == 0) {
            menu->addSeparator();
            QAction *toTeam = menu->addAction(QIcon(QStringLiteral(":/icons/team.svg")), tr("转换为团队分组"));
            connect(toTeam, &QAction::triggered, this,
                    [this, groupId, name, teamId] { convertGroupToTeam(groupId, name, teamId); });
        } else if (group.teamId == teamId) {
            menu->addSeparator();
            QAction *toPersonal = menu->addAction(QIcon(QStringLiteral(":/icons/user.svg")), tr("转换为个人分组"));
            connect(toPersonal, &QAction::triggered, this,
                    [this, groupId, name] { convertGroupToPersonal(groupId, name); });
        }
    }
    return menu;
}
