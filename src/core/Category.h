#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// A first-level group of categories: one row of the table category_groups.
// The names "默认分类" and "默认分组" mark the default group; the rules
// about it live in the category model, not here.
struct CategoryGroup
{
    int id = 0;
    QString name;
    QString shortName;
    QString color;
    int sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    int cloudId = 0;            // 0 while the group has no cloud copy
    int teamId = 0;             // 0 for the personal library
    QString clientRequestId;    // run-time only: UUID without braces for the first cloud save
};

// A second-level category: one row of the table categories. Every script
// belongs to one category and every category to one group.
struct Category
{
    int id = 0;
    QString name;
    QString color;
    int groupId = 0;            // 0 when the column is NULL
    int sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    int cloudId = 0;
    int teamId = 0;
    QString clientRequestId;    // run-time only, never stored
};

Q_DECLARE_METATYPE(Category)
