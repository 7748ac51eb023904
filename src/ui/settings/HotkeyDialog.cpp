#include "ui/settings/HotkeyDialog.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "core/WindowPlacement.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "sending/ScriptController.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace {

constexpr uint kLeftShiftVk = 160;
constexpr uint kRightCtrlVk = 163;

const char kNormalKeyStyle[] =
    "QLineEdit { min-height: 32px; padding: 0 8px; border: 1px solid #E2E5EB; border-radius: 6px;"
    " background: white; font-size: 12px; color: #2B3140; }"
    "QLineEdit:focus { border-color: #4D6BFE; }"
    "QLineEdit:hover { border-color: #C0C4CC; }";
const char kListeningKeyStyle[] =
    "QLineEdit { min-height: 32px; padding: 0 8px; border: 2px solid #4D6BFE; border-radius: 6px;"
    " background: white; font-size: 12px; color: #2B3140; }";

bool isLoneShiftOrCtrl(uint modifiers, uint vk)
{
    return modifiers == 0 && vk >= kLeftShiftVk && vk <= kRightCtrlVk;
}

} // namespace

HotkeyDialog::HotkeyDialog(const QString &hotkey, ScriptController *controller, int scriptId, int purpose,
                           QWidget *parent)
    : QDialog(parent), m_initialHotkey(hotkey), m_controller(controller), m_scriptId(scriptId), m_purpose(purpose)
{
    setupUi();
    setupConnections();
    loadHotkey(m_initialHotkey);
    updateStatus();
    setWindowTitle(tr("热键设置"));
    setModal(true);
    setFixedSize(450, 420);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
}

HotkeyDialog::~HotkeyDialog()
{
    stopKeyCapture();
}

// The row is 118 + 88 + 88 px of boxes. A key box whose hint is wider than
// 88 px (a translation) takes the room from the modifier list, down to what
// the list's widest entry needs.
void HotkeyDialog::fitKeyRow()
{
    constexpr int kModifierWidth = 118;
    constexpr int kKeyWidth = 88;
    // Padding 8 on each side, a border of up to 2 (while listening) and the
    // line edit's own margin of 2 on each side.
    constexpr int kKeyChrome = 2 * 8 + 2 * 2 + 2 * 2 + 2;
    int keyWidth = kKeyWidth;
    for (QLineEdit *edit : {m_key1Edit, m_key2Edit}) {
        edit->ensurePolished();
        keyWidth = qMax(keyWidth, edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + kKeyChrome);
    }
    m_modifierBox->ensurePolished();
    int modifierNeeded = 0;
    for (int i = 0; i < m_modifierBox->count(); ++i)
        modifierNeeded = qMax(modifierNeeded, m_modifierBox->fontMetrics().horizontalAdvance(m_modifierBox->itemText(i)));
    // Padding 8 on each side, the 20 px drop-down, the border, and room
    // for the style's frame.
    modifierNeeded += 2 * 8 + 20 + 2 + 6;
    const int modifierWidth = qMax(modifierNeeded, kModifierWidth - 2 * (keyWidth - kKeyWidth));
    m_modifierBox->setFixedWidth(modifierWidth);
    m_key1Edit->setFixedWidth(keyWidth);
    m_key2Edit->setFixedWidth(keyWidth);
}

