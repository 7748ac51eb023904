#include "app/widgets/AIAssistantWidget.h"

#include "core/CustomMessageBox.h"
#include "platform/Platform.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace p = tivra::platform;

namespace {

const char kInputStyle[] =
    "QTextEdit { border: 1px solid #E2E5EB; border-radius: 8px; padding: 8px 32px 8px 8px; font-size: 12px;"
    " background: white; }"
    "QTextEdit:focus { border-color: #4D6BFE; }"
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; border: none; }"
    "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 50); min-height: 40px; border-radius: 3px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 100); }"
    "QScrollBar::handle:vertical:pressed { background: rgba(0, 0, 0, 140); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: none; height: 0px; border: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

const char kClearStyle[] = "QToolButton { border: none; background: transparent; padding: 4px; }"
                           "QToolButton:hover { background: rgba(0, 0, 0, 12); border-radius: 4px; }";

const char kGenerateStyle[] =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4D6BFE, stop:1 #6C5CE7);"
    " color: white; border: none; border-radius: 8px; padding: 8px 16px; font-size: 13px; font-weight: 600; }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5D79FE, stop:1 #7A6CF0); }"
    "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3D55E0, stop:1 #5748CB); }"
    "QPushButton:disabled { background-color: #C0C4CC; color: #909399; }";

const char kStatusStyle[] = "color: #909399; font-size: 12px;";
const char kSummaryStyle[] = "color: #2B3140; font-size: 12px;";

QString orHyphen(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

} // namespace

AIAssistantWidget::AIAssistantWidget(QWidget *parent)
    : QWidget(parent)
{
    m_thinkingTimer = new QTimer(this);
    setupUi();
    connect(m_generateButton, &QPushButton::clicked, this, &AIAssistantWidget::onGenerateButtonClicked);
    connect(m_input, &QTextEdit::textChanged, this, &AIAssistantWidget::onInputTextChanged);
    connect(m_clearButton, &QToolButton::clicked, this, &AIAssistantWidget::onClearInputClicked);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_thinkingTimer->setInterval(100);
    connect(m_thinkingTimer, &QTimer::timeout, this, &AIAssistantWidget::updateThinkingTime);
}

AIAssistantWidget::~AIAssistantWidget() = default;

void AIAssistantWidget::setupUi()
{
    setObjectName(QStringLiteral("aiAssistantWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px;"));
    layout->addWidget(m_titleLabel);

    m_inputContainer = new QWidget(this);
    m_inputContainer->setFixedHeight(280);
    m_inputContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_inputContainer->installEventFilter(this);

    m_input = new QTextEdit(m_inputContainer);
    m_input->setObjectName(QStringLiteral("aiAssistantInput"));
    m_input->setAcceptRichText(false);
    m_input->setGeometry(0, 0, m_inputContainer->width(), 280);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_input->setPlaceholderText(QString());
    m_input->setStyleSheet(QString::fromLatin1(kInputStyle));

    m_clearButton = new QToolButton(m_inputContainer);
    m_clearButton->setObjectName(QStringLiteral("aiAssistantClear"));
    m_clearButton->setIcon(QIcon(QStringLiteral(":/icons/clear_input.svg")));
    m_clearButton->setIconSize(QSize(14, 14));
    m_clearButton->setAutoRaise(true);
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setStyleSheet(QString::fromLatin1(kClearStyle));
    m_clearButton->hide();

    m_hintLabel = new QLabel(m_input->viewport());
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hintLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintLabel->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px; background: transparent;"));
    m_input->viewport()->installEventFilter(this);
    layout->addWidget(m_inputContainer);

    auto *row = new QHBoxLayout;
    row->addStretch();
    m_generateButton = new QPushButton(this);
    m_generateButton->setObjectName(QStringLiteral("aiAssistantGenerate"));
    m_generateButton->setFixedHeight(36);
    m_generateButton->setMinimumWidth(150);
    m_generateButton->setEnabled(false);
    m_generateButton->setStyleSheet(QString::fromLatin1(kGenerateStyle));
    row->addWidget(m_generateButton);
    layout->addLayout(row);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("aiAssistantStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);  // texts come from the cloud
    m_statusLabel->setStyleSheet(QString::fromLatin1(kStatusStyle));
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setFixedHeight(38);
    layout->addWidget(m_statusLabel);

    retranslate();
    updateClearButtonState();
}

void AIAssistantWidget::retranslate()
{
    m_titleLabel->setText(tr("AI助手"));
    m_clearButton->setToolTip(tr("清空"));
    m_hintLabel->setText(
        tr("可手动输入/粘贴聊天内容；\n已吸附时每次点击「AI推荐话术」都会重新读取聊天并覆盖此处内容；")
        + tr("\n\n示例对话：\n客户：你家比别家贵30，还写7天发货，是不是先收钱不发？\n客服：这款现货48小时内发出，晚发可申请补偿。\n"
             "客户：那要是到手有划痕，运费谁出？我可不想被踢皮球。\n\nAI生成话术示例：\n我理解您的担心，这边给您明确承诺：\n"
             "48小时内发出，若超时按规则补偿；\n如到货存在划痕或质量问题，我们先处理，\n符合规则的退换及运费由我们承担。"));
    if (m_busy)
        updateThinkingTime();
    else
        m_generateButton->setText(tr("AI推荐话术"));
    refreshAnalysisLabel();
    placeOverlays();
}

void AIAssistantWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_titleLabel)
        retranslate();
}

