#include "ui/editor/ColorDialog.h"

#include "core/CustomMessageBox.h"
#include "core/WindowPlacement.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const char kColorValue[] = "colorValue";
const char kDisplayLabel[] = "displayLabel";
const char kForcedToolTip[] = "forcedToolTip";
constexpr int kColumns = 4;

} // namespace

ColorDialog::ColorDialog(const QString &initialColor, QWidget *parent, int mode)
    : QDialog(parent)
    , m_selectedColor(mode == TextMode ? normalizeHexColor(initialColor) : initialColor)
    , m_mode(mode)
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/color.svg")));
    setWindowTitle(m_mode == TextMode ? tr("选择话术标题文字颜色") : tr("选择话术标题背景色"));
    setFixedSize(380, 280);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
    buildLayout();
    buildSwatches();
}

void ColorDialog::buildLayout()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(16, 16, 16, 16);
    m_mainLayout->setSpacing(12);

    auto *heading = new QLabel(m_mode == TextMode ? tr("请选择深色文字颜色（留空则按背景自动选择）")
                                                  : tr("选择一个漂亮的颜色"),
                               this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    m_mainLayout->addWidget(heading);

    m_swatchGrid = new QGridLayout;
    m_swatchGrid->setSpacing(10);
    m_swatchGrid->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->addLayout(m_swatchGrid);
    m_mainLayout->addStretch();

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_okButton = new QPushButton(tr("确定"), this);
    m_okButton->setObjectName(QStringLiteral("colorDialogOkButton"));
    m_okButton->setMinimumWidth(88);
    m_okButton->setCursor(Qt::PointingHandCursor);
    m_okButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1677FF; color: white; border: none; border-radius: 6px; padding: 8px 18px;"
        " font-weight: 600; }"
        "QPushButton:hover { background: #4096FF; }"
        "QPushButton:pressed { background: #0958D9; }"));
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(m_okButton);
    m_mainLayout->addLayout(bottom);
}

void ColorDialog::buildSwatches()
{
    const QList<ColorPreset> presets = m_mode == TextMode ? textPresets() : backgroundPresets();
    int row = 0;
    int column = 0;
    auto place = [&](QPushButton *button) {
        m_swatchGrid->addWidget(button, row, column);
        if (++column >= kColumns) {
            column = 0;
            ++row;
        }
    };
    for (const ColorPreset &preset : presets) {
        auto *button = new QPushButton(preset.name, this);
        button->setFixedSize(80, 40);
        button->setProperty(kColorValue, preset.value);
        button->setProperty(kDisplayLabel, preset.name);
        button->setCursor(Qt::PointingHandCursor);
        const QString value = preset.value;
        connect(button, &QPushButton::clicked, this, [this, value] { setSelectedColor(value); });
        place(button);
        m_swatchButtons.append(button);
    }

    const QString noneText = m_mode == TextMode ? tr("自动") : tr("没有颜色");
    auto *none = new QPushButton(noneText, this);
    none->setFixedSize(80, 40);
    none->setProperty(kColorValue, QString());
    none->setProperty(kDisplayLabel, noneText);
    none->setCursor(Qt::PointingHandCursor);
    connect(none, &QPushButton::clicked, this, [this] { setSelectedColor(QString()); });
    place(none);
    m_swatchButtons.append(none);

    m_customButton = new QPushButton(tr("自定义..."), this);
    m_customButton->setObjectName(QStringLiteral("customColorButton"));
    m_customButton->setFixedSize(80, 40);
    m_customButton->setCursor(Qt::PointingHandCursor);
    m_customButton->setProperty(kForcedToolTip, tr("单击选择自定义颜色"));
    m_customButton->installEventFilter(this);
    m_customButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_customButton, &QPushButton::clicked, this, &ColorDialog::onCustomClicked);
    connect(m_customButton, &QWidget::customContextMenuRequested, this, [this] { chooseCustomColor(); });
    place(m_customButton);

    refreshSwatches();
}

void ColorDialog::setSelectedColor(const QString &value)
{
    m_selectedColor = m_mode == TextMode ? normalizeHexColor(value) : value;
    if (m_mode == BackgroundMode)
        rememberCustomColor(value);
    refreshSwatches();
}

