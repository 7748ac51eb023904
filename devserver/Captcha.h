#pragma once

#include <QString>

namespace devserver {

class DevServer;
struct Request;

// Captcha images: every request draws a new four-digit answer that replaces
// the previous one of the same key and is valid for five minutes.
namespace captcha {

// The key a captcha is kept under: the login captcha by its "Sid" header,
// every other purpose by the purpose and the caller's address.
QString keyFor(const QString &purpose, const Request &request);

// Checks an answer and consumes the captcha, right or wrong.
bool check(DevServer &server, const QString &key, const QString &answer);

} // namespace captcha
} // namespace devserver
