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

#include <QList>
#include <QRect>
#include <QSize>

// Where a window goes back when less than half of it lies on any screen.
// frame is the window's frame geometry, clientSize its client size (used
// when nothing of it is visible), screens the available areas of the
// screens in order and primary the index of the primary screen (-1: none).
// Nothing moves (move false) when at least half of the frame is on the best
// screen, when the frame is not a valid rectangle, or when no screen can be
// found. The best screen is the one with the largest visible part (the
// earlier one on a tie), else the primary screen; a window seen on none is
// centred there with its client size (400 x 720 when empty); each size is
// capped by the screen's and the position clamped into it.
struct OffscreenRepair
{
    bool move = false;
    QRect target;
    int screen = -1;
};
OffscreenRepair repairOffscreenFrame(const QRect &frame, const QSize &clientSize, const QList<QRect> &screens,
                                     int primary);

// The client geometry that puts a window's frame on frameTarget, for a window
// whose frame is frame around its client area client (global coordinates):
// the window manager's decoration is taken off again. Setting frameTarget as
// the client geometry would grow the window by its decoration on each repair.
QRect clientRectForFrame(const QRect &frameTarget, const QRect &frame, const QRect &client);
