// Commands on second-level categories: add, rename, copy, delete, share,
// move and colour.

#include "library/categories/CategoryManager.h"

#include "cloud/CloudService.h"
#include "core/WindowPlacement.h"
#include "library/categories/CategoryColors.h"
#include "library/categories/CategoryPrompts.h"
#include "library/categories/widgets/CategoryDragMoveDialog.h"
#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

int CategoryManager::contextTabIndex() const
{
    if (m_contextCategoryId < 1)
        return -1;
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        if (m_displayedCategories.at(i).id == m_contextCategoryId)
            return i;
    }
    return -1;
}

// The right-clicked tab's category where it stands now (-1 when it left the
// strip), else the current tab.
int CategoryManager::targetIndex() const
{
    const int index = m_contextCategoryId > 0 ? contextTabIndex()
                                              : (m_categoryTabs ? m_categoryTabs->currentIndex() : -1);
    return index >= 0 && index < m_displayedCategories.size() ? index : -1;
}

bool CategoryManager::takeTarget(const QString &refusal, Category *target)
{
    if (refuseForTeamOnly(refusal))
        return false;
    const int index = targetIndex();
    if (index < 0) {
        prompts()->warning(dialogParent(), tr("错误"), tr("请先选择一个分类"));
        return false;
    }
    *target = m_displayedCategories.at(index);
    return true;
}

// ---------------------------------------------------------------- add

void CategoryManager::addCategory()
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法添加分类。")))
        return;
    if (m_currentGroupId <= 0) {
        prompts()->information(dialogParent(), tr("提示"), tr("请先添加一级分组，再添加二级分类。"));
        return;
    }
    QString name;
    int groupId = m_currentGroupId;
    if (!showAddCategoryDialog(&name, &groupId))
        return;
    attachSyncService();
    if (!m_categoryModel->addCategory(name, QString(), 0, groupId)) {
        const QString error = m_categoryModel->lastError().trimmed();
        tip(error.isEmpty() ? tr("添加分类失败") : error);
        return;
    }
    if (groupId == m_currentGroupId) {
        addCategoryIncremental(name);
        return;
    }
    m_currentGroupId = groupId;
    if (m_groupToolbar)
        m_groupToolbar->setCurrentGroup(groupId);
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

