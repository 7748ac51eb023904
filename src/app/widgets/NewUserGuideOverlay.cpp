#include "app/widgets/NewUserGuideOverlay.h"

#include "app/MainWindow.h"
#include "app/UIManager.h"
#include "core/Translations.h"
#include "library/ScriptManager.h"
#include "core/ServerConfig.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char *const kCompletedKey = "is_first_login_completed";

// The program's settings file (the same file as AppSettings), top level.
#define GUIDE_SETTINGS(name) \
    QSettings name(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"))

} // namespace

bool NewUserGuideOverlay::isCompleted()
{
    GUIDE_SETTINGS(settings);
    return settings.value(QLatin1String(kCompletedKey), false).toBool();
}

void NewUserGuideOverlay::showIfNeeded(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    if (qApp->property("dockMode").toBool())
        return;
    if (isCompleted())
        return;
    QPointer<QWidget> window(mainWindow);
    tivra::platform::current().clock().singleShot(1000, mainWindow, [window] {
        if (!window)
            return;
        auto *guide = new NewUserGuideOverlay(window);
        guide->show();
        guide->raise();
    });
}

QString NewUserGuideOverlay::helpPageUrl()
{
    // The web site of the server environment in use (so a stand-in
    // configuration applies), path "/help".
    const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
    return base.resolved(QUrl(QStringLiteral("/help"))).toString();
}

NewUserGuideOverlay::NewUserGuideOverlay(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    if (parent)
        setGeometry(0, 0, parent->width(), parent->height());

    m_bubble = new QWidget(this);
    m_bubble->setObjectName(QStringLiteral("GuideBubble"));
    m_bubble->setAttribute(Qt::WA_StyledBackground, true);
    // Opaque: the rows and buttons under the bubble must not show through
    // its text. The height follows the text of the step (at least 160 px).
    m_bubble->setFixedWidth(kBubbleWidth);
    m_bubble->setMinimumHeight(kBubbleMinHeight);
    m_bubble->setStyleSheet(QStringLiteral(
        "QWidget#GuideBubble { background-color: #FFFFFF; border: 1px solid #0EA5E9; "
        "border-radius: 12px; } QWidget#GuideBubble QLabel { border: none; }"));

    m_titleLabel = new QLabel(m_bubble);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: bold; color: #0284c7; background: transparent;"));
    m_textLabel = new QLabel(m_bubble);
    m_textLabel->setWordWrap(true);
    m_textLabel->setStyleSheet(
        QStringLiteral("font-size: 13px; color: #334155; background: transparent; line-height: 1.4;"));
    m_textLabel->setTextFormat(Qt::RichText);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
    m_textLabel->setOpenExternalLinks(false);
    connect(m_textLabel, &QLabel::linkActivated, this, &NewUserGuideOverlay::openHelpPage);

    m_skipButton = new QPushButton(m_bubble);
    m_skipButton->setCursor(Qt::PointingHandCursor);
    m_skipButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: #64748b; border: none; background: transparent; font-size: 12px; } "
        "QPushButton:hover { color: #475569; }"));
    m_nextButton = new QPushButton(m_bubble);
    m_nextButton->setCursor(Qt::PointingHandCursor);
    // At least 80 px wide, wider when the caption needs it.
    m_nextButton->setMinimumWidth(80);
    m_nextButton->setFixedHeight(32);
    m_nextButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #0EA5E9; color: white; border: none; border-radius: 6px; "
        "font-weight: bold; padding: 0px 12px; } QPushButton:hover { background-color: #0284C7; }"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_skipButton);
    buttons->addStretch();
    buttons->addWidget(m_nextButton);
    auto *layout = new QVBoxLayout(m_bubble);
    layout->setContentsMargins(20, 20, 20, 15);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_textLabel);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(m_nextButton, &QPushButton::clicked, this, &NewUserGuideOverlay::nextStep);
    connect(m_skipButton, &QPushButton::clicked, this, &NewUserGuideOverlay::skipGuide);
    if (parent)
        parent->installEventFilter(this);
    keepTranslated(this, [this] { updateStep(); });
}