void HotkeyDialog::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("hotkeyInputFrame"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setFixedHeight(76);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    frame->setStyleSheet(QStringLiteral(
        "#hotkeyInputFrame { background: #F5F6FA; border: 1px solid #E9EBF1; border-radius: 6px; }"));
    auto *row = new QHBoxLayout(frame);
    row->setSpacing(8);
    row->setContentsMargins(10, 10, 10, 10);

    m_modifierBox = new QComboBox(frame);
    m_modifierBox->addItems({tr("配合键(无)"), QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift")});
    m_modifierBox->setFixedWidth(118);
    m_modifierBox->setMaxVisibleItems(4);
    m_modifierBox->setToolTip(tr("配合键指 Ctrl、Alt、Shift，需先按住再按其他键（不支持 Win，易与系统快捷键冲突）"));
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(m_modifierBox);
        m_modifierBox->setStyle(fusion);
    }
    auto *popup = new QListView(m_modifierBox);
    popup->setFrameShape(QFrame::NoFrame);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popup->setSpacing(2);
    popup->setUniformItemSizes(true);
    popup->setMouseTracking(true);
    m_modifierBox->setView(popup);
    m_modifierBox->setStyleSheet(QStringLiteral(
        "QComboBox { background: white; border: 1px solid #E2E5EB; border-radius: 6px; color: #4A5160;"
        " font-size: 13px; min-height: 32px; padding: 0 8px; }"
        "QComboBox::drop-down { border: none; width: 20px; }"
        "QComboBox::down-arrow { image: url(:/icons/dropdown_arrow.svg); width: 12px; height: 12px; }"
        "QComboBox QAbstractItemView { background: white; border: 1px solid #E2E5EB; outline: none; }"
        "QComboBox QAbstractItemView::item { min-height: 30px; color: #4A5160; }"
        "QComboBox QAbstractItemView::item:hover { background: #F5F6FA; }"
        "QComboBox QAbstractItemView::item:selected { background: #EDF1FE; color: #4D6BFE; }"));

    const auto plus = [frame] {
        auto *label = new QLabel(QStringLiteral("+"), frame);
        label->setFixedWidth(16);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #909399; font-size: 14px; font-weight: bold;"));
        return label;
    };
    const auto keyBox = [frame](const QString &placeholder, const QString &tip) {
        auto *edit = new QLineEdit(frame);
        edit->setReadOnly(true);
        edit->setFixedWidth(88);
        edit->setPlaceholderText(placeholder);
        edit->setToolTip(tip);
        edit->setStyleSheet(QString::fromLatin1(kNormalKeyStyle));
        return edit;
    };
    m_key1Edit = keyBox(tr("普通键(必填)"), tr("字母、数字、F1～F12 等，点击后按下要录的键"));
    m_key2Edit = keyBox(tr("普通键(可选)"), tr("三键组合时填最后一个字母/数字键；两键同时按时也填第二个普通键"));

    m_clearButton = new QPushButton(frame);
    m_clearButton->setFixedSize(32, 32);
    m_clearButton->setIcon(QIcon(QStringLiteral(":/icons/clear.svg")));
    m_clearButton->setToolTip(tr("清除"));
    m_clearButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid #E2E5EB; border-radius: 6px; }"
        "QPushButton:hover { background: #F5F6FA; border-color: #4D6BFE; }"
        "QPushButton:pressed { background: #E9EBF1; }"));

    fitKeyRow();
    row->addWidget(m_modifierBox);
    row->addWidget(plus());
    row->addWidget(m_key1Edit);
    row->addWidget(plus());
    row->addWidget(m_key2Edit);
    row->addWidget(m_clearButton);
    layout->addWidget(frame);

    auto *hint = new QLabel(tr("配合键：Ctrl、Alt、Shift（先按住再按别的键；不支持 Win）\n"
                               "普通键：字母、数字、F1～F12 等（真正触发快捷键的键）"),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px;"));
    layout->addWidget(hint);

    auto *guide = new QLabel(
        tr("• 只按一个键：左侧选「无」，在第一个框录普通键（如 Z、F2）\n"
           "• 两个键：左侧选 Ctrl/Alt 等 + 第一个框（如 Alt+1）；或左侧选「无」同时按住两个普通键（如 G+3）\n"
           "• 三个键：左侧选 Ctrl/Alt，第一个框填 Shift，第二个框填普通键（如 Ctrl+Shift+Z）\n"
           "第二个框只能填字母/数字/F 键，不能填 Ctrl、Alt"),
        this);
    guide->setWordWrap(true);
    guide->setStyleSheet(QStringLiteral("color: #4A5160; font-size: 12px;"));
    layout->addWidget(guide);

    m_statusLabel = new QLabel(QStringLiteral(" "), this);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setMinimumHeight(36);
    m_statusLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #E6A23C;"));
    layout->addWidget(m_statusLabel);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setFixedWidth(80);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #909399; color: white; border: none; border-radius: 4px; padding: 8px 4px; }"
        "QPushButton:hover { background: #A6A9AD; }"));
    m_okButton = new QPushButton(tr("确认"), this);
    m_okButton->setFixedWidth(80);
    m_okButton->setAutoDefault(false);
    m_okButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #4D6BFE; color: white; font-weight: bold; border: none; border-radius: 4px;"
        " padding: 8px 4px; }"
        "QPushButton:hover { background: #6B86F8; }"
        "QPushButton:pressed { background: #2F47D1; }"
        "QPushButton:disabled { background: #C0C4CC; }"));
    buttons->addWidget(m_cancelButton);
    buttons->addSpacing(8);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
}

