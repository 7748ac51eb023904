#include "sending/SendLeftover.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/SendItem.h"
#include "sending/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace p = tivra::platform;
using WindowId = SendLeftover::WindowId;

namespace {

// What a send left unsent in one window's input.
struct Record
{
    p::ProcessId pid = 0;
    int units = 0;
    quint32 pastedAt = 0;  // tick of the last paste
};

// The records and the reasons of withheld sends, by root window, for the
// desktop of one platform install.
struct Book
{
    quint64 install = 0;
    QHash<WindowId, Record> leftovers;
    QHash<WindowId, QString> withheld;
};

Book &book()
{
    static Book b;
    const quint64 install = p::installCount();
    if (b.install != install) {
        b.leftovers.clear();
        b.withheld.clear();
        b.install = install;
    }
    return b;
}

WindowId rootOf(WindowId target)
{
    const WindowId root = WindowManager::getRootWindow(target);
    return root ? root : target;
}

QString hexHandle(WindowId window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// The window as the user knows it: its title (shortened), else its program.
QString windowName(WindowId root)
{
    constexpr int kMaxChars = 16;
    QString name = WindowManager::getWindowTitle(root).simplified();
    if (name.isEmpty())
        name = WindowManager::getProcessName(root);
    if (name.size() > kMaxChars)
        name = name.left(kMaxChars - 1) + QChar(0x2026);
    return name;
}

} // namespace

int SendLeftover::textUnits(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int units = 0;
    while (finder.toNextBoundary() > 0)
        ++units;
    return units;
}

int SendLeftover::stepUnits(int type, const QString &text, int pictures)
{
    switch (type) {
    case SendItemText: return textUnits(text);
    case SendItemImage: return std::max(1, pictures);
    case SendItemEnterKey: return 0;
    default: break;
    }
    return 1;
}

void SendLeftover::begin(WindowId target)
{
    m_target = target;
    m_root = target ? rootOf(target) : 0;
    m_units = 0;
    m_pastedAt = 0;
    m_checked = false;
    m_withheld = false;
    if (m_root)
        book().withheld.remove(m_root);
}

bool SendLeftover::clearBeforeInput(ClipboardManager *clipboard)
{
    if (m_withheld)
        return false;
    if (m_checked || !m_root)
        return true;
    m_checked = true;
    Book &b = book();
    const auto found = b.leftovers.constFind(m_root);
    if (found == b.leftovers.constEnd())
        return true;
    const Record record = *found;
    p::Windows &windows = p::current().windows();
    if (!windows.isWindow(m_root) || windows.threadProcess(m_root).pid != record.pid) {
        b.leftovers.remove(m_root);  // the window that held it is gone
        return true;
    }
    const char *why = nullptr;
    if (WindowManager::userActedSince(record.pastedAt)) {
        // The input may hold the user's own words now: nothing is deleted,
        // nothing typed.
        why = "目标输入框留有上次未发出的内容，且用户此后有过输入，本次不发送";
    } else {
        qInfo().noquote() << "SendLeftover - 删除上次未发出的内容，字符数:" << record.units
                          << "target=" + hexHandle(m_target);
        if (clipboard && clipboard->simulateBackspaces(record.units)) {
            b.leftovers.remove(m_root);
            return true;
        }
        // Some of it may be gone already: what the input holds is unknown.
        why = "退格未全部送达，输入框内容已不确定，本次不发送";
    }
    // The user is told where the earlier reply waits, and the record goes.
    b.leftovers.remove(m_root);
    m_withheld = true;
    b.withheld.insert(m_root, QCoreApplication::translate("SendLeftover", "发送失败：「%1」输入框留有上次未发出的回复")
                                  .arg(windowName(m_root)));
    qWarning().noquote() << "SendLeftover -" << why << "target=" + hexHandle(m_target);
    return false;
}

void SendLeftover::pasted(int units)
{
    if (units <= 0)
        return;
    m_units += units;
    m_pastedAt = p::current().clock().tickCount();
}

void SendLeftover::entered()
{
    m_units = 0;
}

void SendLeftover::end(bool whole)
{
    if (!whole && m_units > 0 && m_root && p::current().windows().isWindow(m_root)) {
        Record record;
        record.pid = p::current().windows().threadProcess(m_root).pid;
        record.units = m_units;
        record.pastedAt = m_pastedAt;
        book().leftovers.insert(m_root, record);
        qWarning().noquote() << "SendLeftover - 发送未完成，输入框留有未发出的内容，字符数:" << m_units
                             << "target=" + hexHandle(m_target);
    }
    m_units = 0;
}

QString SendLeftover::withheldMessage(WindowId target)
{
    return target ? book().withheld.value(rootOf(target)) : QString();
}

bool SendLeftover::hasLeftover(WindowId target)
{
    return target && book().leftovers.contains(rootOf(target));
}