bool NewUserGuideOverlay::hasLiveTarget() const
{
    return m_target && m_target->isVisible();
}

NewUserGuideOverlay::BubblePlacement NewUserGuideOverlay::placeBubble(const QSize &overlay, const QSize &bubble,
                                                                      const QRect &target)
{
    const int W = overlay.width(), H = overlay.height();
    const int bw = bubble.width(), bh = bubble.height();
    if (target.isNull())
        return {QPoint((W - bw) / 2, 100), false};
    const bool above = target.top() > H / 2;
    int x = (target.left() + target.right()) / 2 - bw / 2;
    x = qMax(x, 10);
    if (x + bw >= W - 9)
        x = W - bw - 10;
    int y = above ? target.top() - bh - 15 : target.top() + target.height() + 14;
    y = qMax(y, 10);
    if (y + bh >= H - 9)
        y = H - bh - 10;
    return {QPoint(x, y), above};
}

bool NewUserGuideOverlay::settingsStepAvailable(const QMainWindow *window)
{
    const UIManager *ui = window ? window->findChild<UIManager *>() : nullptr;
    return ui && ui->settingsButton() && !ui->settingsButton()->isHidden();
}

void NewUserGuideOverlay::updateStep()
{
    auto *window = qobject_cast<QMainWindow *>(parentWidget());
    if (!window)
        return;
    UIManager *ui = window->findChild<UIManager *>();
    auto *mainWindow = qobject_cast<MainWindow *>(window);
    // What the account already has decides the words: a group exists from
    // the first sign-in on (the default one), categories and scripts may.
    const bool hasGroups = ui && ui->groupToolbar() && !ui->groupToolbar()->groups().isEmpty();
    const bool hasCategories = ui && ui->categoryTabs() && ui->categoryTabs()->count() > 0;
    const bool hasScripts = mainWindow && mainWindow->scriptManager()
                            && !mainWindow->scriptManager()->scriptItems().isEmpty();
    m_settingsStep = settingsStepAvailable(window);
    switch (m_step) {
    case 0:
        m_titleLabel->setText(tr("👋 欢迎使用！"));
        m_textLabel->setText((hasGroups ? tr("分类按分组整理。需要时点击这个「+」按钮再添加一个分组。")
                                        : tr("点击这个「+」按钮，创建你的第一个分组。"))
                                 .toHtmlEscaped());
        if (ui && ui->groupToolbar() && ui->groupToolbar()->addGroupButton())
            m_target = ui->groupToolbar()->addGroupButton();
        break;
    case 1:
        m_titleLabel->setText(tr("创建分类"));
        m_textLabel->setText((hasCategories ? tr("点击「+」再新建一个分类，方便整理不同场景的话术。")
                                            : tr("在分组下新建一个分类，方便整理不同场景的话术。"))
                                 .toHtmlEscaped());
        if (ui && ui->categoryTabs() && ui->categoryTabs()->addButton())
            m_target = ui->categoryTabs()->addButton();
        break;
    case 2:
        m_titleLabel->setText(tr("创建话术"));
        m_textLabel->setText((hasScripts ? tr("点击这里在当前分类下再添加一条话术。")
                                         : tr("在分类下新增第一条话术，开始搭建你的内容。"))
                                 .toHtmlEscaped());
        m_target = window->findChild<QPushButton *>(QStringLiteral("addScriptButton"));
        break;
    case 3: {
        const QString link = QStringLiteral("<a href=\"%1\" style=\"color:#0284c7; text-decoration:none;\">%2</a>")
                                 .arg(helpPageUrl().toHtmlEscaped(), tr("帮助").toHtmlEscaped());
        // The last step points at the settings button only while it opens
        // the settings window; otherwise at the help button.
        if (m_settingsStep) {
            m_titleLabel->setText(tr("设置"));
            // The whole sentence is one catalogue entry, so each language
            // puts its own punctuation around the link.
            m_textLabel->setText(tr("这里可以设置窗口吸附等功能。更多帮助请查看 %1。").toHtmlEscaped().arg(link));
            m_target = ui ? ui->settingsButton() : nullptr;
        } else {
            m_titleLabel->setText(tr("帮助"));
            m_textLabel->setText(tr("遇到问题时，点击这里查看使用指南：%1。").toHtmlEscaped().arg(link));
            m_target = ui ? ui->helpButton() : nullptr;
        }
        break;
    }
    default:
        skipGuide();
        return;
    }
    if (m_step == 3) {
        m_nextButton->setText(m_settingsStep ? tr("去设置") : tr("查看帮助"));
        m_skipButton->setText(tr("我知道了"));
    } else {
        m_nextButton->setText(tr("下一步"));
        m_skipButton->setText(tr("跳过"));
    }
    fitBubbleHeight();
    updateBubblePosition();
    update();
}