bool CategoryManager::showAddCategoryDialog(QString *name, int *groupId)
{
    if (!name || !groupId || m_categoryGroups.isEmpty())
        return false;
    QDialog dialog(m_mainWindow);
    dialog.setObjectName(QStringLiteral("addCategoryDialog"));
    dialog.setWindowTitle(tr("添加分类"));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/icons/add.svg")));
    dialog.setModal(true);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                          | Qt::WindowCloseButtonHint);
    dialog.setFixedSize(420, 200);

    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(12);
    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *groupBox = new QComboBox(&dialog);
    groupBox->setObjectName(QStringLiteral("addCategoryGroupBox"));
    groupBox->setFixedWidth(210);
    groupBox->setStyleSheet(QStringLiteral(
        "QComboBox { min-height: 34px; padding-left: 12px; padding-right: 34px; border: 2px solid #E2E5EB;"
        " border-radius: 6px; background: #FFFFFF; font-size: 14px; }"
        "QComboBox:hover, QComboBox:focus { border-color: #4D6BFE; }"
        "QComboBox::drop-down { border: none; width: 28px; }"
        "QComboBox::down-arrow { image: url(:/icons/dropdown_arrow.svg); width: 14px; height: 14px; }"
        "QComboBox::down-arrow:hover, QComboBox::down-arrow:on { image: url(:/icons/dropdown_arrow_hover.svg); }"
        "QComboBox QAbstractItemView { border: 1px solid #4D6BFE; border-radius: 4px; background: #FFFFFF;"
        " selection-background-color: #e1e8fd; selection-color: #333333; outline: none; }"));
    int currentItem = 0;
    for (const CategoryGroup &group : std::as_const(m_categoryGroups)) {
        const QString text = group.name.trimmed().isEmpty() ? groupDisplayName(group) : group.name.trimmed();
        groupBox->addItem(text, group.id);
        if (group.id == *groupId)
            currentItem = groupBox->count() - 1;
    }
    groupBox->setCurrentIndex(currentItem);

    auto *nameEdit = new QLineEdit(&dialog);
    nameEdit->setObjectName(QStringLiteral("addCategoryNameEdit"));
    nameEdit->setClearButtonEnabled(true);
    nameEdit->setPlaceholderText(tr("请输入分类名称"));
    nameEdit->setMinimumHeight(38);
    form->addRow(tr("分类名称:"), nameEdit);
    form->addRow(tr("一级分组:"), groupBox);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("取消"), &dialog);
    cancel->setObjectName(QStringLiteral("addCategoryCancelButton"));
    auto *ok = new QPushButton(tr("确定"), &dialog);
    ok->setObjectName(QStringLiteral("addCategoryOkButton"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    const QString geometry = QStringLiteral("padding: 8px 20px; border-radius: 4px; font-size: 14px; min-width: 80px;");
    ok->setStyleSheet(QStringLiteral("QPushButton { %1 background: #4D6BFE; border: 1px solid #4D6BFE; color: white; }"
                                     "QPushButton:hover { background: #6B86F8; }"
                                     "QPushButton:pressed { background: #2F47D1; }"
                                     "QPushButton:disabled { background: #C0C4CC; border-color: #C0C4CC;"
                                     " color: white; }")
                          .arg(geometry));
    cancel->setStyleSheet(QStringLiteral("QPushButton { %1 background: #F5F6FA; border: 1px solid #E2E5EB;"
                                         " color: #4A5160; }"
                                         "QPushButton:hover { background: #EFF1F6; border-color: #C0C4CC; }"
                                         "QPushButton:pressed { background: #D3D4D6; border-color: #909399; }")
                              .arg(geometry));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, &dialog, [this, &dialog, nameEdit] {
        if (nameEdit->text().trimmed().isEmpty()) {
            prompts()->floatingTip(&dialog, tr("分类名称不能为空"), 2500);
            nameEdit->setFocus();
            return;
        }
        dialog.accept();
    });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    nameEdit->setFocus();
    centerDialogOnMainWindow(&dialog);

    if (prompts()->execDialog(&dialog) != QDialog::Accepted)
        return false;
    *name = nameEdit->text().trimmed();
    *groupId = groupBox->currentData().toInt();
    return !name->isEmpty() && *groupId > 0;
}

// ---------------------------------------------------------------- rename

void CategoryManager::editCategory()
{
    Category category;
    if (!takeTarget(tr("您当前处于团队同步模式，无法编辑分类。"), &category))
        return;
    bool ok = false;
    const QString newName = prompts()->getText(dialogParent(), tr("更改名称"), tr("分类名称:"), category.name, &ok,
                                               QIcon(QStringLiteral(":/icons/edit.svg")));
    if (!ok || newName.isEmpty() || newName == category.name)
        return;
    attachSyncService();
    if (!m_categoryModel->updateCategory(category.id, newName, QString(), -1, -1)) {
        tip(tr("更新分类失败"));
        return;
    }
    // The list may have changed while the box was open; the tab is found by id.
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        if (m_displayedCategories.at(i).id == category.id) {
            m_displayedCategories[i].name = newName;
            if (m_categoryTabs)
                m_categoryTabs->setTabText(i, newName);
        }
    }
    reloadAllCategories();
    emit categoryDataModified();
}

// ---------------------------------------------------------------- copy

