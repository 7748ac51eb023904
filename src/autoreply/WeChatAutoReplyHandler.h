#pragma once

// What the WeChat step of auto-reply asks of the WeChat client beyond the
// list-client operations: WeChat marks a conversation it wants answered with
// a green row, which the step clicks when the vision service saw nothing.

#include "autoreply/VisionListHandler.h"

#include <QImage>

class WeChatAutoReplyHandler : public VisionListHandler
{
    Q_OBJECT

public:
    explicit WeChatAutoReplyHandler(QObject *parent = nullptr);
    WeChatAutoReplyHandler(const QString &key, QObject *parent);

    // Clicks the highlighted conversation row seen in image (a capture of
    // window); false when there is none.
    virtual void clickHighlightedRow(WindowId window, const QImage &image, Proceed proceed, Done done) = 0;
};
