#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace devserver {

// One part of a multipart/form-data body.
struct MultipartPart {
    QString name;         // the form field name
    QString fileName;     // null when the part has no "filename" attribute
    QString contentType;  // empty when the part declares none
    QByteArray data;
};

// Splits a multipart/form-data body by the boundary that the Content-Type
// header announces. On a malformed body the parts read so far are returned
// and *error says what is wrong.
QList<MultipartPart> parseMultipart(const QByteArray &contentTypeHeader, const QByteArray &body, QString *error);

} // namespace devserver