void HotkeyDialog::setupConnections()
{
    connect(m_modifierBox, &QComboBox::currentIndexChanged, this, &HotkeyDialog::onModifierChanged);
    connect(m_clearButton, &QPushButton::clicked, this, &HotkeyDialog::onClearButtonClicked);
    connect(m_okButton, &QPushButton::clicked, this, &HotkeyDialog::onOkButtonClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &HotkeyDialog::onCancelButtonClicked);
    m_key1Edit->installEventFilter(this);
    m_key2Edit->installEventFilter(this);
}

QString HotkeyDialog::hotkeyString() const
{
    static const char *const kModifiers[] = {nullptr, "Ctrl", "Alt", "Shift"};
    QStringList parts;
    const int index = m_modifierBox->currentIndex();
    if (index >= 1 && index <= 3)
        parts << QString::fromLatin1(kModifiers[index]);
    for (const QLineEdit *box : {m_key1Edit, m_key2Edit}) {
        const QString key = box->text().trimmed();
        if (!key.isEmpty())
            parts << key;
    }
    return parts.join(QLatin1Char('+'));
}

QString HotkeyDialog::normalizeModifierName(const QString &part)
{
    static const QHash<QString, QString> kNames = {
        {QStringLiteral("LCONTROL"), QStringLiteral("Ctrl")}, {QStringLiteral("RCONTROL"), QStringLiteral("Ctrl")},
        {QStringLiteral("LSHIFT"), QStringLiteral("Shift")},  {QStringLiteral("RSHIFT"), QStringLiteral("Shift")},
        {QStringLiteral("LALT"), QStringLiteral("Alt")},      {QStringLiteral("RALT"), QStringLiteral("Alt")},
        {QStringLiteral("LWIN"), QStringLiteral("Win")},      {QStringLiteral("RWIN"), QStringLiteral("Win")},
    };
    return kNames.value(part, part);
}

void HotkeyDialog::loadHotkey(const QString &hotkey)
{
    m_modifierBox->setCurrentIndex(0);
    m_key1Edit->clear();
    m_key2Edit->clear();
    if (hotkey.isEmpty())
        return;
    const QStringList parts = hotkey.split(QLatin1Char('+'));
    if (parts.size() == 1) {
        m_key1Edit->setText(parts.first().trimmed());
        return;
    }
    const QString first = normalizeModifierName(parts.at(0).trimmed());
    const QString second = normalizeModifierName(parts.at(1).trimmed());
    const int modifier = first == QLatin1String("Ctrl")    ? 1
                         : first == QLatin1String("Alt")   ? 2
                         : first == QLatin1String("Shift") ? 3
                                                           : 0;
    if (first == QLatin1String("Win")) {
        m_key1Edit->setText(hotkey);
        return;
    }
    if (parts.size() == 2) {
        if (modifier) {
            m_modifierBox->setCurrentIndex(modifier);
            m_key1Edit->setText(second);
        } else {
            m_key1Edit->setText(first);
            m_key2Edit->setText(second);
        }
        return;
    }
    // Three parts or more; only the first three are shown. A first part that
    // is no modifier leaves the modifier box as it is.
    if (modifier)
        m_modifierBox->setCurrentIndex(modifier);
    m_key1Edit->setText(second);
    m_key2Edit->setText(normalizeModifierName(parts.at(2).trimmed()));
}

