#pragma once

#include <QDateTime>
#include <QVariant>

// The store's date-time columns as the rows read them. A stamp written as
// "yyyy-MM-dd hh:mm:ss" (or with "T" between date and time) is read as that
// wall-clock time in the local time zone, as QVariant::toDateTime reads it,
// but without asking the C library for the zone's offset on every row: the
// offset is looked up once per hour of the calendar and kept (per thread).
// Hours near a change of the offset (daylight saving, a new zone rule) and
// every other text go the old way. The result is the same instant as
// QVariant::toDateTime gives, with the same date and time of day; its time
// zone is a fixed offset (Qt::OffsetFromUTC) rather than Qt::LocalTime.
namespace StoreTimestamps {

QDateTime localFromColumn(const QVariant &value);

// Forgets the kept offsets of the calling thread (after the time zone changed).
void forgetOffsets();

} // namespace StoreTimestamps
