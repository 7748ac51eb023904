#pragma once

// What the fit checks of the interface tests measure.

#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

namespace tivra::test {

// The width in which a line edit draws its text and hint: inside its frame,
// its style sheet's padding and its text margins, less the 2 px QLineEdit
// keeps on each side.
inline int lineEditTextRoom(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    return contents.width() - 2 * 2 - edit->textMargins().left() - edit->textMargins().right();
}

// The width in which a check box draws its text: beside its tick box and
// the spacing, inside its style sheet's padding.
inline int checkBoxTextRoom(const QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.rect = box->rect();
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
}

} // namespace tivra::test
