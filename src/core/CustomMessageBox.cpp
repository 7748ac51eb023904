#include "core/CustomMessageBox.h"

#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A word wider than the line (a folder path, an address) would run out of
// the box: it may break after its separators, and where a stretch between
// them is still too wide, anywhere. The breaks are zero-width spaces, so the
// text reads the same.
QString breakableText(const QString &text, const QFontMetrics &metrics, int width)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    static const QString separators = QStringLiteral("/\\_-.?&=:");
    const QChar breakHere(0x200B);
    QString out;
    qsizetype done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(done, match.capturedStart() - done);
        done = match.capturedEnd();
        const QString w = match.captured();
        if (metrics.horizontalAdvance(w) <= width) {
            out += w;
            continue;
        }
        QString run;
        for (const QChar c : w) {
            if (!run.isEmpty() && metrics.horizontalAdvance(run + c) > width) {
                out += run + breakHere;
                run.clear();
            }
            run += c;
            if (separators.contains(c)) {
                out += run + breakHere;
                run.clear();
            }
        }
        out += run;
    }
    return out + text.mid(done);
}

constexpr int kBoxWidth = 400;
constexpr int kMaxBoxWidth = 640;
// What a title bar takes beside its title: the window's icon, the close
// button and their margins.
constexpr int kTitleBarChrome = 120;
// Between the text and the scroll bar of a scrolling message.
constexpr int kScrollBarGap = 4;
constexpr int kMaxTextAreaHeight = 220;
constexpr int kMinTextAreaHeight = 28;
constexpr int kBoxChromeHeight = 126;
constexpr int kMinBoxHeight = 180;
constexpr int kMaxBoxHeight = 560;
constexpr int kMinTextWidth = 120;
constexpr int kUnlimitedLength = 32767;

const char kButtonTypeProperty[] = "buttonType";

const int kButtonOrder[] = {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok, QMessageBox::Yes};

bool isAffirmative(int button)
{
    return button == QMessageBox::Ok || button == QMessageBox::Yes;
}

const QString kInputStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px 12px; font-size: 14px;"
    " color: #2B3140; background-color: white; }"
    "QLineEdit:focus { border-color: #4D6BFE; }");
const QString kConfirmInputStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #E2E5EB; border-radius: 4px; padding: 8px 12px; font-size: 14px;"
    " color: #F56C6C; font-weight: 600; background-color: white; }"
    "QLineEdit:focus { border-color: #4D6BFE; }");