// ------------------------------------------------------------ operations

void AIAssistantWidget::setInputText(const QString &text)
{
    if (text.trimmed().isEmpty() || !m_input->toPlainText().trimmed().isEmpty())
        return;
    m_input->setPlainText(text);
}

void AIAssistantWidget::replaceInputText(const QString &text)
{
    m_input->setPlainText(text);
}

void AIAssistantWidget::setStatusText(const QString &text)
{
    m_intent.clear();
    m_emotion.clear();
    m_urgency.clear();
    m_statusLabel->setStyleSheet(QString::fromLatin1(kStatusStyle));
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
}

void AIAssistantWidget::showRecommendation(const QString &intent, const QString &emotion, const QString &urgency)
{
    setBusy(false);
    m_intent = orHyphen(intent);
    m_emotion = orHyphen(emotion);
    m_urgency = orHyphen(urgency);
    m_statusLabel->setStyleSheet(QString::fromLatin1(kSummaryStyle));
    refreshAnalysisLabel();
    updateGenerateButtonState();
}

void AIAssistantWidget::clearResult()
{
    setBusy(false);
    m_intent.clear();
    m_emotion.clear();
    m_urgency.clear();
    m_statusLabel->setText(QString());
    m_statusLabel->setToolTip(QString());
    updateGenerateButtonState();
}

void AIAssistantWidget::showMessage(const QString &message)
{
    clearResult();
    showFloatingTip(this, message, 3000);
}

void AIAssistantWidget::clearBusy()
{
    setBusy(false);
}

void AIAssistantWidget::setDocked(bool docked)
{
    if (m_docked == docked)
        return;
    m_docked = docked;
    retranslate();
    updateGenerateButtonState();
}

// ------------------------------------------------------------ busy state

void AIAssistantWidget::setBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        m_thinkingStartedMs = p::current().clock().monotonicMs();
        updateThinkingTime();
        m_thinkingTimer->start();
    } else {
        m_thinkingTimer->stop();
        m_generateButton->setText(tr("AI推荐话术"));
    }
    updateClearButtonState();
    updateGenerateButtonState();
}

void AIAssistantWidget::updateThinkingTime()
{
    if (!m_busy)
        return;
    const qint64 seconds = std::max<qint64>(0, (p::current().clock().monotonicMs() - m_thinkingStartedMs) / 1000);
    m_generateButton->setText(tr("正在思考 %1s").arg(seconds));
}

