#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// One entry of the clipboard history.
struct ClipHistoryItem
{
    enum Kind { Text = 0, Images = 1, Files = 2, Mixed = 3 };

    int id = 0;
    int kind = Text;
    QString payload;    // the content in the form of its kind
    QString dedupeKey;  // identifies equal content within the kind
    QDateTime copiedAt;
};

Q_DECLARE_METATYPE(ClipHistoryItem)

// The signed-in user's clipboard history (table clip_history): the ten most
// recent distinct contents, and the image files that entries own in the
// user's folder "clip_images". Payload forms by kind:
//   0 text: the text itself (at most 5000 UTF-16 code units);
//   1 images: names joined by U+001F: bare names of files in "clip_images"
//     for images taken from clipboard data, absolute paths for copied files;
//   2 files: the copied paths joined by U+001F (never deleted by the store);
//   3 text with images: compact JSON {"images": [names], "text": text}.
// Only bare names (no separator, not absolute) in kinds 1 and 3 denote files
// of "clip_images"; a file is deleted only once no remaining entry names it.
//
// Static operations on the database manager's main connection, GUI thread
// only. Without an initialised database every operation answers false or an
// empty result.
class ClipHistoryStore
{
public:
    static constexpr int kMaxEntries = 10;
    static constexpr int kMaxTextLength = 5000;

    // Adds the content, or refreshes the entry of the same kind and key.
    static bool recordEntry(int kind, const QString &payload, const QString &dedupeKey);
    static QList<ClipHistoryItem> recentEntries(int limit);
    // Deletes one entry and the clip images only it named.
    static bool removeEntry(int id);
    // Deletes every entry and every file of "clip_images".
    static bool clear();
    // Image file names named by the entries of kinds 1 and 3 (duplicates possible).
    static QStringList referencedImageFiles();

    static QString joinFileList(const QStringList &names);
    // Split at U+001F, or at "|" when the payload holds no U+001F; empty
    // parts dropped.
    static QStringList splitFileList(const QString &payload);
    static QString buildMixedPayload(const QString &text, const QStringList &images);
    // False, with the outputs untouched, when the payload is not a JSON object.
    static bool parseMixedPayload(const QString &payload, QString *text, QStringList *images);
    // The image file names a payload owns: kind 1 its list, kind 3 its images.
    static QStringList payloadFiles(int kind, const QString &payload);
    // Absolute path of "clip_images" beside the user's images folder,
    // created when missing; empty when there is no current user.
    static QString clipImagesDir();

private:
    static bool acquireDatabase(QSqlDatabase &db);
    static void removeImageFile(const QString &name);
    // Deletes the collected files that no remaining entry names.
    static void removeUnreferencedFiles(const QStringList &candidates);
    static void trimToLimit(QSqlDatabase &db);
};