QString scrollAreaStyle()
{
    return QStringLiteral(R"(
        QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
        QScrollBar:vertical { width: 8px; margin: 2px 0; background: transparent; }
        QScrollBar::handle:vertical { background: #D4D7DE; border-radius: 4px; min-height: 32px; }
        QScrollBar::handle:vertical:hover { background: #BFC4CD; }
        QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical,
        QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { height: 0px; background: transparent; }
    )");
}

struct Badge
{
    QString glyph;
    const char *color;
    const char *background;
};

bool badgeFor(int type, Badge *badge)
{
    switch (type) {
    case CustomMessageBox::Information:
        *badge = {QStringLiteral("\u2139\uFE0F"), "#4D6BFE", "#EDF1FE"};
        return true;
    case CustomMessageBox::Warning:
        *badge = {QStringLiteral("\u26A0\uFE0F"), "#E6A23C", "#FDF6EC"};
        return true;
    case CustomMessageBox::Critical:
        *badge = {QStringLiteral("\u274C"), "#F56C6C", "#FEF0F0"};
        return true;
    case CustomMessageBox::Question:
        *badge = {QStringLiteral("\u2753"), "#67C23A", "#F0F9EB"};
        return true;
    default:
        return false;
    }
}

// The size a layout gives a widget: its hint within its own limits.
QSize boundedHint(const QWidget *widget)
{
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

} // namespace

CustomMessageBox::CustomMessageBox(int type, const QString &title, const QString &text, int buttons,
                                   QWidget *parent)
    : QDialog(parent), boxType(type), messageText(text), standardButtons(buttons)
{
    buildUi();
    setWindowTitle(title);
    updateIcon();
    messageLabel->setText(messageText);
    rebuildButtons();
    updateLayout();
    reposition();
}

CustomMessageBox::CustomMessageBox(QWidget *parent)
    : CustomMessageBox(NoIcon, QString(), QString(), QMessageBox::Ok, parent)
{
}

void CustomMessageBox::buildUi()
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setMinimumHeight(kMinBoxHeight);
    setMaximumHeight(kMaxBoxHeight);
    setStyleSheet(QStringLiteral("QDialog { background-color: #FFFFFF; border: 1px solid #E9EBF1; border-radius: 10px; }"));

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(24, 22, 24, 20);
    mainLayout->setSpacing(16);

    contentRow = new QHBoxLayout;
    contentRow->setSpacing(14);
    contentRow->setAlignment(Qt::AlignTop);
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(44, 44);
    iconLabel->setAlignment(Qt::AlignCenter);
    contentRow->addWidget(iconLabel, 0, Qt::AlignTop);

    textContainer = new QWidget(this);
    auto *textLayout = new QVBoxLayout(textContainer);
    textLayout->setContentsMargins(0, 2, 0, 0);
    textLayout->setSpacing(0);
    scrollArea = new QScrollArea(textContainer);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(false);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(scrollAreaStyle());
    messageLabel = new QLabel;
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setStyleSheet(QStringLiteral("font-size: 14px; color: #2B3140; background: transparent;"));
    scrollArea->setWidget(messageLabel);
    textLayout->addWidget(scrollArea);
    contentRow->addWidget(textContainer, 1);
    mainLayout->addLayout(contentRow);

    confirmLabel = new QLabel(this);
    confirmLabel->setWordWrap(true);
    confirmLabel->setTextFormat(Qt::RichText);
    confirmLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #4A5160; background: transparent;"));
    confirmLabel->hide();
    mainLayout->addWidget(confirmLabel);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    inputEdit = new QLineEdit(this);
    inputEdit->setStyleSheet(kInputStyle);
    inputEdit->hide();
    inputRow->addWidget(inputEdit, 1);
    fillButton = new QPushButton(tr("一键填入"), this);
    fillButton->setFlat(true);
    fillButton->setCursor(Qt::PointingHandCursor);
    fillButton->setAutoDefault(false);
    fillButton->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; color: #4D6BFE; background: transparent; font-size: 13px; padding: 8px 8px; }"
        "QPushButton:hover { color: #6B86F8; }"));
    fillButton->hide();
    inputRow->addWidget(fillButton);
    mainLayout->addLayout(inputRow);

    checkBox = new QCheckBox(this);
    checkBox->setStyleSheet(QStringLiteral(
        "QCheckBox { font-size: 14px; color: #333333; spacing: 8px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #E2E5EB; border-radius: 3px;"
        " background: white; }"
        "QCheckBox::indicator:checked { background: #4D6BFE; border-color: #4D6BFE; image: url(:/icons/check.png); }"
        "QCheckBox::indicator:hover { border-color: #4D6BFE; }"));
    checkBox->hide();
    mainLayout->addWidget(checkBox);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #E2E5EB; border-radius: 4px; text-align: center; font-size: 12px;"
        " color: #374151; height: 20px; }"
        "QProgressBar::chunk { background-color: #4D6BFE; border-radius: 3px; }"));
    progressBar->hide();
    mainLayout->addWidget(progressBar);

    buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    mainLayout->addLayout(buttonRow);

    connect(inputEdit, &QLineEdit::textChanged, this, &CustomMessageBox::updateConfirmInputState);
    connect(fillButton, &QPushButton::clicked, this, [this] {
        if (!confirmMode)
            return;
        inputEdit->setText(confirmWord);
        inputEdit->setFocus();
    });
}

void CustomMessageBox::updateIcon()
{
    Badge badge;
    if (!badgeFor(boxType, &badge)) {
        iconLabel->hide();
        return;
    }
    iconLabel->setText(badge.glyph);
    iconLabel->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 600; border-radius: 22px;")
                             + QStringLiteral("color: %1; background: %2;")
                                   .arg(QLatin1String(badge.color), QLatin1String(badge.background)));
    iconLabel->show();
}

