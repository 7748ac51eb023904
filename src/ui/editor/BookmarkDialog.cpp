#include "ui/editor/BookmarkDialog.h"

#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"
#include "ui/editor/ColorDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kColorValue[] = "colorValue";
const QString kCustom = QStringLiteral("__custom__");

QString selectedTargetStyle()
{
    return QStringLiteral("QPushButton { background: #1677FF; color: white; border: 1px solid #1677FF; "
                          "border-radius: 4px; padding: 2px 8px; font-size: 12px; }");
}
QString plainTargetStyle()
{
    return QStringLiteral("QPushButton { background: #ffffff; color: #4A5160; border: 1px solid #E2E5EB; "
                          "border-radius: 4px; padding: 2px 8px; font-size: 12px; }"
                          "QPushButton:hover { border-color: #1677FF; color: #1677FF; }");
}
int weightedSum(const QColor &c)
{
    return 299 * c.red() + 587 * c.green() + 114 * c.blue();
}

} // namespace

BookmarkDialog::BookmarkDialog(bool editMode, QWidget *parent)
    : QDialog(parent)
    , m_editMode(editMode)
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/bookmark.svg")));
    AppSettings &settings = AppSettings::instance();
    m_backgroundColor = ColorDialog::normalizeColorOrGradient(settings.defaultBookmarkTitleColor());
    m_textColor = ColorDialog::normalizeHexColor(settings.defaultBookmarkTitleTextColor());
    ColorDialog::rememberCustomColor(m_backgroundColor);

    auto *main = new QVBoxLayout(this);
    main->setSpacing(12);
    main->setContentsMargins(20, 20, 20, 20);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto *label = new QLabel(tr("书签名称:"), this);
    label->setStyleSheet(QStringLiteral("font-size: 14px; color: #4A5160; font-weight: bold;"));
    header->addWidget(label);
    header->addStretch();
    m_backgroundTargetButton = new QPushButton(tr("设置背景色"), this);
    m_backgroundTargetButton->setObjectName(QStringLiteral("bookmarkBackgroundTarget"));
    m_textTargetButton = new QPushButton(tr("设置文字色"), this);
    m_textTargetButton->setObjectName(QStringLiteral("bookmarkTextTarget"));
    auto *group = new QButtonGroup(this);
    for (QPushButton *b : {m_backgroundTargetButton, m_textTargetButton}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(24);
        group->addButton(b);
        header->addWidget(b);
    }
    main->addLayout(header);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("bookmarkNameEdit"));
    m_nameEdit->setPlaceholderText(tr("请输入书签名称"));
    m_nameEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    main->addWidget(m_nameEdit);
    m_swatchContainer = new QWidget(this);
    m_swatchContainer->setObjectName(QStringLiteral("bookmarkSwatches"));
    m_swatchGrid = new QGridLayout(m_swatchContainer);
    m_swatchGrid->setSpacing(4);
    m_swatchGrid->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_swatchContainer);
    main->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setFixedSize(80, 32);
    m_cancelButton->setStyleSheet(secondaryButtonStyle());
    m_okButton = new QPushButton(m_editMode ? tr("保存") : tr("添加"), this);
    m_okButton->setObjectName(QStringLiteral("bookmarkOkButton"));
    m_okButton->setFixedSize(80, 32);
    m_okButton->setStyleSheet(primaryButtonStyle());
    m_okButton->setDefault(true);
    m_okButton->setEnabled(false);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    main->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &BookmarkDialog::onAccepted);
    connect(m_cancelButton, &QPushButton::clicked, this, &BookmarkDialog::onRejected);
    connect(m_backgroundTargetButton, &QPushButton::clicked, this, [this] { selectTarget(0, true); });
    connect(m_textTargetButton, &QPushButton::clicked, this, [this] { selectTarget(1, true); });
    connect(m_nameEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_okButton->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_nameEdit, &QLineEdit::returnPressed, this, [this] {
        if (m_okButton->isEnabled())
            onAccepted();
    });

    m_backgroundTargetButton->setChecked(true);
    selectTarget(0, true);
    refreshPreview();
    setWindowTitle(m_editMode ? tr("编辑书签") : tr("添加书签"));
    setFixedSize(400, 280);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
}

void BookmarkDialog::setBookmarkName(const QString &name)
{
    m_nameEdit->setText(name);
    m_nameEdit->selectAll();
}

void BookmarkDialog::setBackgroundColor(const QString &value)
{
    m_backgroundColor = ColorDialog::normalizeColorOrGradient(value);
    ColorDialog::rememberCustomColor(m_backgroundColor);
    refreshPreview();
    refreshSwatches();
}

