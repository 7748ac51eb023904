#pragma once

class QWidget;

// Centres a dialog over the window it belongs to: its parent's top-level
// window, followed up through parent dialogs to the window behind them;
// without a parent, over the application's main window (object name
// "MainWindow" or a QMainWindow); without either, on the primary screen.
// The dialog is kept inside the available area of the screen (aligned to its
// top-left corner when too large). Does nothing for a null dialog.
void centerDialogOnMainWindow(QWidget *dialog);

// Places a popup centred above an anchor widget, its bottom `gap` pixels above
// the anchor's top, kept at least `gap` pixels inside the screen's available
// area (gap + 1 on the right and bottom). Does nothing when either pointer is
// null.
void placeAboveWidget(QWidget *popup, QWidget *anchor, int gap);