void AIAssistantWidget::updateGenerateButtonState()
{
    m_generateButton->setEnabled(!m_busy && (!m_input->toPlainText().trimmed().isEmpty() || m_docked));
}

void AIAssistantWidget::updateClearButtonState()
{
    m_clearButton->setVisible(!m_input->toPlainText().trimmed().isEmpty() && !m_busy);
    m_clearButton->setEnabled(!m_busy);
}

// ------------------------------------------------------------ slots

void AIAssistantWidget::onInputTextChanged()
{
    m_hintLabel->setVisible(m_input->toPlainText().trimmed().isEmpty());
    updateClearButtonState();
    updateGenerateButtonState();
}

void AIAssistantWidget::onClearInputClicked()
{
    if (m_busy)
        return;
    m_input->clear();
    updateClearButtonState();
}

void AIAssistantWidget::onGenerateButtonClicked()
{
    const QString typed = m_input->toPlainText().trimmed();
    if (typed.isEmpty() && !m_docked)
        return;
    QString request;
    if (m_docked) {
        // The chat is read from the docked window; its text arrives later.
        m_input->clear();
        updateClearButtonState();
    } else {
        request = typed;
    }
    setBusy(true);
    setStatusText(m_docked || request.isEmpty() ? tr("正在读取聊天内容…") : tr("正在检索相关话术…"));
    emit generateRequested(request);
}

// ------------------------------------------------------------ layout

void AIAssistantWidget::refreshAnalysisLabel()
{
    if (m_intent.isEmpty() && m_emotion.isEmpty() && m_urgency.isEmpty())
        return;
    const QString prefix = tr("客户意图：");
    const QString second = tr("情绪：%1 | 紧急度：%2").arg(m_emotion, m_urgency);
    m_statusLabel->setToolTip(prefix + m_intent + QLatin1Char('\n') + second);
    const QFontMetrics metrics(m_statusLabel->font());
    const int width = std::max(80, m_statusLabel->contentsRect().width());
    const int intentWidth = std::max(20, width - metrics.horizontalAdvance(prefix));
    m_statusLabel->setText(prefix + metrics.elidedText(m_intent, Qt::ElideRight, intentWidth) + QLatin1Char('\n')
                           + metrics.elidedText(second, Qt::ElideRight, width));
}

void AIAssistantWidget::placeHintLabel()
{
    const QWidget *viewport = m_input->viewport();
    m_hintLabel->setGeometry(10, 8, std::max(viewport->width() - 38, 80), std::max(viewport->height() - 16, 40));
}

// The box is 280 px high unless the hint (long in some languages or in a
// narrow window) needs more to be read whole. Worked out from the box's
// width and its style (border 1 px, padding 8 px 32 px 8 px 8 px), not from
// the viewport, which follows the box only later.
void AIAssistantWidget::fitInputHeight()
{
    const int hintWidth = std::max(m_inputContainer->width() - 2 - 40 - 38, 80);
    const int wanted = std::max(280, m_hintLabel->heightForWidth(hintWidth) + 16 + 2 + 16);
    if (wanted == m_inputContainer->height())
        return;
    m_inputContainer->setFixedHeight(wanted);
    updateGeometry();  // the page gives the view its new height
}

void AIAssistantWidget::placeOverlays()
{
    fitInputHeight();
    m_input->setGeometry(0, 0, m_inputContainer->width(), m_inputContainer->height());
    m_clearButton->setGeometry(std::max(m_inputContainer->width() - 30, 0), 6, 24, 24);
    m_clearButton->raise();
    placeHintLabel();
}

void AIAssistantWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    refreshAnalysisLabel();
}

bool AIAssistantWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_inputContainer)
            placeOverlays();
        else if (watched == m_input->viewport())
            placeHintLabel();
    }
    return QWidget::eventFilter(watched, event);
}
