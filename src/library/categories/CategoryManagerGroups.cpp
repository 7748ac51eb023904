// Commands on first-level groups and the batch title colours.

#include "library/categories/CategoryManager.h"

#include "cloud/CloudService.h"
#include "library/categories/CategoryColors.h"
#include "library/categories/CategoryPrompts.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"
#include "ui/editor/ColorDialog.h"

#include <QMainWindow>
#include <QMenu>
#include <QtDebug>

namespace {

// Translated where it is used (tr() in CategoryManager).
const char *const kBlockedText = QT_TRANSLATE_NOOP("CategoryManager", "您当前处于团队同步模式，无法进行此操作");

} // namespace

void CategoryManager::addCategoryGroup()
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法添加一级分组。")))
        return;
    bool ok = false;
    const QString name = prompts()
                             ->getText(dialogParent(), tr("添加一级分组"), tr("分组名称:"), QString(), &ok,
                                       QIcon(QStringLiteral(":/icons/add.svg")))
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    attachSyncService();
    const int before = m_categoryGroups.size();
    CategoryGroup group;
    group.name = name;
    if (!m_categoryModel->saveCategoryGroup(group)) {
        const QString error = m_categoryModel->lastError().trimmed();
        tip(error.isEmpty() ? tr("添加一级分组失败") : error);
        return;
    }
    reloadCategoryGroups();
    if (m_categoryGroups.size() > before)
        m_currentGroupId = m_categoryGroups.last().id;
    if (m_groupToolbar && m_currentGroupId > 0)
        m_groupToolbar->setCurrentGroup(m_currentGroupId);
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

std::unique_ptr<QMenu> CategoryManager::buildToolbarBlankMenu()
{
    auto menu = std::make_unique<QMenu>(m_mainWindow);
    QAction *add = menu->addAction(QIcon(QStringLiteral(":/icons/add.svg")), tr("添加一级分组"));
    if (teamOnlyMember()) {
        add->setEnabled(false);
        add->setToolTip(tr(kBlockedText));
    }
    connect(add, &QAction::triggered, this, &CategoryManager::addCategoryGroup);
    return menu;
}

void CategoryManager::showToolbarBlankMenu(const QPoint &globalPos)
{
    if (!m_groupToolbar)
        return;
    std::unique_ptr<QMenu> menu = buildToolbarBlankMenu();
    menu->setToolTipsVisible(true);
    prompts()->execMenu(menu.get(), globalPos);
}

// The stored record is the one saved: the list shows a blank name as the
// default text.
bool CategoryManager::storedGroup(int groupId, CategoryGroup *shown, CategoryGroup *stored) const
{
    if (!findCategoryGroupById(groupId, shown))
        return false;
    *stored = m_categoryModel->getCategoryGroupById(groupId);
    return stored->id >= 1;
}

void CategoryManager::renameCategoryGroup(int groupId)
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法编辑一级分组。")))
        return;
    CategoryGroup shown;
    CategoryGroup group;
    if (!storedGroup(groupId, &shown, &group))
        return;
    bool ok = false;
    const QString answer = prompts()
                               ->getText(dialogParent(), tr("更改名称"), tr("分组名称:"), shown.name.trimmed(), &ok,
                                         QIcon(QStringLiteral(":/icons/edit.svg")))
                               .trimmed();
    if (!ok || answer.isEmpty() || answer == shown.name.trimmed())
        return;
    group.name = answer;
    group.shortName.clear();
    attachSyncService();
    if (!m_categoryModel->saveCategoryGroup(group)) {
        tip(tr("更新一级分组失败"));
        return;
    }
    reloadCategoryGroups();
    if (m_groupToolbar && m_currentGroupId > 0)
        m_groupToolbar->setCurrentGroup(m_currentGroupId);
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