void BookmarkDialog::setTextColor(const QString &value)
{
    m_textColor = ColorDialog::normalizeHexColor(value);
    refreshPreview();
    refreshSwatches();
}

QString BookmarkDialog::bookmarkName() const
{
    return m_nameEdit->text().trimmed();
}

void BookmarkDialog::onAccepted()
{
    if (!bookmarkName().isEmpty()) {
        accept();
        return;
    }
    CustomMessageBox::warning(this, tr("错误"), tr("书签名称不能为空"));
    m_nameEdit->setFocus();
}

void BookmarkDialog::onRejected()
{
    reject();
}

void BookmarkDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}

void BookmarkDialog::selectTarget(int target, bool rebuild)
{
    m_colorTarget = target;
    m_backgroundTargetButton->setChecked(target == 0);
    m_backgroundTargetButton->setStyleSheet(target == 0 ? selectedTargetStyle() : plainTargetStyle());
    m_textTargetButton->setChecked(target == 1);
    m_textTargetButton->setStyleSheet(target == 1 ? selectedTargetStyle() : plainTargetStyle());
    if (rebuild)
        rebuildSwatches();
    refreshSwatches();
}

void BookmarkDialog::place(QPushButton *button)
{
    m_swatchGrid->addWidget(button, m_row, m_column);
    m_swatchButtons.append(button);
    if (++m_column >= 7) {
        m_column = 0;
        ++m_row;
    }
}

void BookmarkDialog::rebuildSwatches()
{
    if (!m_swatchGrid)
        return;
    m_swatchButtons.clear();
    m_noColorButton = nullptr;
    m_customButton = nullptr;
    while (QLayoutItem *item = m_swatchGrid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_row = 0;
    m_column = 0;
    const bool background = m_colorTarget == 0;
    for (const ColorPreset &preset : background ? ColorDialog::backgroundPresets() : ColorDialog::textPresets()) {
        auto *button = new QPushButton(m_swatchContainer);
        button->setFixedSize(22, 22);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(preset.name);
        button->setProperty(kColorValue, preset.value);
        button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(ColorDialog::swatchStyleSheet(preset.value)));
        const QString value = preset.value;
        connect(button, &QPushButton::clicked, this, [this, value, background] {
            if (background)
                selectBackgroundValue(value);
            else
                setTextColor(value);
        });
        place(button);
    }
    m_noColorButton = new QPushButton(m_swatchContainer);
    m_noColorButton->setFixedSize(22, 22);
    m_noColorButton->setCursor(Qt::PointingHandCursor);
    m_noColorButton->setToolTip(background ? tr("无背景色") : tr("自动"));
    m_noColorButton->setProperty(kColorValue, QString());
    connect(m_noColorButton, &QPushButton::clicked, this, [this, background] {
        if (background)
            selectBackgroundValue(QString());
        else
            setTextColor(QString());
    });
    place(m_noColorButton);
    m_customButton = new QPushButton(m_swatchContainer);
    m_customButton->setFixedSize(22, 22);
    m_customButton->setCursor(Qt::PointingHandCursor);
    m_customButton->setProperty(kColorValue, kCustom);
    m_customButton->setToolTip(tr("单击选择自定义颜色"));
    m_customButton->setIcon(QIcon(QStringLiteral(":/icons/eyedropper.svg")));
    m_customButton->setIconSize(QSize(11, 11));
    m_customButton->setContextMenuPolicy(Qt::CustomContextMenu);
    if (background) {
        connect(m_customButton, &QPushButton::clicked, this, [this] {
            const QString remembered = ColorDialog::rememberedCustomColor();
            if (!remembered.isEmpty())
                selectBackgroundValue(remembered);
            else
                chooseCustomBackgroundColor();
        });
        connect(m_customButton, &QWidget::customContextMenuRequested, this, [this] { chooseCustomBackgroundColor(); });
    } else {
        connect(m_customButton, &QPushButton::clicked, this, [this] { chooseCustomTextColor(); });
        connect(m_customButton, &QWidget::customContextMenuRequested, this, [this] { chooseCustomTextColor(); });
    }
    place(m_customButton);
}

