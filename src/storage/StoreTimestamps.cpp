#include "storage/StoreTimestamps.h"

#include <QHash>

namespace StoreTimestamps {
namespace {

constexpr int kUnsafe = 1 << 30;             // an hour read the old way
constexpr qint64 kMarginMs = 3 * 3600 * 1000;  // no offset change this close to the hour
constexpr int kMaxKeptHours = 100000;

thread_local QHash<qint64, int> t_offsets;   // hour key -> offset in seconds, or kUnsafe

int digits(const QChar *text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

int localOffsetAt(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
}

// The local offset of every time of that hour of that day, when one offset
// holds from three hours before to three hours after it; else kUnsafe.
int offsetOfHour(QDate date, int hour)
{
    const QDateTime start(date, QTime(hour, 0, 0), Qt::LocalTime);
    const QDateTime end(date, QTime(hour, 59, 59), Qt::LocalTime);
    if (!start.isValid() || !end.isValid() || start.date() != date || start.time() != QTime(hour, 0, 0)
        || end.time() != QTime(hour, 59, 59))
        return kUnsafe;
    const int offset = start.offsetFromUtc();
    if (end.offsetFromUtc() != offset || localOffsetAt(start.toMSecsSinceEpoch() - kMarginMs) != offset
        || localOffsetAt(end.toMSecsSinceEpoch() + kMarginMs) != offset)
        return kUnsafe;
    return offset;
}

} // namespace

QDateTime localFromColumn(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value.toDateTime();
    const QString text = value.toString();
    if (text.size() != 19)
        return value.toDateTime();
    const QChar *c = text.constData();
    if (c[4] != u'-' || c[7] != u'-' || (c[10] != u' ' && c[10] != u'T') || c[13] != u':' || c[16] != u':')
        return value.toDateTime();
    const int year = digits(c, 4), month = digits(c + 5, 2), day = digits(c + 8, 2);
    const int hour = digits(c + 11, 2), minute = digits(c + 14, 2), second = digits(c + 17, 2);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (year < 1 || !date.isValid() || !time.isValid() || hour < 0 || minute < 0 || second < 0)
        return value.toDateTime();
    const qint64 key = date.toJulianDay() * 24 + hour;
    auto it = t_offsets.constFind(key);
    int offset;
    if (it != t_offsets.constEnd()) {
        offset = it.value();
    } else {
        offset = offsetOfHour(date, hour);
        if (t_offsets.size() >= kMaxKeptHours)
            t_offsets.clear();
        t_offsets.insert(key, offset);
    }
    if (offset == kUnsafe)
        return value.toDateTime();
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

void forgetOffsets()
{
    t_offsets.clear();
}

} // namespace StoreTimestamps
