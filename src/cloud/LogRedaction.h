#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

class QUrl;

// Making cloud traffic safe to write to the log: no tokens, passwords, codes,
// full device ids or personal details of users.
namespace LogRedaction {

// Whether values under this JSON or query key must not be logged.
bool isSensitiveKey(const QString &key);

// The value with every sensitive key's value replaced ("device_id" values are
// shortened instead, so that log lines can still be told apart).
QJsonValue redactJson(const QJsonValue &value);

// The URL without user info, with the values of sensitive query items hidden.
QString redactedUrl(const QUrl &url);

// At most maxBytes of a reply or request body for a log line: JSON bodies are
// redacted before they are cut; in other text, anything shaped like a token or
// an e-mail address is hidden. Line breaks become spaces.
QString bodyPreview(const QByteArray &body, int maxBytes = 500);

// A device id shortened for the log: its first four characters and "…".
QString maskedValue(const QString &value);

} // namespace LogRedaction