void CategoryManager::copyCategory()
{
    Category category;
    if (!takeTarget(tr("您当前处于团队同步模式，无法复制分类。"), &category))
        return;
    if (m_copyRequestId != 0) {
        // One copy at a time: each reply is written exactly once.
        tip(tr("正在复制分类，请稍候"));
        return;
    }
    bool ok = false;
    const QString answer = prompts()->getText(dialogParent(), tr("复制分类"), tr("副本名称:"),
                                              category.name + tr("（副本）"), &ok,
                                              QIcon(QStringLiteral(":/icons/copy.svg")));
    const QString newName = answer.trimmed();
    if (!ok || newName.isEmpty())
        return;
    attachSyncService();
    if (category.cloudId < 1) {
        if (!prompts()->question(dialogParent(), tr("分类未同步"),
                                 tr("该分类尚未同步到云端。\n是否先同步该分类再进行复制？")))
            return;
        if (!m_categoryModel->updateCategory(category.id, category.name, category.color, category.sortOrder, -1)) {
            tip(tr("分类同步到云端失败，无法复制"));
            return;
        }
        rebuildCategoryTabs(true);
        // The same category again, found by its id (its position may differ now).
        const Category again = m_categoryModel->getCategoryById(category.id);
        if (again.id < 1) {
            tip(tr("分类索引已变化，请重新尝试复制"));
            return;
        }
        if (again.cloudId < 1) {
            tip(tr("分类同步后仍无云端ID，请检查网络连接"));
            return;
        }
        category = again;
    }
    sendCloudCopy(category.cloudId, newName);
}

bool CategoryManager::copyCategory(int categoryId, const QString &newName)
{
    Q_UNUSED(newName)
    bool found = false;
    for (const Category &category : std::as_const(m_displayedCategories))
        found = found || category.id == categoryId;
    if (!found)
        qWarning() << "CategoryManager::copyCategory - 未找到源分类，ID:" << categoryId;
    else
        qWarning() << "CategoryManager::copyCategory(id, name) - 暂未实现，回退到false";
    return false;
}

// ---------------------------------------------------------------- delete

void CategoryManager::deleteCategory()
{
    Category category;
    if (!takeTarget(tr("您当前处于团队同步模式，无法删除分类。"), &category))
        return;
    if (m_deleteInProgress) {
        // One deletion at a time; its outcome ends the wait.
        qInfo() << "CategoryManager::deleteCategory - 上一个分类删除尚未完成，忽略";
        return;
    }
    if (category.cloudId < 1) {
        prompts()->warning(dialogParent(), tr("错误"), tr("该分类尚未同步到云端，无法删除"));
        return;
    }
    if (!prompts()->question(dialogParent(), tr("确认删除"),
                             tr("确定要删除分类 \"%1\" 吗？\n\n此操作将同时删除该分类下的所有话术，且无法撤销。")
                                 .arg(category.name),
                             QIcon(QStringLiteral(":/icons/delete.svg"))))
        return;
    m_deleteInProgress = true;
    attachSyncService();
    if (!m_deleteProcessor) {
        m_deleteProcessor = new CategoryDeleteProcessor(this);
        m_deleteProcessor->setDatabaseManager(DatabaseManager::instance());
        if (m_syncService)
            m_deleteProcessor->setCloudService(CloudService::instance());
        else
            qWarning() << "CategoryManager::deleteCategory - CloudService不可用，将跳过云端同步";
        m_deleteProcessor->setCategoryModel(m_categoryModel);
        m_deleteProcessor->setScriptModel(m_scriptModel);
        connect(m_deleteProcessor, &CategoryDeleteProcessor::deleteProgress, this, &CategoryManager::onDeleteProgress);
        connect(m_deleteProcessor, &CategoryDeleteProcessor::deleteCompleted, this,
                &CategoryManager::onDeleteCompleted);
    }
    m_deleteProcessor->deleteCategory(category);
}

void CategoryManager::onDeleteProgress(const QString &stage, const QString &message)
{
    Q_UNUSED(stage)
    Q_UNUSED(message)
}

