#pragma once

#include <QList>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

// The pieces both share dialogs are built from.
namespace ShareDialogParts {

constexpr int kCodeLength = 6;

// Title, icon, fixed size, the close-only title bar and the white framed look.
void setUpFrame(QDialog *dialog, const QString &iconPath, const QString &title, int width, int height);
// A centred row of six one-character boxes (in order), added to rowLayout.
QList<QLineEdit *> addCodeBoxes(QDialog *dialog, QHBoxLayout *rowLayout, const QString &background);
// The amber hint line under the boxes.
QLabel *makeHint(QWidget *parent, const QString &text);

} // namespace ShareDialogParts
