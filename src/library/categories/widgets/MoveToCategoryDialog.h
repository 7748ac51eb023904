#pragma once

#include "core/Script.h"
#include "library/categories/widgets/CategoryEntry.h"

#include <QDialog>
#include <QSet>

#include <functional>

class QComboBox;
class QPushButton;

// Asks where a script or a bookmark section goes: a group, a category of it
// and a landing point inside the category ("落点": its end, its top, or one
// of its bookmark rows). The caller fills it, runs it and reads the three
// results after acceptance; it reads nothing from the store itself.
class MoveToCategoryDialog : public QDialog
{
    Q_OBJECT

public:
    enum InsertKind { AtEnd = 0, AtTop = 1, AtBookmark = 2 };
    using BookmarksProvider = std::function<QList<Script>(int categoryId)>;

    explicit MoveToCategoryDialog(QWidget *parent = nullptr);

    void setCategoryGroups(const QList<CategoryEntry> &entries);
    void setCurrentCategoryId(int categoryId);
    void setCurrentGroupId(int groupId);
    void setExcludedBookmarkIds(const QSet<int> &ids);
    void setBookmarksProvider(BookmarksProvider provider);

    int selectedCategoryId() const { return m_selectedCategoryId; }
    int insertKind() const { return m_insertKind; }
    int targetBookmarkId() const { return m_targetBookmarkId; }

    QComboBox *groupBox() const { return m_groupBox; }
    QComboBox *categoryBox() const { return m_categoryBox; }
    QComboBox *positionBox() const { return m_positionBox; }
    QPushButton *okButton() const { return m_okButton; }

public slots:
    void onGroupChanged(int index);
    void onCategoryChanged(int index);
    void onOkClicked();
    void onCancelClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refillCategories();
    void rebuildPositions();
    int selectedEntryId() const;

    QComboBox *m_groupBox = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QComboBox *m_positionBox = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<CategoryEntry> m_entries;
    QList<CategoryEntry> m_filtered;
    BookmarksProvider m_bookmarks;
    QSet<int> m_excludedBookmarks;
    int m_preferredCategoryId = 0;
    bool m_categoryPreselected = false;
    int m_selectedCategoryId = 0;
    int m_insertKind = 0;
    int m_targetBookmarkId = 0;
};