void CustomMessageBox::updateLayout()
{
    // A title wider than the box widens it (up to a limit): the title bar
    // would cut it.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int boxWidth =
        std::clamp(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarChrome, kBoxWidth, kMaxBoxWidth);
    const QMargins margins = mainLayout->contentsMargins();
    int textWidth = boxWidth - margins.left() - margins.right();
    if (!iconLabel->isHidden())
        textWidth -= boundedHint(iconLabel).width() + contentRow->spacing();
    textWidth = std::max(textWidth, kMinTextWidth);

    textContainer->setMaximumWidth(textWidth);
    messageLabel->ensurePolished();
    auto heightAt = [this](int width) {
        if (messageLabel->textFormat() != Qt::PlainText) {
            messageLabel->setText(messageText);
            return messageLabel->heightForWidth(width);
        }
        const QString shown = breakableText(messageText, messageLabel->fontMetrics(), width);
        messageLabel->setText(shown);
        const QString measured = shown.isEmpty() ? QStringLiteral(" ") : shown;
        return messageLabel->fontMetrics()
            .boundingRect(QRect(0, 0, width, 2000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, measured)
            .height();
    };
    int labelWidth = textWidth;
    int labelHeight = heightAt(labelWidth) + 8;
    const bool fits = labelHeight <= kMaxTextAreaHeight;
    if (!fits) {
        // The lines end before the scroll bar, which would cover their ends.
        scrollArea->verticalScrollBar()->ensurePolished();
        labelWidth = std::max(textWidth - scrollArea->verticalScrollBar()->sizeHint().width() - kScrollBarGap,
                              kMinTextWidth);
        labelHeight = heightAt(labelWidth) + 8;
    }
    const int shownHeight = std::clamp(labelHeight, kMinTextAreaHeight, kMaxTextAreaHeight);

    messageLabel->setFixedWidth(labelWidth);
    messageLabel->setMinimumHeight(shownHeight);
    messageLabel->setMaximumHeight(fits ? shownHeight : QWIDGETSIZE_MAX);
    messageLabel->resize(labelWidth, fits ? shownHeight : labelHeight);
    scrollArea->setFixedHeight(shownHeight);
    scrollArea->setMaximumWidth(textWidth);
    scrollArea->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);

    int boxHeight = shownHeight + kBoxChromeHeight;
    const int spacing = mainLayout->spacing();
    auto addPart = [&](bool on, QWidget *part) {
        if (on && !part->isHidden())
            boxHeight += part->sizeHint().height() + spacing;
    };
    addPart(confirmMode, confirmLabel);
    addPart(inputVisible, inputEdit);
    addPart(checkBoxVisible, checkBox);
    addPart(progressVisible, progressBar);

    setFixedSize(boxWidth, std::clamp(boxHeight, kMinBoxHeight, kMaxBoxHeight));
}

QString CustomMessageBox::defaultCaption(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return tr("确定");
    case QMessageBox::Yes:
        return tr("是");
    case QMessageBox::No:
        return tr("否");
    case QMessageBox::Cancel:
        return tr("取消");
    default:
        return QString();
    }
}

void CustomMessageBox::rebuildButtons()
{
    while (QLayoutItem *item = buttonRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    buttonRow->addStretch();
    const bool alarming = boxType == Warning || boxType == Critical;
    for (int button : kButtonOrder) {
        if (!(standardButtons & button))
            continue;
        auto *push = new QPushButton(buttonTexts.value(button, defaultCaption(button)), this);
        push->setProperty(kButtonTypeProperty, button);
        if (isAffirmative(button))
            push->setStyleSheet(alarming ? dangerButtonStyle() : primaryButtonStyle());
        else
            push->setStyleSheet(secondaryButtonStyle());
        push->setVisible(!progressVisible);
        connect(push, &QPushButton::clicked, this, &CustomMessageBox::onButtonClicked);
        buttonRow->addWidget(push);
    }
    // The marked button (Ok or Yes) is the one Enter presses, not the first
    // one in the row.
    if (QPushButton *marked = firstAffirmativeButton()) {
        marked->setDefault(true);
        if (isVisible() && inputEdit->isHidden())
            marked->setFocus();
    }
    updateConfirmInputState();
}

QList<QPushButton *> CustomMessageBox::rowButtons() const
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < buttonRow->count(); ++i) {
        if (auto *push = qobject_cast<QPushButton *>(buttonRow->itemAt(i)->widget()))
            buttons.append(push);
    }
    return buttons;
}