void CategoryManager::onDeleteCompleted(const CategoryDeleteProcessor::DeleteResult &result)
{
    m_deleteInProgress = false;
    if (!result.success) {
        qWarning().noquote() << "CategoryManager: 分类删除失败 - " + result.message;
        tip(result.message.isEmpty() ? tr("删除失败") : result.message);
        return;
    }
    reloadAllCategories();
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        const Category &category = m_displayedCategories.at(i);
        if (category.cloudId == result.deletedCategoryCloudId
            || (result.deletedCategoryId > 0 && category.id == result.deletedCategoryId)) {
            clearScriptCacheFor(category.id);
            removeCategoryTabAt(i);
            emit categoryDataModified();
            return;
        }
    }
    qWarning() << "CategoryManager: 未找到被删除的分类，执行全量刷新";
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}

// ---------------------------------------------------------------- share

void CategoryManager::shareToOthers()
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法分享团队内容。")))
        return;
    const int current = m_categoryTabs ? m_categoryTabs->currentIndex() : -1;
    if (!m_categoryTabs || m_displayedCategories.isEmpty() || current < 0 || current >= m_displayedCategories.size()
        || m_displayedCategories.at(current).id == -1) {
        prompts()->warning(dialogParent(), tr("提示"), tr("请先选择一个分类"));
        return;
    }
    const Category category = getCurrentCategory();
    const QList<int> ids{m_displayedCategories.at(current).id};
    if (!m_mainWindow
        || !QMetaObject::invokeMethod(m_mainWindow, "showShareSendDialog", Q_ARG(QList<int>, ids),
                                      Q_ARG(QString, category.name)))
        qWarning() << "MainWindow: 分享管理器未初始化";
}

void CategoryManager::shareToMe()
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法导入话术。")))
        return;
    if (!m_mainWindow || !QMetaObject::invokeMethod(m_mainWindow, "showShareReceiveDialog"))
        qWarning() << "MainWindow: 分享管理器未初始化";
}

// ---------------------------------------------------------------- move

void CategoryManager::moveCategoryUp()
{
    moveCategoryBy(-1);
}

void CategoryManager::moveCategoryDown()
{
    moveCategoryBy(1);
}

void CategoryManager::moveCategoryBy(int direction)
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法进行此操作")))
        return;
    const int i = targetIndex();
    const int n = m_displayedCategories.size();
    if (i < 0 && m_contextCategoryId > 0)
        return;   // the right-clicked category left the strip
    if (direction < 0 && (i <= 0 || i >= n)) {
        prompts()->cursorToolTip(m_mainWindow, tr("当前分类已经是第一个"), 1500);
        return;
    }
    if (direction > 0 && (i < 0 || i >= n - 1)) {
        prompts()->cursorToolTip(m_mainWindow, tr("当前分类已经是最后一个"), 1500);
        return;
    }
    attachSyncService();
    const int id = m_displayedCategories.at(i).id;
    const bool moved = direction < 0 ? m_categoryModel->moveCategoryUp(id) : m_categoryModel->moveCategoryDown(id);
    if (!moved) {
        tip(tr("移动分类失败"));
        return;
    }
    const int j = i + direction;
    m_displayedCategories.swapItemsAt(i, j);
    if (m_categoryTabs && m_categoryTabs->count() > qMax(i, j))
        swapTabsInPlace(i, j);
    reloadAllCategories();
    rebuildDisplayedCategories();
    // The store's order is the truth; a strip that no longer matches it
    // (another device moved categories meanwhile) is rebuilt.
    bool matches = m_categoryTabs && m_categoryTabs->count() == m_displayedCategories.size();
    for (int k = 0; matches && k < m_displayedCategories.size(); ++k)
        matches = m_categoryTabs->tabFullText(k) == m_displayedCategories.at(k).name;
    if (!matches && m_categoryTabs)
        rebuildCategoryTabs(false);
    emit categoriesUpdated();
    emit categoryDataModified();
}

