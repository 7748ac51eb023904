#include "library/categories/widgets/CategoryEntry.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QMap>

namespace categorypicker {

void fillGroupRows(QComboBox *box, const QList<CategoryEntry> &entries)
{
    QMap<int, QString> groups;
    for (const CategoryEntry &entry : entries) {
        if (entry.groupId < 1)
            continue;
        const QString name = entry.groupName.trimmed();
        groups.insert(entry.groupId,
                      name.isEmpty() ? QCoreApplication::translate("MoveToCategoryDialog", "默认分组") : name);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        box->addItem(it.value(), it.key());
    box->setEnabled(box->count() >= 2);
}

bool selectRowWithData(QComboBox *box, int value)
{
    const int row = box->findData(value);
    if (row < 0)
        return false;
    box->setCurrentIndex(row);
    return true;
}

void setUpPickerBox(QComboBox *box, int maxRows)
{
    box->setMinimumHeight(36);
    box->setMaxVisibleItems(maxRows);
    box->view()->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace categorypicker
