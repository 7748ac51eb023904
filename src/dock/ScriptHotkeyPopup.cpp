#include "dock/ScriptHotkeyPopup.h"

#include "core/AppSettings.h"
#include "core/Translations.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptListItem.h"
#include "platform/Platform.h"
#include "platform/Win32Constants.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace w32 = tivra::platform::w32;

ScriptHotkeyPopup::ScriptHotkeyPopup(SendFunction send, GlobalHotkeyManager *hotkeyManager, QWidget *parent)
    : QWidget(parent)
    , m_send(std::move(send))
    , m_manager(hotkeyManager)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("hotkeyPopupFrame"));
    frame->setStyleSheet(QStringLiteral(
        "QFrame#hotkeyPopupFrame {  background:#FFFFFF;  border:1px solid #C7D2FD;  border-radius:6px;}"));
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(18);
    shadow->setColor(QColor(0, 0, 0, 55));
    shadow->setOffset(0, 3);
    frame->setGraphicsEffect(shadow);
    outer->addWidget(frame);

    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    auto *header = new QWidget(frame);
    header->setStyleSheet(
        QStringLiteral("background:#F0F7FF;border-top-left-radius:5px;border-top-right-radius:5px;"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    headerLayout->setSpacing(8);
    m_badge = new QLabel(header);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setStyleSheet(QStringLiteral("QLabel { background:#4D6BFE; color:white; border-radius:4px; "
                                          "padding:3px 8px; font-weight:600; font-size:12px; }"));
    m_hint = new QLabel(header);
    m_hint->setStyleSheet(QStringLiteral("color:#4D6BFE; font-size:12px;"));
    keepTranslated(this, [this] { updateHint(); });
    m_hint->setWordWrap(true);
    headerLayout->addWidget(m_badge, 0);
    headerLayout->addWidget(m_hint, 1);
    inner->addWidget(header);

    m_list = new QListWidget(frame);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background:#FFFFFF; border:none; outline:none; border-bottom-left-radius:5px; "
        "border-bottom-right-radius:5px; }QListWidget::item { border:none; padding:0; }ScriptListItem { "
        "background-color:transparent; border:none; }ScriptListItem[itemState=\"hovered\"] { "
        "background-color:#F5F6FA; }ScriptListItem[itemState=\"selected\"] { background-color:#FFF9E6; }"));
    inner->addWidget(m_list, 1);

    m_followTimer.setInterval(50);
    m_followTimer.setSingleShot(false);
    connect(&m_followTimer, &QTimer::timeout, this, &ScriptHotkeyPopup::onFollowTimer);

    // The native window must not activate on clicks either.
    const auto id = static_cast<tivra::platform::WindowId>(winId());
    auto &platform = tivra::platform::current();
    const quint32 ex = platform.windows().windowLong(id, w32::GWL_EXSTYLE);
    platform.control().setWindowLong(id, w32::GWL_EXSTYLE, ex | w32::WS_EX_NOACTIVATE | w32::WS_EX_TOOLWINDOW);
}

ScriptHotkeyPopup::~ScriptHotkeyPopup()
{
    hidePopup();
}

QString ScriptHotkeyPopup::formatHotkeyBadgeText(const QString &hotkey)
{
    return hotkey.split(QLatin1Char('+'), Qt::KeepEmptyParts).join(QStringLiteral(", "));
}

int ScriptHotkeyPopup::rowHeight()
{
    return qBound(25, AppSettings::instance().listFontSize() + 14, 29);
}

QString ScriptHotkeyPopup::hintText() const
{
    return m_hint->text();
}

QString ScriptHotkeyPopup::badgeText() const
{
    return m_badge->text();
}