void CategoryManager::deleteCategoryGroup(int groupId)
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法删除一级分组。")))
        return;
    if (groupId < 1)
        return;
    CategoryGroup group;
    QString name = findCategoryGroupById(groupId, &group) ? group.name.trimmed() : QString();
    if (name.isEmpty())
        name = tr("未命名分组");
    const QString word = tr("我确认删除");
    if (!prompts()->confirmByTyping(
            dialogParent(), tr("确认删除"),
            tr("确定要删除一级分组 \"%1\" 吗？\n\n该分组下的所有二级分类及其话术将被永久删除，且无法撤销。").arg(name),
            word, tr("确认删除"), QIcon(QStringLiteral(":/icons/delete.svg"))))
        return;
    attachSyncService();
    if (!m_categoryModel->deleteCategoryGroup(groupId)) {
        tip(tr("删除一级分组失败"));
        return;
    }
    m_scriptModel->clearScriptCache();
    reloadCategoryGroups();
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

void CategoryManager::setCategoryGroupColor(int groupId)
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法设置一级分组颜色。")))
        return;
    CategoryGroup shown;
    CategoryGroup group;
    if (!storedGroup(groupId, &shown, &group))
        return;
    const QString initial = CategoryColors::safeColorValue(group.color);
    QString color;
    if (!prompts()->chooseColor(dialogParent(), tr("选择一级分组标签颜色"),
                                initial.isEmpty() ? QStringLiteral("#4D6BFE") : initial, 0, &color))
        return;
    if (!CategoryColors::isColorValue(color)) {
        tip(tr("更新一级分组颜色失败"));
        return;
    }
    group.color = color;
    attachSyncService();
    if (!m_categoryModel->saveCategoryGroup(group)) {
        tip(tr("更新一级分组颜色失败"));
        return;
    }
    reloadCategoryGroups();
    if (m_groupToolbar && m_currentGroupId > 0)
        m_groupToolbar->setCurrentGroup(m_currentGroupId);
    emit categoryDataModified();
}

void CategoryManager::convertGroupToTeam(int groupId, const QString &groupName, int teamId)
{
    // Only a team's owner converts, and only into the own team.
    const AccountContext account = CloudService::instance()->accountContext();
    if (refuseForTeamOnly(tr(kBlockedText)))
        return;
    if (account.accountType != QLatin1String("team_owner") || account.teamId <= 0 || teamId != account.teamId) {
        prompts()->information(dialogParent(), tr("权限限制"), tr("只有团队所有者可以转换分组范围"));
        return;
    }
    if (!prompts()->question(dialogParent(), tr("转换分组范围"),
                             tr("确定要将一级分组 \"%1\" 转为团队分组吗？\n\n其下所有二级分类与话术将对团队成员可见。")
                                 .arg(groupName)))
        return;
    attachSyncService();
    if (!m_categoryModel->convertCategoryGroupTeam(groupId, teamId)) {
        tip(tr("转换失败，请重试"));
        return;
    }
    tip(tr("已转为团队分组"));
    rebuildCategoryTabs(true);
}

void CategoryManager::convertGroupToPersonal(int groupId, const QString &groupName)
{
    const AccountContext account = CloudService::instance()->accountContext();
    if (refuseForTeamOnly(tr(kBlockedText)))
        return;
    if (account.accountType != QLatin1String("team_owner") || account.teamId <= 0) {
        prompts()->information(dialogParent(), tr("权限限制"), tr("只有团队所有者可以转换分组范围"));
        return;
    }
    if (!prompts()->question(dialogParent(), tr("转换分组范围"),
                             tr("确定要将一级分组 \"%1\" 转为个人分组吗？\n\n团队成员将不再看到其下分类（与个人转团队分类规则一致）。")
                                 .arg(groupName)))
        return;
    attachSyncService();
    if (!m_categoryModel->convertCategoryGroupPersonal(groupId)) {
        tip(tr("转换失败，请重试"));
        return;
    }
    tip(tr("已转为个人分组"));
    rebuildCategoryTabs(true);
}

// ---------------------------------------------------------------- batch colours

