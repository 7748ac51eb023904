#pragma once

// A window of the program's whose double-click asks for a send: the test
// (or benchmark) sends it a QMouseEvent stamped with the press's time.

#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace tivra::test {

class AskingWindow : public QObject
{
public:
    explicit AskingWindow(std::function<void()> ask)
        : m_ask(std::move(ask))
    {
    }
    bool asked() const { return m_asked; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return QObject::event(event);
        m_asked = true;
        m_ask();
        return true;
    }

private:
    std::function<void()> m_ask;
    bool m_asked = false;
};

} // namespace tivra::test
