#pragma once

#include "core/Category.h"

#include <QListWidget>

// A vertical list of the category groups: one row per group with a thin
// colour bar and the name on up to two lines; the selected row is raised as
// a white card. Choosing a row reports the group's id.
class CategoryGroupListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit CategoryGroupListWidget(QWidget *parent = nullptr);
    ~CategoryGroupListWidget() override;

    // Fills the list; emits nothing, and no row is current afterwards.
    void setGroups(const QList<CategoryGroup> &groups);
    int currentGroupId() const;
    void setCurrentGroupId(int groupId);
    void refreshGroups();

    // The label text of a group name: names longer than four characters
    // without a space are split over two lines.
    static QString rowLabelText(const QString &name);
    static QString displayName(const CategoryGroup &group);

signals:
    void currentGroupChanged(int groupId);

public slots:
    void handleCurrentRowChanged(int currentRow);

private:
    QWidget *createRowWidget(const CategoryGroup &group, bool selected) const;

    QList<CategoryGroup> m_groups;
};
