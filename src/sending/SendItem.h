#pragma once

#include <QString>
#include <QtGlobal>

// One step of a sender's queue, and the rules the senders share: the kinds of
// step, the auto-send decision and the image-size classes that set the waits
// after an image paste.
enum SendItemType {
    SendItemText = 1,
    SendItemImage = 2,
    SendItemEnterKey = 3,
    SendItemAttachment = 4,
};

struct SendItem
{
    int type = SendItemText;
    QString text;       // Text steps
    QString imagePath;  // Image steps: a stored image name, resolved when the step runs
    int ordinal = 0;    // a sequence mark; the stepping never reads it
};

enum class ImageSizeClass { Small, Medium, Large };

namespace SendConvention {

// The segment separator inside a script's content.
inline QString segmentMarker() { return QStringLiteral("#分段#"); }

// Large: 1,500,000 pixels or 800 KiB and more; small: under 600,000 pixels
// and under 256,000 bytes; medium otherwise.
ImageSizeClass classifyImageSize(qint64 pixels, qint64 bytes);

// Whether a message ends with Enter: forced by the caller, else the effective
// auto-send choice (the run-time override while one is active).
bool wantsEnter(bool forceAutoSend);

// Ends a segment's queue with an Enter step when it has none of its own and
// something to send: always between segments, after the last one when
// wantsEnter says so.
void appendSegmentEnter(QList<SendItem> &items, bool lastSegment, bool forceAutoSend);

// Width times height from the image file's header (0 when unreadable or a
// side is 0), and the file size.
void measureImageFile(const QString &path, qint64 *pixels, qint64 *bytes);

// Whether the clipboard can be opened now. A refused clipboard fails the step
// before anything is written or pasted.
bool clipboardAvailable();

} // namespace SendConvention
