#pragma once

#include <QMargins>
#include <QString>

class QGroupBox;
class QVBoxLayout;
class QWidget;

// A page of the team views that only tells something: a large icon and a
// centred, wrapped text between stretches.
QWidget *buildTeamNoticePage(QWidget *parent, const QString &icon, const QString &text);

// The column of a team view's page: 8 px margins, 6 px between its parts.
QVBoxLayout *teamPageColumn(QWidget *page);

// A titled group of a team view (bold 14 px title) as high as its content,
// with its column (margins and spacing as given).
QVBoxLayout *teamSection(const QString &title, QWidget *parent, const QMargins &margins, int spacing,
                         QGroupBox **box);
