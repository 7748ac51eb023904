#include "autoreply/AutoReplyHandler.h"

AutoReplyHandler::AutoReplyHandler(const QString &key, QObject *parent)
    : QObject(parent)
    , m_key(key)
{
    if (const autoreply::ClickGeometry *row = autoreply::clickGeometry(key)) {
        m_ratio = row->defaultRatio;
        m_offset = row->defaultOffset;
    }
}

AutoReplyHandler::~AutoReplyHandler() = default;

void AutoReplyHandler::setClickXRatio(double ratio)
{
    if (const autoreply::ClickGeometry *row = autoreply::clickGeometry(m_key); row && row->hasGeometry)
        m_ratio = autoreply::clampRatio(*row, ratio);
}

void AutoReplyHandler::setClickYOffset(int offset)
{
    if (const autoreply::ClickGeometry *row = autoreply::clickGeometry(m_key); row && row->hasGeometry)
        m_offset = autoreply::clampOffset(*row, offset);
}
