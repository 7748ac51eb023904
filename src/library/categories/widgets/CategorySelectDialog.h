#pragma once

#include "library/categories/widgets/CategoryEntry.h"

#include <QDialog>
#include <QPair>

class QComboBox;
class QPushButton;

// Asks for one target category, through a group box when the categories
// come with their groups (grouped mode) or from one flat list.
class CategorySelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CategorySelectDialog(QWidget *parent = nullptr);

    void setCategories(const QList<QPair<int, QString>> &categories);
    // Names only: their ids are 0, 1, 2 …
    void setCategories(const QStringList &names);
    void setCategoriesWithGroups(const QList<CategoryEntry> &entries);
    void setCurrentCategory(int id);
    void setCurrentCategoryByName(const QString &name);
    void setTitle(const QString &title);

    int selectedCategoryId() const { return m_selectedCategoryId; }
    QString selectedCategoryName() const { return m_selectedCategoryName; }

    QComboBox *groupBox() const { return m_groupBox; }
    QComboBox *categoryBox() const { return m_categoryBox; }
    QPushButton *okButton() const { return m_okButton; }

public slots:
    void onGroupChanged(int index);
    void onOkClicked();
    void onCancelClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool grouped() const { return !m_grouped.isEmpty(); }
    void rebuildCategoryList();
    // Flat mode; rows given by names only carry no data.
    void setFlatList(const QList<QPair<int, QString>> &categories, bool withData);

    QComboBox *m_groupBox = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<QPair<int, QString>> m_flat;
    QList<CategoryEntry> m_grouped;
    QList<CategoryEntry> m_filtered;
    int m_selectedCategoryId = 0;
    QString m_selectedCategoryName;
};
