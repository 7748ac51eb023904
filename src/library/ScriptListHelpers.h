#pragma once

#include "core/Category.h"
#include "core/Script.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>

class CategoryModel;
class QObject;
class QWidget;
class ScriptListItem;
class ScriptModel;

// Helpers shared by the script list's commands and its row building: the
// team-scope rules, the AI temporary category test, the two uploads of a
// category's script order, the numbering of the rows and the timing record of
// row creation.

// Team-only mode: a team member whose team shows members only team content.
bool isTeamOnlyMode();
// The user is a team member and the script belongs to the team.
bool isTeamScriptForMember(const Script &script);
// The user is a team member and that category of the list belongs to the team.
bool isTeamCategoryForMember(const QList<Category> &categories, int categoryId);
// Team-only mode refuses the command with its text ("权限限制" box); true
// when it refused.
bool refuseInTeamOnlyMode(QWidget *parent, const QString &text);
void showTeamScriptPermissionDenied(QWidget *parent);

// The name of the AI temporary category ("AI推荐 (临时)", brackets of either
// width, blanks allowed between the parts and around the name).
bool isAiTempCategoryName(const QString &name);

// Where the uploads read the category and its scripts.
struct ScriptOrderSource
{
    ScriptModel *scripts = nullptr;
    CategoryModel *categories = nullptr;
};

// Sends the stored order of the category's synced scripts to the cloud and
// waits for the answer (at most kOrderUploadWaitMs). True when the cloud took
// it, or when there was nothing to send.
// When no answer came (time-out, broken connection), *unknown is set: the
// cloud may have taken the order all the same (readScriptOrderFromCloud).
bool uploadCategoryScriptOrder(const ScriptOrderSource &source, int categoryId, bool *unknown = nullptr);
// Sends the given order (1-based positions; ids without a cloud id keep their
// position but are not sent). True when the cloud took it, or when there was
// nothing to send; *unknown as above.
bool uploadScriptOrder(const ScriptOrderSource &source, int categoryId, const QList<int> &orderedScriptIds,
                       bool *unknown = nullptr);
// Reads the category's scripts from the cloud and writes the cloud's sort
// orders into the store for the rows of the category it holds: after an
// order change whose outcome is unknown, or that the store failed to follow,
// store and cloud agree again. done(read, the cloud's script records) runs
// on the event loop, never before this returns.
void readScriptOrderFromCloud(const ScriptOrderSource &source, int categoryId, QObject *context,
                              const std::function<void(bool, const QJsonArray &)> &done);
constexpr int kOrderUploadWaitMs = 8000;

// Whether a kept row built for script a already shows script b as it is.
bool sameShownScript(const Script &a, const Script &b);

// Numbers the rows from 1; a bookmark row shows the number of the script
// after it unless bookmarks take part in the numbering.
void renumberScriptItems(const QList<ScriptListItem *> &rows);

struct ScriptItemCreationStats
{
    qint64 categoryDetectNs = 0;
    qint64 ctorNs = 0;
    qint64 connectsNs = 0;
    qint64 miscNs = 0;
    int count = 0;
};

ScriptItemCreationStats &scriptItemCreationStats();
QString formatScriptItemCreationStats(const ScriptItemCreationStats &stats);