QString HotkeyDialog::keyNameForQtKey(int key, int modifierIndex, bool *isModifier)
{
    if (isModifier)
        *isModifier = false;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QString(QChar(key));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    static const QHash<int, QString> kNamed = {
        {Qt::Key_Insert, QStringLiteral("INSERT")},     {Qt::Key_Delete, QStringLiteral("DELETE")},
        {Qt::Key_Pause, QStringLiteral("PAUSE")},       {Qt::Key_Print, QStringLiteral("PRINTSCREEN")},
        {Qt::Key_Home, QStringLiteral("HOME")},         {Qt::Key_End, QStringLiteral("END")},
        {Qt::Key_PageUp, QStringLiteral("PAGEUP")},     {Qt::Key_PageDown, QStringLiteral("PAGEDOWN")},
        {Qt::Key_ScrollLock, QStringLiteral("SCROLL")},
    };
    if (kNamed.contains(key))
        return kNamed.value(key);
    const bool chosen = modifierIndex != 0;
    QString name;
    if (key == Qt::Key_Shift)
        name = chosen ? QStringLiteral("Shift") : QStringLiteral("LSHIFT");
    else if (key == Qt::Key_Control)
        name = chosen ? QStringLiteral("Ctrl") : QStringLiteral("LCONTROL");
    else if (key == Qt::Key_Alt)
        name = QStringLiteral("Alt");
    if (!name.isEmpty() && isModifier)
        *isModifier = true;
    return name;
}

int HotkeyDialog::qtKeyForVirtualKey(int vk)
{
    if ((vk >= 65 && vk <= 90) || (vk >= 48 && vk <= 57))
        return vk;
    if (vk >= 112 && vk <= 123)
        return Qt::Key_F1 + (vk - 112);
    switch (vk) {
    case 19: return Qt::Key_Pause;
    case 33: return Qt::Key_PageUp;
    case 34: return Qt::Key_PageDown;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 44: return Qt::Key_Print;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    case 91:
    case 92: return Qt::Key_Meta;
    case 145: return Qt::Key_ScrollLock;
    case 160:
    case 161: return Qt::Key_Shift;
    case 162:
    case 163: return Qt::Key_Control;
    case 164:
    case 165: return Qt::Key_Alt;
    default: return 0;
    }
}

void HotkeyDialog::setListeningStyle(QLineEdit *box, bool listening)
{
    box->setStyleSheet(QString::fromLatin1(listening ? kListeningKeyStyle : kNormalKeyStyle));
}

void HotkeyDialog::startKeyCapture(int box)
{
    m_listeningKey1 = box == 1;
    m_listeningKey2 = box == 2;
    setListeningStyle(m_key1Edit, m_listeningKey1);
    setListeningStyle(m_key2Edit, m_listeningKey2);
    (m_listeningKey1 ? m_key1Edit : m_key2Edit)->setFocus(Qt::OtherFocusReason);
    if (m_captureRegistered)
        return;
    InputHookThread *hook = InputHookThread::instance();
    m_captureConnection =
        connect(hook, &InputHookThread::captureKey, this, &HotkeyDialog::onHookKeyCaptured, Qt::QueuedConnection);
    hook->beginKeyCapture();
    m_captureRegistered = true;
}

void HotkeyDialog::stopKeyCapture()
{
    m_listeningKey1 = false;
    m_listeningKey2 = false;
    if (m_key1Edit) {
        setListeningStyle(m_key1Edit, false);
        setListeningStyle(m_key2Edit, false);
    }
    if (!m_captureRegistered)
        return;
    m_captureRegistered = false;
    disconnect(m_captureConnection);
    InputHookThread::instance()->endKeyCapture();
}

