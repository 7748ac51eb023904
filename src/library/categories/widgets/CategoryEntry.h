#pragma once

#include <QList>
#include <QSize>
#include <QString>

class QComboBox;
class QDialog;
class QPushButton;
class QVBoxLayout;

// One category offered by a single-category picker.
struct CategoryEntry
{
    int id = 0;
    QString name;
    int groupId = 0;    // 0 or less: no group
    QString groupName;
};

namespace categorypicker {

// Fills a group box with one row per group of the entries (group id 1 or
// more), in ascending group id; a row's text is the trimmed group name of
// the group's last entry, or "默认分组" when that is blank; its data is the
// group id. The box is enabled only with two rows or more.
void fillGroupRows(QComboBox *box, const QList<CategoryEntry> &entries);

// Selects the row whose Qt::UserRole data equals value; false when none has.
bool selectRowWithData(QComboBox *box, int value);

// The look of a picker's combo box: at least 36 px high, at most maxRows
// rows in its pop-up, which scrolls per pixel.
void setUpPickerBox(QComboBox *box, int maxRows);

// The frame the single-category pickers share: title, icon, modality, fixed
// size and title-bar buttons; a vertical layout (spacing 12, margins 20)
// with one labelled box per entry of boxes (label text, box, pop-up rows);
// and the row of Cancel and OK (OK the default button). Returns the layout.
struct PickerBox {
    QString label;
    QComboBox *box;
    int maxRows;
};
QVBoxLayout *buildPickerFrame(QDialog *dialog, const QString &title, const QSize &size, const QList<PickerBox> &boxes,
                              QPushButton **ok, QPushButton **cancel);

} // namespace categorypicker
