#pragma once

#include <QString>

class QWidget;

// A page of the team views that only tells something: a large icon and a
// centred, wrapped text between stretches.
QWidget *buildTeamNoticePage(QWidget *parent, const QString &icon, const QString &text);