void ColorDialog::refreshSwatches()
{
    rememberedCustomColor();
    for (QPushButton *button : std::as_const(m_swatchButtons)) {
        const QString value = button->property(kColorValue).toString();
        const bool selected = sameColor(value, m_selectedColor);
        button->setText(button->property(kDisplayLabel).toString());
        if (value.isEmpty()) {
            button->setStyleSheet(
                QStringLiteral("QPushButton {  background-color: transparent;  %1  border-radius: 4px;  color: %2;"
                               "  font-weight: 500;}QPushButton:hover {  border-color: #1677FF;  color: #1677FF;}")
                    .arg(selected ? QStringLiteral("border: 2px solid #111827;")
                                  : QStringLiteral("border: 1px dashed #CCCCCC;"),
                         selected ? QStringLiteral("#111827") : QStringLiteral("#333333")));
        } else {
            button->setStyleSheet(QStringLiteral("QPushButton { %1 %2 font-weight: bold; }")
                                      .arg(swatchStyleSheet(value),
                                           selected ? QStringLiteral("border: 2px solid #111827;")
                                                    : QStringLiteral("border: none;")));
        }
    }
    updateCustomButton();
}

void ColorDialog::updateCustomButton()
{
    if (!m_customButton)
        return;
    QString shown;
    bool selected = false;
    if (m_mode == TextMode) {
        if (!m_selectedColor.isEmpty() && isCustomColor(m_selectedColor, TextMode)) {
            shown = m_selectedColor;
            selected = true;
        }
    } else if (!m_selectedColor.isEmpty() && isCustomBackgroundColor(m_selectedColor)) {
        shown = m_selectedColor;
        selected = true;
    } else {
        shown = rememberedCustomColor();
    }

    m_customButton->setIcon(QIcon(QStringLiteral(":/icons/eyedropper.svg")));
    m_customButton->setIconSize(QSize(16, 16));
    if (shown.isEmpty()) {
        m_customButton->setText(tr("自定义..."));
        m_customButton->setProperty(kForcedToolTip, tr("单击选择自定义颜色"));
        m_customButton->setStyleSheet(QStringLiteral(
            "QPushButton { background: #F2F6FC; border: 1.5px dashed #C0C4CC; border-radius: 4px; color: #333333;"
            " font-weight: 500; padding: 0px; }"
            "QPushButton:hover { background: #E9EFFE; border-color: #4D6BFE; color: #1677FF; }"));
        return;
    }
    m_customButton->setText(tr("自定义"));
    m_customButton->setProperty(kForcedToolTip, tr("右键改色"));
    QString s = customSwatchStyleSheet(shown);
    if (selected)
        s.replace(QStringLiteral("border: 1.5px dashed #C0C4CC;"), QStringLiteral("border: 2px solid #111827;"));
    m_customButton->setStyleSheet(
        QStringLiteral("QPushButton { %1 font-weight: bold; padding: 0px; }QPushButton:hover { border-color: #4D6BFE; }")
            .arg(s));
}

void ColorDialog::onCustomClicked()
{
    if (m_mode == TextMode) {
        chooseCustomColor();
        return;
    }
    const QString remembered = rememberedCustomColor();
    if (!remembered.isEmpty())
        setSelectedColor(remembered);
    else
        chooseCustomColor();
}

void ColorDialog::chooseCustomColor()
{
    QString start = rememberedCustomColor();
    if (start.isEmpty() && isCustomColor(m_selectedColor, m_mode))
        start = m_selectedColor;
    const QColor picked = pickColor(this, tr("选择自定义颜色"), initialPickerColor(start));
    if (!picked.isValid())
        return;
    if (m_mode == TextMode && !isDarkColor(picked)) {
        CustomMessageBox::warning(this, tr("颜色过浅"), tr("文字颜色过浅，请选择深色以保证可读性。"));
        return;
    }
    setSelectedColor(picked.name(QColor::HexRgb));
}

bool ColorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString tip = watched->property(kForcedToolTip).toString();
        if (!tip.isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ColorDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