void CategoryManager::addBatchTitleColorMenu(QMenu *menu, bool groupScope, int scopeId, int totalCount,
                                             int editableCount, bool teamOnly)
{
    QMenu *sub = menu->addMenu(tr("批量话术颜色"));
    sub->setToolTipsVisible(true);
    sub->menuAction()->setIcon(QIcon(QStringLiteral(":/icons/title_style.svg")));
    QAction *background = sub->addAction(QIcon(QStringLiteral(":/icons/color.svg")), tr("批量标题背景色"));
    QAction *text = sub->addAction(QIcon(QStringLiteral(":/icons/color.svg")), tr("批量标题文字颜色"));
    if (editableCount < 1 || teamOnly) {
        sub->menuAction()->setEnabled(false);
        sub->setEnabled(false);
        sub->menuAction()->setToolTip(teamOnly ? tr(kBlockedText)
                                               : (totalCount < 1 ? tr("当前范围内没有话术")
                                                                 : tr("当前范围内没有可编辑的话术")));
    }
    connect(background, &QAction::triggered, this,
            [this, groupScope, scopeId] { batchSetTitleColors(groupScope, scopeId, 0); });
    connect(text, &QAction::triggered, this, [this, groupScope, scopeId] { batchSetTitleColors(groupScope, scopeId, 1); });
}

void CategoryManager::batchSetTitleColors(bool groupScope, int scopeId, int mode)
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法批量修改话术颜色。")))
        return;
    if (countScriptsInScope(groupScope, scopeId) < 1) {
        prompts()->information(dialogParent(), tr("提示"), tr("当前范围内没有话术"));
        return;
    }
    const int editable = countEditableScriptsInScope(groupScope, scopeId);
    if (editable < 1) {
        prompts()->information(dialogParent(), tr("权限限制"), tr("团队成员无权修改团队话术。"));
        return;
    }
    const QString field = mode == 1 ? QStringLiteral("text_color") : QStringLiteral("color");
    QString chosen;
    if (!prompts()->chooseColor(dialogParent(), mode == 1 ? tr("选择批量标题文字颜色") : tr("选择批量标题背景色"),
                                QString(), mode, &chosen))
        return;
    QString value;
    if (mode == 1) {
        value = ColorDialog::normalizeHexColor(chosen);
    } else {
        value = chosen;
        if (!value.isEmpty() && CategoryColors::isColorValue(value))
            ColorDialog::rememberCustomColor(value);
    }
    QString label;
    if (groupScope) {
        CategoryGroup group;
        label = findCategoryGroupById(scopeId, &group) ? group.name.trimmed() : QString();
        if (label.isEmpty())
            label = tr("当前分组");
    } else {
        Category category;
        label = findCategoryById(scopeId, &category) ? category.name.trimmed() : QString();
        if (label.isEmpty())
            label = tr("当前分类");
    }
    const QString fieldLabel = mode == 1 ? tr("标题文字颜色") : tr("标题背景色");
    if (!prompts()->question(dialogParent(), tr("确认修改"),
                             tr("确定将「%1」下 %2 条可编辑话术的%3设为所选颜色吗？")
                                 .arg(label)
                                 .arg(editable)
                                 .arg(fieldLabel)))
        return;
    attachSyncService();
    int updated = 0;
    QString error;
    if (!batchUpdateScriptTitleColors(groupScope, scopeId, field, value, &updated, &error)) {
        error = error.trimmed();
        tip(error.isEmpty() ? tr("批量修改话术标题颜色失败") : error);
        return;
    }
    if (scriptManagerObject()) {
        if (groupScope) {
            for (const Category &category : m_categoryModel->getCategoriesByGroup(scopeId))
                clearScriptCacheFor(category.id);
        } else {
            clearScriptCacheFor(scopeId);
        }
        refreshCurrentScripts();
    }
    tip(tr("已更新 %1 条话术").arg(updated));
    emit categoryDataModified();
}
