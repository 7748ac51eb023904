#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One reply script of the user's library: a row of the table scripts plus a
// few run-time fields that no column stores. A plain value, copied freely.
//
// The content is held twice: `plainContent` (search, previews, plain pastes)
// and `jsonData`, the content items: a JSON array of objects
// {"type": 1, "value": text} and {"type": 2, "value": image file name} in the
// order of display and sending. An older object form {"blocks": [...]} is
// still read through contentItems() and never written.
struct Script
{
    int id = 0;                 // local row id; 0 when not (yet) a row
    int categoryId = 0;         // local id of the owning category
    QString title;
    QString plainContent;       // may hold line feeds and the segment separator
    QString jsonData = QStringLiteral("[]");
    QString imageFiles;         // image file names joined by "|" (a final "|" is allowed)
    QString color;              // title background colour; empty when none
    QString textColor;          // title text colour; empty when none
    int sortOrder = 0;
    int itemType = 0;           // 0 ordinary script, 1 bookmark row (never sent)
    QString hotkey;
    QString matchKeywords;      // customer-question keywords, one tag per line once read
    QString attachmentFile;     // file sent after the content; empty when none
    QDateTime createdAt;
    QDateTime updatedAt;
    int cloudId = 0;
    int cloudCategoryId = 0;
    int teamId = 0;             // 0 for the personal library

    // Run-time only, never stored.
    bool isTemporary = false;   // built at run time, not a row (AI suggestions use id -10001)
    QString clientRequestId;    // UUID without braces, sent with the first cloud save
    // Cache behind hasImages(); part of the value, so copies carry it.
    mutable bool hasImagesComputed = false;
    mutable bool hasImagesValue = false;

    // The content items in the array form: the array itself, the converted
    // block form, or an empty array for anything else (including bad JSON).
    QJsonArray contentItems() const;

    // Appends a text item; an empty text is ignored.
    void appendTextBlock(const QString &text);
    // Appends an image item and records the name in imageFiles; an empty
    // name is ignored.
    void appendImageBlock(const QString &fileName);
    // Adds one name to imageFiles unless it is already there (exact match).
    void addImageFile(const QString &fileName);

    // Whether imageFiles names any image. Worked out on the first call and
    // kept in the record: later changes of imageFiles on the same record do
    // not change the answer. Not for concurrent use on one record object.
    bool hasImages() const;
};

Q_DECLARE_METATYPE(Script)

// Registers the record types that travel in queued signals and QVariants:
// Script, Category and FrequentPhrase and their lists. Idempotent; also runs
// automatically when the program loads.
void registerRecordMetaTypes();