void CategoryManager::moveCategoryToGroup(int categoryId, int groupId)
{
    if (categoryId < 1 || groupId < 1 || teamOnlyMember() || isAiTempCategoryGroup(groupId))
        return;
    Category category;
    CategoryGroup group;
    const bool haveCategory = findCategoryById(categoryId, &category);
    const bool haveGroup = findCategoryGroupById(groupId, &group);
    attachSyncService();
    if (m_categoryModel->moveCategoryToGroup(categoryId, groupId)) {
        m_focusCategoryId = categoryId;
        m_currentGroupId = groupId;
        if (m_groupToolbar)
            m_groupToolbar->setCurrentGroup(groupId);
        rebuildCategoryTabs(true);
        m_focusCategoryId = -1;
        emit categoryDataModified();
        return;
    }
    const QString error = m_categoryModel->lastError().trimmed();
    if (error.isEmpty()) {
        tip(tr("移动分类失败"));
        return;
    }
    QString message = error;
    if (error.contains(QStringLiteral("分类 team_id 必须与一级分组保持一致"))) {
        const bool categoryTeam = haveCategory && category.teamId > 0;
        const bool groupTeam = haveGroup && group.teamId > 0;
        const QString mismatch = tr("分类不能直接移动到该分组，因为分类归属必须与目标分组保持一致。");
        const QString toTeam = tr("个人分类移动到团队分组时，会自动继承目标分组的团队归属。\n\n"
                                  "请直接重试当前移动操作；如果仍失败，再检查目标一级分组是否有效。");
        const QString toPersonal = tr("团队分类移动到个人分组时，会自动继承目标分组的个人归属。\n\n"
                                      "请直接重试当前移动操作；如果仍失败，再检查目标一级分组是否有效。");
        if (haveCategory && categoryTeam)
            message = groupTeam ? mismatch : toPersonal;
        else
            message = groupTeam ? toTeam : mismatch;
    }
    prompts()->information(dialogParent(), tr("无法移动分类"), message);
}

void CategoryManager::openCategoryDragMoveDialog()
{
    if (refuseForTeamOnly(tr("您当前处于团队同步模式，无法进行此操作")))
        return;
    QList<Category> candidates;
    for (const Category &category : std::as_const(m_displayedCategories)) {
        if (category.cloudId >= 1)
            candidates.append(category);
    }
    if (candidates.size() < 2) {
        prompts()->information(dialogParent(), tr("提示"), tr("可拖拽的分类不足"));
        return;
    }
    CategoryDragMoveDialog dialog(candidates, getCurrentCategoryId(), m_mainWindow);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (prompts()->execDialog(&dialog) == QDialog::Accepted)
        refreshCategoriesPartialWithFocus(dialog.currentCategoryId());
}

// ---------------------------------------------------------------- colours

void CategoryManager::setCategoryColor()
{
    Category category;
    if (!takeTarget(tr("您当前处于团队同步模式，无法设置分类颜色。"), &category))
        return;
    QString color;
    if (!prompts()->chooseColor(dialogParent(), tr("选择分类标签背景色"),
                                CategoryColors::safeColorValue(category.color), 0, &color))
        return;
    if (!CategoryColors::isColorValue(color)) {
        tip(tr("更新分类颜色失败"));
        return;
    }
    attachSyncService();
    if (!m_categoryModel->setCategoryColor(category.id, color)) {
        tip(tr("更新分类颜色失败"));
        return;
    }
    for (int i = 0; i < m_displayedCategories.size(); ++i) {
        if (m_displayedCategories.at(i).id == category.id) {
            m_displayedCategories[i].color = color;
            applyTabColor(i, color);
        }
    }
    reloadAllCategories();
    emit categoryDataModified();
}

void CategoryManager::updateCategoryColor(int categoryId, const QString &color)
{
    if (teamOnlyMember() || !CategoryColors::isColorValue(color)) {
        qWarning() << "CategoryManager::updateCategoryColor - 分类颜色更新失败，categoryId:" << categoryId;
        return;
    }
    attachSyncService();
    if (!m_categoryModel->setCategoryColor(categoryId, color)) {
        qWarning() << "CategoryManager::updateCategoryColor - 分类颜色更新失败，categoryId:" << categoryId;
        return;
    }
    for (Category &category : m_displayedCategories) {
        if (category.id == categoryId) {
            category.color = color;
            break;
        }
    }
    rebuildCategoryTabs(true);
    emit categoryDataModified();
}