void HotkeyDialog::onHookKeyCaptured(int virtualKey)
{
    // A key queued before listening stopped, or typed while another window
    // was in front, is not ours.
    if (!isVisible() || !isListening() || !isActiveWindow())
        return;
    if (const int key = qtKeyForVirtualKey(virtualKey))
        handleQtKey(key);
}

void HotkeyDialog::handleQtKey(int key)
{
    bool modifier = false;
    const QString name = keyNameForQtKey(key, m_modifierBox->currentIndex(), &modifier);
    if (name.isEmpty())
        return;
    if (m_listeningKey1) {
        m_key1Edit->setText(name);
    } else if (m_listeningKey2) {
        if (modifier)
            return;
        m_key2Edit->setText(name);
    } else {
        return;
    }
    updateStatus();
    stopKeyCapture();
}

bool HotkeyDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == m_key1Edit || watched == m_key2Edit)) {
        startKeyCapture(watched == m_key1Edit ? 1 : 2);
        return true;
    }
    // The focused key box would otherwise take the keys of a listening box.
    if (event->type() == QEvent::KeyPress && isListening() && (watched == m_key1Edit || watched == m_key2Edit)) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void HotkeyDialog::keyPressEvent(QKeyEvent *event)
{
    if (!isListening()) {
        QDialog::keyPressEvent(event);
        return;
    }
    // While the hook captures it reports the same key-down; recording the
    // key twice writes the same name, and after the first listening stops.
    handleQtKey(event->key());
    event->accept();
}

void HotkeyDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}

void HotkeyDialog::hideEvent(QHideEvent *event)
{
    stopKeyCapture();
    QDialog::hideEvent(event);
}

void HotkeyDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        stopKeyCapture();
    QDialog::changeEvent(event);
}

void HotkeyDialog::onClearButtonClicked()
{
    m_modifierBox->setCurrentIndex(0);
    m_key1Edit->clear();
    m_key2Edit->clear();
    updateStatus();
}

void HotkeyDialog::onOkButtonClicked()
{
    if (canAccept())
        accept();
}

void HotkeyDialog::onCancelButtonClicked()
{
    reject();
}

void HotkeyDialog::onModifierChanged(int)
{
    updateStatus();
}

QString HotkeyDialog::validateHotkey(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const QStringList parts = text.split(QLatin1Char('+'));
    for (int i = 0; parts.size() >= 2 && i < parts.size() - 1; ++i) {
        const QString part = parts.at(i).trimmed();
        if (part.compare(QLatin1String("Win"), Qt::CaseInsensitive) == 0 || part == QLatin1String("LWIN")
            || part == QLatin1String("RWIN"))
            return tr("不支持使用 Win 键（易与系统快捷键冲突），请改用 Ctrl/Alt/Shift");
    }
    uint modifiers = 0;
    uint vk = 0;
    uint lead = 0;
    uint trail = 0;
    const bool ordinary = GlobalHotkeyManager::parseHotkey(text, &modifiers, &vk);
    if (!ordinary && !GlobalHotkeyManager::parseChordHotkey(text, &lead, &trail))
        return tr("格式无效：单键不能用 Alt/Win；同时按两键须为两个不同的字母或数字；三键时中间须为 Shift，最后须为字母/数字/F 键等");
    if (conflictsWithFunctionHotkey(text))
        return tr("快捷键 \"%1\" 已被占用，请更换").arg(text);
    if (!ordinary || isLoneShiftOrCtrl(modifiers, vk) || m_purpose != ScriptHotkey)
        return QString();
    const GlobalHotkeyManager *manager = GlobalHotkeyManager::instance();
    if (manager && manager->isHotkeyInUse(text))
        return QString();
    QString error;
    if (!GlobalHotkeyManager::canRegisterSystemHotkey(modifiers, vk, &error))
        return tr("该快捷键已被系统或其他程序占用，请更换后再保存。");
    return QString();
}