void ScriptHotkeyPopup::showPopup(const QString &hotkey, const QList<Script> &scripts, WindowId target,
                                  int bottomOffset)
{
    if (!m_send || scripts.isEmpty())
        return;
    m_hotkey = hotkey;
    m_scripts = scripts;
    m_target = target;
    m_bottomOffset = bottomOffset;
    m_current = 0;
    m_badge->setText(formatHotkeyBadgeText(hotkey));
    updateHint();
    rebuildList();
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    if (m_manager)
        m_manager->setActivePopup(this);
    resize(440, rowHeight() * qMin(static_cast<int>(m_scripts.size()), 8) + 74);
    positionPopup();
    show();
    m_followTimer.start();
}

void ScriptHotkeyPopup::updateHint()
{
    // Beyond nine scripts the number keys cannot pick one.
    m_hint->setText(m_scripts.size() <= 9 ? tr("数字键选中 · ↑↓切换 · 空格确认 · Esc关闭")
                                          : tr("↑↓切换 · 空格确认 · Esc关闭"));
}

void ScriptHotkeyPopup::rebuildList()
{
    m_list->clear();
    m_rows.clear();
    const int h = rowHeight();
    for (int i = 0; i < m_scripts.size(); ++i) {
        auto *item = new QListWidgetItem(m_list);
        item->setSizeHint(QSize(420, h));
        auto *row = new ScriptListItem(m_scripts.at(i), m_list, true, true);
        row->setDisplayOrder(i < 9 ? i + 1 : 0);
        row->setOrderNumberVisible(i < 9);
        // The digit that picks the row; a pick list neither previews nor
        // sends on hover.
        row->setQuickPickNumber(i < 9 ? i + 1 : 0);
        row->setHoverPreviewEnabled(false);
        row->setHoverSendEnabled(false);
        row->setFocusPolicy(Qt::NoFocus);
        connect(row, &ScriptListItem::clicked, this, [this, i] {
            m_current = i;
            updateSelection();
            sendCurrentSelection();
        });
        connect(row, &ScriptListItem::hovered, this, [this, i] {
            if (i != m_current) {
                m_current = i;
                updateSelection();
            }
        });
        m_list->setItemWidget(item, row);
        m_rows.append(row);
    }
    m_current = 0;
    updateSelection();
}

void ScriptHotkeyPopup::updateSelection()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setSelected(i == m_current);
    if (m_current >= 0 && m_current < m_list->count())
        m_list->scrollToItem(m_list->item(m_current), QAbstractItemView::EnsureVisible);
}

void ScriptHotkeyPopup::positionPopup()
{
    const int w = width(), h = height();
    int x = 0, y = 0;
    bool placed = false;
    auto &platform = tivra::platform::current();
    auto &windows = platform.windows();
    if (m_target && windows.isWindow(m_target)) {
        const auto tp = windows.threadProcess(m_target);
        if (const auto info = windows.guiThreadInfo(tp.tid); info && info->caret) {
            const auto &r = info->caretRect;
            if (r.bottom > r.top || r.right > r.left) {
                if (const auto p = windows.clientToScreen(info->caret, QPoint(r.left, r.top))) {
                    x = p->x();
                    y = p->y() - h - 8;
                    placed = true;
                }
            }
        }
        if (!placed) {
            auto rect = windows.frameBounds(m_target);
            if (!rect || rect->isEmpty())
                rect = windows.windowRect(m_target);
            if (rect && !rect->isEmpty()) {
                x = rect->left + 8;
                y = rect->bottom - 8 - m_bottomOffset - h;
                placed = true;
            }
        }
    }
    if (!placed) {
        if (const auto p = platform.input().cursorPos()) {
            x = p->x();
            y = p->y() - h - 8;
        } else {
            x = y = 200;
        }
    }
    QRect bounds(0, 0, 1920, 1080);
    if (QScreen *s = QGuiApplication::screenAt(QPoint(x, y)))
        bounds = s->availableGeometry();
    else if (QScreen *p = QGuiApplication::primaryScreen())
        bounds = p->availableGeometry();
    if (x + w >= bounds.right() - 7)
        x = bounds.right() - 8 - w;
    if (x <= bounds.left() + 7)
        x = bounds.left() + 8;
    if (y + h >= bounds.bottom() - 7)
        y = bounds.bottom() - 8 - h;
    if (y <= bounds.top() + 7)
        y = bounds.top() + 8;
    resize(w, h);
    move(x, y);
    const auto id = static_cast<WindowId>(winId());
    platform.control().setWindowPos(id, static_cast<WindowId>(w32::HWND_TOPMOST), {x, y, x + w, y + h},
                                    w32::SWP_NOACTIVATE);
}