void NewUserGuideOverlay::fitBubbleHeight()
{
    QLayout *layout = m_bubble->layout();
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kBubbleWidth)
                                                   : layout->totalSizeHint().height();
    m_bubble->resize(kBubbleWidth, qMax(kBubbleMinHeight, needed));
}

void NewUserGuideOverlay::updateBubblePosition()
{
    if (hasLiveTarget()) {
        m_targetRect = QRect(mapFromGlobal(m_target->mapToGlobal(QPoint(0, 0))), m_target->size());
        const BubblePlacement placement = placeBubble(size(), m_bubble->size(), m_targetRect);
        m_bubble->setProperty("showAbove", placement.above);
        m_bubble->move(placement.topLeft);
    } else {
        m_bubble->move(placeBubble(size(), m_bubble->size(), QRect()).topLeft);
    }
}

void NewUserGuideOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath area;
    area.addRect(rect());
    if (hasLiveTarget()) {
        QPainterPath hole;
        hole.addRoundedRect(QRectF(m_targetRect.adjusted(-2, -2, 2, 2)), 4, 4);
        area = area.subtracted(hole);

        const int cx = m_targetRect.left() + m_targetRect.width() / 2;
        const bool above = m_bubble->property("showAbove").toBool();
        QPolygon arrow;
        if (above) {
            const int top = m_targetRect.top();
            arrow << QPoint(cx, top - 5) << QPoint(cx - 8, top - 16) << QPoint(cx + 8, top - 16);
        } else {
            const int bottom = m_targetRect.bottom();
            arrow << QPoint(cx, bottom + 5) << QPoint(cx - 8, bottom + 16) << QPoint(cx + 8, bottom + 16);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#0EA5E9")));
        painter.drawPolygon(arrow);
    }
    painter.fillPath(area, QColor(15, 23, 42, 30));
}

bool NewUserGuideOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
        updateBubblePosition();
    }
    return QWidget::eventFilter(watched, event);
}

void NewUserGuideOverlay::nextStep()
{
    if (m_step < 3) {
        ++m_step;
        updateStep();
        return;
    }
    auto *window = qobject_cast<QMainWindow *>(parentWidget());
    UIManager *ui = window ? window->findChild<UIManager *>() : nullptr;
    if (m_settingsStep && ui)
        ui->openSettings(-1);   // the settings window, on its default page
    else if (!m_settingsStep)
        openHelpPage(helpPageUrl());
    skipGuide();
}

void NewUserGuideOverlay::skipGuide()
{
    if (m_finished)
        return;
    m_finished = true;
    GUIDE_SETTINGS(settings);
    settings.setValue(QLatin1String(kCompletedKey), true);
    settings.sync();
    deleteLater();
}

void NewUserGuideOverlay::openHelpPage(const QString &link)
{
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}
