#pragma once

// Small helpers of the sender tests: pictures in the user's images folder,
// the auto-send override for the length of a scope, the send strategy as the
// program builds it, the offsets in a CF_HTML header, a desk probe's
// message as one line, and the read that keeps the caret of the input in
// front.

#include "core/AppSettings.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"
#include "sending/SendStrategyManager.h"
#include "sending/WindowManager.h"
#include "storage/ImageFileManager.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSize>
#include <QTest>
#include <QUrl>

#include <optional>

namespace tivra::test {

// The read that keeps the caret, of whatever input is in front (every key
// may go, the copy taken for an input's); none when it gave no answer in
// timeoutMs.
inline std::optional<InputReader::Content> readKeepingCaretInFront(ClipboardManager &clipboard, int timeoutMs = 20000)
{
    QObject context;
    std::optional<InputReader::Content> read;
    InputReader::readKeepingCaret(
        &clipboard, &context, [] { return true; }, [](const InputReader::Content &) { return true; },
        [&read](const InputReader::Content &content) { read = content; });
    (void)QTest::qWaitFor([&] { return read.has_value(); }, timeoutMs);
    return read;
}

// A PNG of the given size and colour stored in the current user's images
// folder; its stored name (empty when it could not be stored).
inline QString storeImage(QSize size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(png, QStringLiteral("png"));
}

// Sends end with Enter (on) or without it (off) while the scope lasts.
struct AutoSendScope
{
    explicit AutoSendScope(bool on)
    {
        AppSettings::instance().autoSendOverrideValue = on;
        AppSettings::instance().autoSendOverrideActive = true;
    }
    ~AutoSendScope() { AppSettings::instance().autoSendOverrideActive = false; }
    AutoSendScope(const AutoSendScope &) = delete;
    AutoSendScope &operator=(const AutoSendScope &) = delete;
};

// The send strategy as the program builds it, with Enter at the end of a send
// forced on or off while it lives, and a spy on its completions.
struct StrategySend
{
    explicit StrategySend(bool autoSend) : autoSendScope(autoSend) {}

    AutoSendScope autoSendScope;
    WindowManager windows;
    ClipboardManager clipboard;
    SendStrategyManager strategy{&windows, &clipboard};
    QSignalSpy done{&strategy, &SendStrategyManager::sendCompleted};
};

// The byte offset a CF_HTML header gives for `key` ("StartHTML", "EndHTML",
// "StartFragment", "EndFragment"): ten digits and a line end within the
// header's first 105 bytes; -1 when the header has no such line.
inline qint64 cfHtmlOffset(const QByteArray &cfHtml, const char *key)
{
    const QRegularExpression re(QStringLiteral("%1:(\\d{10})\\r\\n").arg(QLatin1String(key)));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(cfHtml.left(105)));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// A desk probe's "message" event as one line, its parts joined by '|':
// "text:<text>", "image:<width>x<height>", and any other part as
// "<type>:<file name of its url>".
inline QString renderMessage(const QJsonObject &message)
{
    QStringList out;
    for (const QJsonValue &v : message.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        const QString type = part.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text"))
            out << QStringLiteral("text:") + part.value(QStringLiteral("text")).toString();
        else if (type == QLatin1String("image"))
            out << QStringLiteral("image:%1x%2").arg(part.value(QStringLiteral("width")).toInt())
                       .arg(part.value(QStringLiteral("height")).toInt());
        else
            out << type + QLatin1Char(':') + QUrl(part.value(QStringLiteral("url")).toString()).fileName();
    }
    return out.join(QLatin1Char('|'));
}

} // namespace tivra::test
