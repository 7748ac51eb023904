#pragma once

#include "core/Script.h"

#include <QList>
#include <QString>
#include <QStringList>

// Cuts a script into segment scripts, one per chat message, at the segment
// separator that the editor inserts. Each segment is a complete Script with
// its own text, images and content items.
class ScriptSegmentUtils
{
public:
    // The segment separator; compared exactly and case-sensitively.
    static inline const QString separator = QStringLiteral("#分段#");

    // The script's plain content holds the separator.
    static bool containsSeparator(const Script &script);

    // The segments to send, in order. A script without separator gives one
    // unchanged copy. Segments come from the content items when there are
    // any, else from the plain content and image files; blank segments
    // without images are dropped, and the attachment goes with the last
    // segment only. May be empty.
    static QList<Script> splitScript(const Script &script);

    // For a script without separator: a text segment followed by an image
    // segment; empty when the script holds a separator, has no text after
    // trimming, or no images are given.
    static QList<Script> segmentScript(const Script &script, const QStringList &images);

    // One segment script: id 0; category, title and colour of the source;
    // the given text and images; fresh content items; everything else at
    // its default.
    static Script makeSegmentScript(const Script &source, const QString &text, const QStringList &images);

    // The text cut at every separator, empty parts kept.
    static QStringList splitText(const QString &text);

    // The text is empty after trimming.
    static bool isBlankSegment(const QString &text);
};