QPushButton *CustomMessageBox::firstAffirmativeButton() const
{
    for (QPushButton *push : rowButtons()) {
        if (isAffirmative(push->property(kButtonTypeProperty).toInt()))
            return push;
    }
    return nullptr;
}

void CustomMessageBox::onButtonClicked()
{
    auto *push = qobject_cast<QPushButton *>(sender());
    if (!push)
        return;
    clickedButtonValue = push->property(kButtonTypeProperty).toInt();
    done(clickedButtonValue);
}

void CustomMessageBox::updateConfirmInputState()
{
    if (!confirmMode)
        return;
    const bool matches = inputEdit->text() == confirmWord;
    for (QPushButton *push : rowButtons()) {
        if (isAffirmative(push->property(kButtonTypeProperty).toInt()))
            push->setEnabled(matches);
    }
}

void CustomMessageBox::setText(const QString &text)
{
    messageText = text;
    messageLabel->setText(text);
    updateLayout();
}

void CustomMessageBox::setTextFormat(Qt::TextFormat format)
{
    messageLabel->setTextFormat(format);
    updateLayout();
}

void CustomMessageBox::setType(int type)
{
    boxType = type;
    updateIcon();
    rebuildButtons(); // the affirmative style follows the type
    updateLayout();
}

void CustomMessageBox::setStandardButtons(int buttons)
{
    standardButtons = buttons;
    rebuildButtons();
}

void CustomMessageBox::setButtonText(int button, const QString &caption)
{
    buttonTexts.insert(button, caption);
    rebuildButtons();
}

void CustomMessageBox::setInputVisible(bool shown)
{
    inputVisible = shown;
    inputEdit->setVisible(shown);
    inputEdit->setStyleSheet(shown && confirmMode ? kConfirmInputStyle : kInputStyle);
    if (!confirmMode) {
        confirmLabel->hide();
        fillButton->hide();
    }
    updateLayout();
    if (shown)
        inputEdit->setFocus();
}

void CustomMessageBox::setInputText(const QString &text)
{
    inputEdit->setText(text);
}

void CustomMessageBox::setInputMaxLength(int maxLength)
{
    inputEdit->setMaxLength(maxLength > 0 ? maxLength : kUnlimitedLength);
}

QString CustomMessageBox::inputText() const
{
    return inputEdit->text();
}

void CustomMessageBox::confirmByTyping(const QString &word, const QString &prompt)
{
    confirmMode = true;
    confirmWord = word;
    if (prompt.isEmpty()) {
        confirmLabel->setText(tr("请输入「<span style=\"color:%1;font-weight:600;\">%2</span>」以确认删除：")
                                  .arg(QStringLiteral("#F56C6C"), word.toHtmlEscaped()));
    } else {
        confirmLabel->setText(prompt);
    }
    confirmLabel->show();
    fillButton->show();

    inputVisible = true;
    inputEdit->show();
    inputEdit->setStyleSheet(kConfirmInputStyle);
    inputEdit->clear();
    inputEdit->setMaxLength(word.isEmpty() ? kUnlimitedLength : word.length());
    inputEdit->setFocus();

    updateConfirmInputState();
    updateLayout();
}

void CustomMessageBox::setCheckBoxVisible(bool shown)
{
    checkBoxVisible = shown;
    checkBox->setVisible(shown);
    updateLayout();
}

void CustomMessageBox::setCheckBoxText(const QString &text)
{
    checkBox->setText(text);
}

void CustomMessageBox::setCheckBoxChecked(bool checked)
{
    checkBox->setChecked(checked);
}

bool CustomMessageBox::isCheckBoxChecked() const
{
    return checkBox->isChecked();
}

void CustomMessageBox::setProgressVisible(bool shown)
{
    progressVisible = shown;
    progressBar->setVisible(shown);
    for (QPushButton *push : rowButtons())
        push->setVisible(!shown);
    updateLayout();
}

void CustomMessageBox::setProgress(int value, int maximum)
{
    progressBar->setMaximum(maximum);
    progressBar->setValue(value);
}

