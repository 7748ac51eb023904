#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One short phrase of the phrase strip: a row of the table frequent_phrases.
// Its length limit and uniqueness are rules of the phrase model.
struct FrequentPhrase
{
    int id = 0;
    int cloudId = 0;            // 0 while the phrase has no cloud copy
    QString content;
    int sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString clientRequestId;    // run-time only: UUID without braces for the first cloud save
};

Q_DECLARE_METATYPE(FrequentPhrase)
