#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QList>

class QCheckBox;
class QGridLayout;
class QPushButton;
class QScrollArea;

// Lets the user tick several categories for one operation (the export
// page's choice of categories), with a select-all box. The boxes stand three
// to a row in a grid that scrolls when there are more than fit.
class MultiCategorySelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MultiCategorySelectDialog(QWidget *parent = nullptr);

    void setOperationName(const QString &name);
    // categories: objects with "id" and "name"; other keys are ignored.
    void setCategories(const QJsonArray &categories);
    void selectAll();
    void deselectAll();
    void setSelectedCategoryIds(const QList<int> &ids);
    QList<int> selectedCategoryIds() const;
    bool areAllChecked() const;

    QCheckBox *selectAllBox() const { return m_selectAll; }
    QList<QCheckBox *> categoryBoxes() const { return m_boxes; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

public slots:
    void onOkClicked();
    void onCancelClicked();
    void onSelectAllToggled(bool checked);
    void onCategoryToggled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static constexpr int kColumns = 3;
    static constexpr int kColumnWidth = 180;

    void syncSelectAllBox();

    QCheckBox *m_selectAll = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_container = nullptr;
    QGridLayout *m_grid = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<QCheckBox *> m_boxes;
};