void CustomMessageBox::setAnchorToParent(bool anchor)
{
    anchorToParent = anchor;
    updateLayout();
    reposition();
}

void CustomMessageBox::reposition()
{
    if (anchorToParent && parentWidget())
        placeAboveWidget(this, parentWidget(), 8);
    else
        centerDialogOnMainWindow(this);
}

void CustomMessageBox::finishWithMessage(const QString &text)
{
    setProgressVisible(false);
    setType(Information);
    setText(text);
    setStandardButtons(QMessageBox::Ok);
    raise();
    activateWindow();
}

void CustomMessageBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !inputEdit->isHidden()) {
        if (QPushButton *affirmative = firstAffirmativeButton()) {
            if (affirmative->isEnabled())
                affirmative->click();
        } else {
            accept();
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        const QString cancelCaption = tr("取消");
        for (QPushButton *push : rowButtons()) {
            if (push->text().contains(cancelCaption) || push->text().contains(QLatin1String("Cancel"))) {
                push->click();
                return;
            }
        }
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CustomMessageBox::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && mainLayout)
        updateLayout();
}

void CustomMessageBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    updateLayout();
    reposition();
    raise();
    activateWindow();
    // The focus starts on the marked button: a focused button is the one
    // Enter presses, and the first in the row would otherwise take it.
    QPushButton *marked = firstAffirmativeButton();
    if (marked && inputEdit->isHidden())
        marked->setFocus();
}

int CustomMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
    CustomMessageBox box(Information, title, text, QMessageBox::Ok, parent);
    box.exec();
    return box.clickedButton();
}

int CustomMessageBox::warning(QWidget *parent, const QString &title, const QString &text)
{
    CustomMessageBox box(Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
    return box.clickedButton();
}

int CustomMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
    CustomMessageBox box(Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
    return box.clickedButton();
}

int CustomMessageBox::question(QWidget *parent, const QString &title, const QString &text, int buttons,
                               const QIcon &windowIcon)
{
    CustomMessageBox box(Question, title, text, buttons, parent);
    if (!windowIcon.isNull())
        box.setWindowIcon(windowIcon);
    box.exec();
    return box.clickedButton();
}

QString CustomMessageBox::getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                                  bool *ok, int maxLength, const QIcon &windowIcon, bool anchor)
{
    CustomMessageBox box(Question, title, label, QMessageBox::Ok | QMessageBox::Cancel, parent);
    if (!windowIcon.isNull())
        box.setWindowIcon(windowIcon);
    box.setInputVisible(true);
    box.setInputMaxLength(maxLength);
    box.setInputText(text);
    if (anchor)
        box.setAnchorToParent(true);
    box.exec();
    const bool accepted = box.clickedButton() == QMessageBox::Ok;
    if (ok)
        *ok = accepted;
    return accepted ? box.inputText() : QString();
}

QString CustomMessageBox::getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                                  bool *ok, const QIcon &windowIcon)
{
    return getText(parent, title, label, text, ok, 0, windowIcon, false);
}

void showFloatingTip(QWidget *parent, const QString &text, int durationMs)
{
    if (text.isEmpty())
        return;
    auto *tip = new QWidget(parent, Qt::Tool | Qt::FramelessWindowHint);
    tip->setObjectName(QStringLiteral("FloatingTip"));
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *label = new QLabel(tip);
    // The tip shows texts from outside (a server's error message): never
    // taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(230, 162, 60, 0.95); color: #333;"
                                        " font-size: 13px; padding: 10px 16px; border-radius: 6px; }"));
    label->setMinimumWidth(280);
    label->setMaximumWidth(480);
    label->adjustSize();
    label->move(0, 0);
    tip->resize(label->size());

    QPoint position;
    if (parent && parent->isVisible()) {
        const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
        position = QPoint(origin.x() + (parent->width() - tip->width()) / 2,
                          origin.y() + parent->height() - 60 - tip->height());
    } else {
        QRect area(0, 0, 400, 600);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        position = QPoint(area.x() + (area.width() - tip->width()) / 2,
                          area.y() + area.height() - 80 - tip->height());
    }
    tip->move(position);
    tip->show();
    QTimer::singleShot(durationMs, tip, &QWidget::close);
}