bool HotkeyDialog::conflictsWithFunctionHotkey(const QString &text) const
{
    if (text.isEmpty() || (m_scriptId == -1 && m_purpose == ScriptHotkey))
        return false;
    const AppSettings &s = AppSettings::instance();
    const QString effective[] = {
        GlobalHotkeyManager::effectiveDockSearchBarHotkey(s.dockSearchBarActivateHotkey()),
        GlobalHotkeyManager::effectiveDockAiRecommendHotkey(s.dockAiRecommendHotkey()),
        GlobalHotkeyManager::effectiveWindowToggleHotkey(s.windowToggleHotkey()),
        GlobalHotkeyManager::effectiveTopEdgeAutoHideHotkey(s.topEdgeAutoHideHotkey()),
    };
    for (int purpose = DockSearchBarHotkey; purpose <= TopEdgeAutoHideHotkey; ++purpose) {
        const QString &other = effective[purpose - 1];
        if (purpose != m_purpose && !other.isEmpty() && other == text)
            return true;
    }
    return false;
}

QString HotkeyDialog::scriptUsageText(const QString &text) const
{
    if (text.isEmpty() || !m_controller || m_scriptId == -1 || !validateHotkey(text).isEmpty())
        return QString();
    int count = 0;
    for (const Script &script : m_controller->getAllScripts()) {
        if (script.id != m_scriptId && script.hotkey == text)
            ++count;
    }
    return count > 0 ? tr("已有 %1 条话术使用此快捷键（按此键将弹出选择）").arg(count) : QString();
}

QString HotkeyDialog::warningText(const QString &text) const
{
    if (text.isEmpty() || !validateHotkey(text).isEmpty())
        return QString();
    uint modifiers = 0;
    uint vk = 0;
    uint lead = 0;
    uint trail = 0;
    const bool ordinary = GlobalHotkeyManager::parseHotkey(text, &modifiers, &vk);
    if (!ordinary && GlobalHotkeyManager::parseChordHotkey(text, &lead, &trail))
        return tr("特殊监听模式：请同时按住两个普通键（如 G 和 3）。仅建议临时使用；可能影响部分软件输入，用完请及时删除。");
    if (!ordinary)
        return QString();
    if (isLoneShiftOrCtrl(modifiers, vk))
        return tr("特殊监听模式：单独使用 Ctrl/Shift 会持续监听键盘输入。仅建议临时使用；可能影响部分软件输入，用完请及时删除。");
    if (m_purpose == ScriptHotkey)
        return QString();
    const GlobalHotkeyManager *manager = GlobalHotkeyManager::instance();
    if (manager && manager->isHotkeyInUse(text))
        return QString();
    QString error;
    if (!GlobalHotkeyManager::canRegisterSystemHotkey(modifiers, vk, &error))
        return tr("该快捷键已被其他程序占用（系统热键先到先得）。保存后可能无法生效，请更换快捷键。");
    return QString();
}

bool HotkeyDialog::canAccept() const
{
    const QString text = hotkeyString();
    return !text.isEmpty() && validateHotkey(text).isEmpty();
}

void HotkeyDialog::updateStatus()
{
    const QString text = hotkeyString();
    const QString error = validateHotkey(text);
    QString shown;
    QString colour;
    if (!error.isEmpty()) {
        shown = error;
        colour = QStringLiteral("#F56C6C");
    } else if (const QString usage = scriptUsageText(text); !usage.isEmpty()) {
        shown = usage;
        colour = QStringLiteral("#4D6BFE");
    } else if (const QString warning = warningText(text); !warning.isEmpty()) {
        shown = warning;
        colour = QStringLiteral("#E6A23C");
    } else if (!text.isEmpty()) {
        shown = tr("✓ 格式有效");
        colour = QStringLiteral("#67C23A");
    } else {
        shown = QStringLiteral(" ");
        colour = QStringLiteral("#E6A23C");
    }
    m_statusLabel->setText(shown);
    m_statusLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colour));
    m_okButton->setEnabled(canAccept());
}