bool ScriptHotkeyPopup::handleKey(int virtualKey, int message)
{
    if (!isVisible() || message != static_cast<int>(w32::WM_KEYDOWN))
        return false;
    const int count = m_rows.size();
    switch (virtualKey) {
    case 13:
    case 32:
        sendCurrentSelection();
        return true;
    case 27:
        hidePopup();
        return true;
    case 38:
        if (count > 0) {
            m_current = (m_current - 1 + count) % count;
            updateSelection();
        }
        return true;
    case 40:
        if (count > 0) {
            m_current = (m_current + 1) % count;
            updateSelection();
        }
        return true;
    default:
        break;
    }
    if (virtualKey >= '1' && virtualKey <= '9') {
        const int index = virtualKey - '1';
        if (index < count) {
            m_current = index;
            updateSelection();
            sendCurrentSelection();
        }
        return true;
    }
    return false;
}

void ScriptHotkeyPopup::sendCurrentSelection()
{
    if (m_current < 0 || m_current >= m_scripts.size()) {
        hidePopup();
        return;
    }
    const Script script = m_scripts.at(m_current);
    const WindowId target = m_target;
    const bool ok = m_send && m_send(script, target);
    hidePopup();
    if (!ok)
        qWarning().noquote() << "ScriptHotkeyPopup: send failed for script" << script.id;
}

void ScriptHotkeyPopup::hidePopup()
{
    m_rows.clear();
    m_followTimer.stop();
    if (m_manager)
        m_manager->setActivePopup(nullptr);
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    hide();
}

void ScriptHotkeyPopup::hideEvent(QHideEvent *event)
{
    if (m_manager && m_manager->activePopup() == this)
        m_manager->setActivePopup(nullptr);
    QWidget::hideEvent(event);
}

void ScriptHotkeyPopup::onFollowTimer()
{
    if (!m_target)
        return;
    auto &windows = tivra::platform::current().windows();
    if (!windows.isWindow(m_target) || windows.isIconic(m_target) || !windows.isVisible(m_target))
        hidePopup();
}

bool ScriptHotkeyPopup::containsGlobalPoint(int x, int y) const
{
    if (!isVisible())
        return false;
    const auto id = static_cast<WindowId>(winId());
    auto &windows = tivra::platform::current().windows();
    if (id) {
        const WindowId hit = windows.windowFromPoint(QPoint(x, y));
        if (hit == id || (hit && windows.isChild(id, hit)))
            return true;
        // Without an answer from the window system, fall back to the geometry.
        if (hit)
            return false;
    }
    return frameGeometry().contains(x, y);
}

bool ScriptHotkeyPopup::handleMouseDown(int x, int y)
{
    if (isVisible() && !containsGlobalPoint(x, y)) {
        hidePopup();
        return true;
    }
    return false;
}

bool ScriptHotkeyPopup::eventFilter(QObject *object, QEvent *event)
{
    if (isVisible() && event->type() == QEvent::MouseButtonPress) {
        auto *w = qobject_cast<QWidget *>(object);
        const bool inside = w && (w == this || isAncestorOf(w));
        if (!inside) {
            const QPoint p = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            if (!containsGlobalPoint(p.x(), p.y()))
                hidePopup();
        }
    }
    return QWidget::eventFilter(object, event);
}