void BookmarkDialog::refreshSwatches()
{
    if (m_swatchButtons.isEmpty())
        return;
    const bool text = m_colorTarget == 1;
    const QString current = text ? m_textColor : m_backgroundColor;
    bool currentIsCustom = false;
    if (text) {
        currentIsCustom = !ColorDialog::normalizeHexColor(current).isEmpty() && !ColorDialog::isTextPreset(current);
    } else {
        currentIsCustom = !current.isEmpty()
                          && !ColorDialog::isBackgroundPreset(ColorDialog::migrateLegacyColor(current))
                          && !current.startsWith(QLatin1String("gradient:"));
    }
    const QString mark = ColorDialog::selectedMark();
    for (QPushButton *button : std::as_const(m_swatchButtons)) {
        const QString v = button->property(kColorValue).toString();
        if (v == kCustom) {
            const QString colour =
                text ? (currentIsCustom ? current : QString()) : ColorDialog::rememberedCustomColor();
            const bool marked = currentIsCustom && ColorDialog::sameColor(current, colour);
            if (!colour.isEmpty()) {
                button->setIcon(QIcon());
                button->setToolTip(tr("右键改色"));
                button->setText(marked ? mark : QString());
                button->setStyleSheet(
                    QStringLiteral("QPushButton { %1 font-size: 14px; font-weight: bold; padding: 0px; }"
                                   "QPushButton:hover { border-color: #4D6BFE; }")
                        .arg(ColorDialog::customSwatchStyleSheet(colour)));
            } else {
                button->setText(QString());
                button->setIcon(QIcon(QStringLiteral(":/icons/eyedropper.svg")));
                button->setToolTip(tr("单击选择自定义颜色"));
                button->setStyleSheet(QStringLiteral(
                    "QPushButton { background: #F2F6FC; border: 1.5px dashed #C0C4CC; border-radius: 4px; padding: 0px; }"
                    "QPushButton:hover { background: #E9EFFE; border-color: #4D6BFE; }"));
            }
            continue;
        }
        if (v.isEmpty()) {
            const bool marked = current.isEmpty();
            button->setText(marked ? mark : QString());
            button->setStyleSheet(QStringLiteral("QPushButton {  background-color: transparent;  border: 1.5px dashed "
                                                 "#CCCCCC;  border-radius: 4px;  color: %1;  font-size: 14px;  "
                                                 "font-weight: bold;  padding: 0px;}QPushButton:hover {  border-color: "
                                                 "#1677FF;  color: #1677FF;}")
                                      .arg(marked ? QStringLiteral("#111827") : QStringLiteral("#333333")));
            continue;
        }
        const bool marked = text ? ColorDialog::sameColor(v, current) : ColorDialog::sameBackgroundColor(v, current);
        if (!marked) {
            button->setText(QString());
            button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(ColorDialog::swatchStyleSheet(v)));
            continue;
        }
        QString markColour = QStringLiteral("#FFFFFF");
        if (!text && !v.startsWith(QLatin1String("gradient:")))
            markColour = weightedSum(QColor::fromString(v)) >= 128000 ? QStringLiteral("#111827")
                                                                        : QStringLiteral("#FFFFFF");
        button->setText(mark);
        button->setStyleSheet(
            QStringLiteral("QPushButton { %1 color: %2; font-size: 14px; font-weight: bold; padding: 0px; }")
                .arg(ColorDialog::swatchStyleSheet(v), markColour));
    }
}

void BookmarkDialog::refreshPreview()
{
    m_previewColor = ColorDialog::applyColorStyle(m_nameEdit, m_backgroundColor, m_textColor);
    m_nameEdit->setStyleSheet(m_nameEdit->styleSheet()
                              + QStringLiteral(" padding: 8px 12px; border: 1px solid #E2E5EB; border-radius: 4px; "
                                               "font-size: 14px;"));
}

void BookmarkDialog::selectBackgroundValue(const QString &value)
{
    if (value.isEmpty())
        m_backgroundColor.clear();
    else if (value.startsWith(QLatin1String("gradient:")))
        m_backgroundColor = value.trimmed();
    else
        m_backgroundColor = ColorDialog::normalizeColorOrGradient(value);
    ColorDialog::rememberCustomColor(m_backgroundColor);
    refreshPreview();
    refreshSwatches();
}

void BookmarkDialog::chooseCustomBackgroundColor()
{
    const QString remembered = ColorDialog::rememberedCustomColor();
    const QString start = remembered.isEmpty() ? m_backgroundColor : remembered;
    const QColor c = ColorDialog::pickColor(this, tr("选择自定义颜色"), ColorDialog::initialPickerColor(start));
    if (c.isValid())
        selectBackgroundValue(c.name());
}

void BookmarkDialog::chooseCustomTextColor()
{
    const QString start = m_textColor.isEmpty() ? QStringLiteral("#111827") : m_textColor;
    const QColor c = ColorDialog::pickColor(this, tr("选择自定义颜色"), ColorDialog::initialPickerColor(start));
    if (!c.isValid())
        return;
    if (weightedSum(c) >= 128000) {
        CustomMessageBox::warning(this, tr("颜色过浅"), tr("文字颜色过浅，请选择深色以保证可读性。"));
        return;
    }
    setTextColor(c.name());
}
