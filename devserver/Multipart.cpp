#include "Multipart.h"

namespace devserver {

namespace {

QByteArray boundaryOf(const QByteArray &contentType)
{
    const int at = contentType.toLower().indexOf("boundary=");
    if (at < 0)
        return QByteArray();
    QByteArray value = contentType.mid(at + 9);
    const int semicolon = value.indexOf(';');
    if (semicolon >= 0)
        value = value.left(semicolon);
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The value of attribute `name` in a Content-Disposition line; null when absent.
QString dispositionValue(const QByteArray &line, const QByteArray &name)
{
    QByteArray lower = line.toLower();
    int from = 0;
    while (true) {
        const int at = lower.indexOf(name + "=", from);
        if (at < 0)
            return QString();
        // Only a whole attribute: "filename=" must not match inside "xfilename=".
        const bool startOfAttribute = at == 0 || lower.at(at - 1) == ' ' || lower.at(at - 1) == ';';
        from = at + name.size() + 1;
        if (!startOfAttribute)
            continue;
        if (from < line.size() && line.at(from) == '"') {
            const int end = line.indexOf('"', from + 1);
            if (end < 0)
                return QString();
            return QString::fromUtf8(line.mid(from + 1, end - from - 1));
        }
        int end = line.indexOf(';', from);
        if (end < 0)
            end = line.size();
        return QString::fromUtf8(line.mid(from, end - from).trimmed());
    }
}

} // namespace

QList<MultipartPart> parseMultipart(const QByteArray &contentTypeHeader, const QByteArray &body, QString *error)
{
    QList<MultipartPart> parts;
    const QByteArray boundary = boundaryOf(contentTypeHeader);
    if (boundary.isEmpty()) {
        *error = QStringLiteral("no boundary");
        return parts;
    }
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter)) {
        *error = QStringLiteral("body does not start with the boundary");
        return parts;
    }
    int pos = delimiter.size();
    while (true) {
        if (body.mid(pos, 2) == "--")
            return parts;  // closing delimiter
        if (body.mid(pos, 2) != "\r\n") {
            *error = QStringLiteral("boundary not followed by CRLF");
            return parts;
        }
        pos += 2;
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) {
            *error = QStringLiteral("part without header end");
            return parts;
        }
        MultipartPart part;
        const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            const int colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionValue(value, "name");
                part.fileName = dispositionValue(value, "filename");
            } else if (name == "content-type") {
                part.contentType = QString::fromUtf8(value);
            }
        }
        const int dataStart = headerEnd + 4;
        const int next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0) {
            *error = QStringLiteral("part without closing boundary");
            return parts;
        }
        part.data = body.mid(dataStart, next - dataStart);
        parts.append(part);
        pos = next + 2 + delimiter.size();
    }
}

} // namespace devserver
