// Title colours of the script editor: the two target buttons beside the
// title, the compact swatch grid and the title field's live preview.

#include "ui/editor/ScriptDialog.h"

#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "ui/editor/ColorDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kColorValue[] = "colorValue";
const char kForcedToolTip[] = "forcedToolTip";
const QString kCustom = QStringLiteral("__custom__");

QString activeTargetStyle()
{
    return QStringLiteral("QPushButton { background: #1677FF; color: white; border: 1px solid #1677FF; "
                          "border-radius: 4px; padding: 2px 8px; font-size: 12px; }");
}
QString idleTargetStyle()
{
    return QStringLiteral("QPushButton { background: #ffffff; color: #4A5160; border: 1px solid #E2E5EB; "
                          "border-radius: 4px; padding: 2px 8px; font-size: 12px; }"
                          "QPushButton:hover { border-color: #1677FF; color: #1677FF; }");
}
QString eyedropperStyle()
{
    return QStringLiteral("QPushButton {  background-color: #F2F6FC;  border: 1.5px dashed #C0C4CC;  border-radius: 4px;"
                          "  padding: 0px;}QPushButton:hover {  background-color: #E9EFFE;  border-color: #4D6BFE;}");
}
QString noColorStyle(bool marked)
{
    return QStringLiteral("QPushButton {  background-color: transparent;  border: 1.5px dashed #CCCCCC;  "
                          "border-radius: 4px;  color: %1;  font-size: 14px;  font-weight: bold;  padding: 0px;}"
                          "QPushButton:hover {  border-color: #1677FF;  color: #1677FF;}")
        .arg(marked ? QStringLiteral("#111827") : QStringLiteral("#333333"));
}

bool isCustomTextColor(const QString &value)
{
    if (ColorDialog::normalizeHexColor(value).isEmpty())
        return false;
    for (const ColorPreset &p : ColorDialog::textPresets())
        if (ColorDialog::sameColor(value, p.value))
            return false;
    return true;
}

} // namespace

void ScriptDialog::setupTitleColorSection()
{
    while (QLayoutItem *item = m_colorButtonsLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_backgroundTargetButton = new QPushButton(this);
    m_backgroundTargetButton->setObjectName(QStringLiteral("titleBackgroundTargetButton"));
    m_textTargetButton = new QPushButton(this);
    m_textTargetButton->setObjectName(QStringLiteral("titleTextTargetButton"));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QPushButton *b : {m_backgroundTargetButton, m_textTargetButton}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(24);
        group->addButton(b);
    }
    m_titleHeaderLayout->addStretch();
    m_titleHeaderLayout->addWidget(m_backgroundTargetButton);
    m_titleHeaderLayout->addWidget(m_textTargetButton);

    auto *holder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    m_swatchContainer = new QWidget(holder);
    m_swatchContainer->setObjectName(QStringLiteral("titleSwatchContainer"));
    m_swatchGrid = new QGridLayout(m_swatchContainer);
    m_swatchGrid->setSpacing(4);
    m_swatchGrid->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_swatchContainer);
    m_colorButtonsLayout->addWidget(holder, 0, Qt::AlignTop);
    keepTranslated(m_swatchContainer, [this] {
        m_backgroundTargetButton->setText(tr("设置标题背景色"));
        m_textTargetButton->setText(tr("设置标题文字色"));
        retitleSwatches();
        refreshSwatches();
    });
    m_titleLineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_backgroundTargetButton, &QPushButton::clicked, this, [this] { setColorTarget(0, true); });
    connect(m_textTargetButton, &QPushButton::clicked, this, [this] { setColorTarget(1, true); });

    if (m_mode == 0 && m_script.textColor.isEmpty())
        m_script.textColor = ColorDialog::normalizeHexColor(AppSettings::instance().defaultScriptTitleTextColor());
    m_backgroundTargetButton->setChecked(true);
    setColorTarget(0, false);
    const QString v = initialTitleColor();
    m_titleColor = ColorDialog::applyColorStyle(m_titleLineEdit, v, m_script.textColor);
    ColorDialog::rememberCustomColor(v);
    refreshSwatches();
    refreshTitlePreview();
}

QString ScriptDialog::initialTitleColor(const QString &scriptColor) const
{
    if (!scriptColor.isEmpty())
        return scriptColor;
    if (m_mode == 1)
        return QString();
    return AppSettings::instance().defaultScriptTitleColor();
}

void ScriptDialog::setColorTarget(int target, bool rebuild)
{
    m_colorTarget = target;
    if (m_backgroundTargetButton) {
        m_backgroundTargetButton->setChecked(target == 0);
        m_backgroundTargetButton->setStyleSheet(target == 0 ? activeTargetStyle() : idleTargetStyle());
    }
    if (m_textTargetButton) {
        m_textTargetButton->setChecked(target == 1);
        m_textTargetButton->setStyleSheet(target == 1 ? activeTargetStyle() : idleTargetStyle());
    }
    if (rebuild) {
        if (!m_swatchGrid)
            return;
        m_swatchesPopulated = true;
        rebuildSwatches();
    }
    refreshSwatches();
}

void ScriptDialog::placeSwatch(QPushButton *button)
{
    m_swatchGrid->addWidget(button, m_swatchRow, m_swatchColumn);
    m_swatchButtons.append(button);
    if (++m_swatchColumn > 6) {
        m_swatchColumn = 0;
        ++m_swatchRow;
    }
}

void ScriptDialog::rebuildSwatches()
{
    if (!m_swatchGrid)
        return;
    m_swatchButtons.clear();
    m_noColorButton = nullptr;
    m_customColorButton = nullptr;
    while (QLayoutItem *item = m_swatchGrid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_swatchRow = 0;
    m_swatchColumn = 0;
    const bool background = m_colorTarget == 0;
    const QList<ColorPreset> presets = background ? ColorDialog::backgroundPresets() : ColorDialog::textPresets();
    for (const ColorPreset &preset : presets) {
        auto *button = new QPushButton(m_swatchContainer);
        button->setFixedSize(22, 22);
        button->setProperty(kColorValue, preset.value);
        button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(ColorDialog::swatchStyleSheet(preset.value)));
        connect(button, &QPushButton::clicked, this, [this, button, background] {
            const QString value = button->property(kColorValue).toString();
            if (background)
                selectBackgroundColor(value);
            else
                selectTextColor(value);
        });
        placeSwatch(button);
    }

    m_noColorButton = new QPushButton(m_swatchContainer);
    m_noColorButton->setObjectName(QStringLiteral("titleNoColorSwatch"));
    m_noColorButton->setFixedSize(22, 22);
    m_noColorButton->setProperty(kColorValue, QString());
    m_noColorButton->installEventFilter(this);
    m_noColorButton->setStyleSheet(noColorStyle(false));
    connect(m_noColorButton, &QPushButton::clicked, this, [this, background] {
        if (background)
            selectBackgroundColor(QString());
        else
            selectTextColor(QString());
    });
    placeSwatch(m_noColorButton);

    m_customColorButton = new QPushButton(m_swatchContainer);
    m_customColorButton->setObjectName(QStringLiteral("titleCustomSwatch"));
    m_customColorButton->setFixedSize(22, 22);
    m_customColorButton->setProperty(kColorValue, kCustom);
    m_customColorButton->setProperty(kForcedToolTip, tr("单击选择自定义颜色"));
    m_customColorButton->installEventFilter(this);
    m_customColorButton->setIcon(QIcon(QStringLiteral(":/icons/eyedropper.svg")));
    m_customColorButton->setIconSize(QSize(11, 11));
    m_customColorButton->setStyleSheet(eyedropperStyle());
    m_customColorButton->setContextMenuPolicy(Qt::CustomContextMenu);
    if (background) {
        connect(m_customColorButton, &QPushButton::clicked, this, [this] {
            const QString remembered = ColorDialog::rememberedCustomColor();
            if (!remembered.isEmpty())
                selectBackgroundColor(remembered);
            else
                chooseCustomBackgroundColor();
        });
        connect(m_customColorButton, &QWidget::customContextMenuRequested, this,
                [this] { chooseCustomBackgroundColor(); });
    } else {
        connect(m_customColorButton, &QPushButton::clicked, this, [this] { chooseCustomTextColor(); });
        connect(m_customColorButton, &QWidget::customContextMenuRequested, this, [this] { chooseCustomTextColor(); });
    }
    placeSwatch(m_customColorButton);
    retitleSwatches();
}

void ScriptDialog::retitleSwatches()
{
    const bool background = m_colorTarget == 0;
    const QList<ColorPreset> presets = background ? ColorDialog::backgroundPresets() : ColorDialog::textPresets();
    // The preset swatches come first, in the order of their list.
    for (int i = 0; i < m_swatchButtons.size() && i < presets.size(); ++i) {
        if (m_swatchButtons.at(i) != m_noColorButton && m_swatchButtons.at(i) != m_customColorButton)
            m_swatchButtons.at(i)->setToolTip(presets.at(i).name);
    }
    if (m_noColorButton) {
        const QString noneTip = background ? tr("无背景色") : tr("自动");
        m_noColorButton->setToolTip(noneTip);
        m_noColorButton->setProperty(kForcedToolTip, noneTip);
    }
}

void ScriptDialog::refreshSwatches()
{
    const QString mark = ColorDialog::selectedMark();
    AppSettings &settings = AppSettings::instance();
    auto customLook = [&](QPushButton *button, const QString &colour, bool marked) {
        if (colour.isEmpty()) {
            button->setText(QString());
            button->setIcon(QIcon(QStringLiteral(":/icons/eyedropper.svg")));
            button->setProperty(kForcedToolTip, tr("单击选择自定义颜色"));
            button->setStyleSheet(eyedropperStyle());
            return;
        }
        button->setIcon(QIcon());
        button->setProperty(kForcedToolTip, tr("右键改色"));
        button->setText(marked ? mark : QString());
        button->setStyleSheet(QStringLiteral("QPushButton { %1 font-size: 14px; font-weight: bold; padding: 0px; }"
                                             "QPushButton:hover { border-color: #4D6BFE; }")
                                  .arg(ColorDialog::customSwatchStyleSheet(colour)));
    };

    if (m_colorTarget == 1) {
        const QString d = ColorDialog::normalizeHexColor(settings.defaultScriptTitleTextColor());
        const bool dc = isCustomTextColor(d);
        for (QPushButton *button : std::as_const(m_swatchButtons)) {
            if (!button)
                continue;
            const QString v = button->property(kColorValue).toString();
            if (v == kCustom) {
                const QString c = isCustomTextColor(m_script.textColor) ? m_script.textColor : QString();
                customLook(button, c, dc && ColorDialog::sameColor(c, d));
                continue;
            }
            const bool marked = v.isEmpty() ? d.isEmpty() : ColorDialog::sameColor(v, d);
            if (button == m_noColorButton) {
                button->setText(marked ? mark : QString());
                button->setStyleSheet(noColorStyle(marked));
            } else if (!marked) {
                button->setText(QString());
                button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(ColorDialog::swatchStyleSheet(v)));
            } else {
                button->setText(mark);
                button->setStyleSheet(
                    QStringLiteral("QPushButton { %1 color: #FFFFFF; font-size: 14px; font-weight: bold; padding: 0px; }")
                        .arg(ColorDialog::swatchStyleSheet(v)));
            }
        }
        return;
    }

    ColorDialog::rememberedCustomColor();
    QString d = settings.defaultScriptTitleColor();
    const QString n = ColorDialog::normalizeColorOrGradient(d);
    if (n != d) {
        // A stored default in an older form is rewritten in the stored form.
        settings.setDefaultScriptTitleColor(n);
        d = n;
    }
    const bool dc = !d.isEmpty() && !ColorDialog::isBackgroundPreset(ColorDialog::migrateLegacyColor(d));
    for (QPushButton *button : std::as_const(m_swatchButtons)) {
        if (!button)
            continue;
        const QString v = button->property(kColorValue).toString();
        if (v == kCustom) {
            const QString r = ColorDialog::rememberedCustomColor();
            customLook(button, r, dc && ColorDialog::sameBackgroundColor(r, d));
            continue;
        }
        const bool marked = ColorDialog::sameBackgroundColor(v, d);
        if (button == m_noColorButton) {
            button->setText(marked ? mark : QString());
            button->setStyleSheet(noColorStyle(marked));
        } else if (!marked) {
            button->setText(QString());
            button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(ColorDialog::swatchStyleSheet(v)));
        } else {
            button->setText(mark);
            button->setStyleSheet(
                QStringLiteral("QPushButton { %1 color: %2; font-size: 14px; font-weight: bold; padding: 0px; }")
                    .arg(ColorDialog::swatchStyleSheet(v),
                         v.startsWith(QLatin1String("gradient:")) ? QStringLiteral("#FFFFFF")
                                                                   : QStringLiteral("#111827")));
        }
    }
}

void ScriptDialog::selectBackgroundColor(const QString &value)
{
    m_titleColor = ColorDialog::applyColorStyle(m_titleLineEdit, value, m_script.textColor);
    ColorDialog::rememberCustomColor(value);
    refreshSwatches();
}

void ScriptDialog::selectTextColor(const QString &value)
{
    m_script.textColor = ColorDialog::normalizeHexColor(value);
    refreshTitlePreview();
    refreshSwatches();
}

void ScriptDialog::chooseCustomBackgroundColor()
{
    const QString remembered = ColorDialog::rememberedCustomColor();
    const QString start = remembered.isEmpty() ? currentTitleBackground() : remembered;
    const QColor c = ColorDialog::pickColor(this, tr("选择自定义颜色"), ColorDialog::initialPickerColor(start));
    if (c.isValid())
        selectBackgroundColor(c.name(QColor::HexRgb));
}

void ScriptDialog::chooseCustomTextColor()
{
    const QString start = m_script.textColor.isEmpty() ? QStringLiteral("#111827") : m_script.textColor;
    const QColor c = ColorDialog::pickColor(this, tr("选择自定义颜色"), ColorDialog::initialPickerColor(start));
    if (!c.isValid())
        return;
    if (!ColorDialog::isDarkColor(c)) {
        CustomMessageBox::warning(this, tr("颜色过浅"), tr("文字颜色过浅，请选择深色以保证可读性。"));
        return;
    }
    selectTextColor(c.name(QColor::HexRgb));
}

QString ScriptDialog::currentTitleBackground() const
{
    const QString gradient = m_titleLineEdit->property("gradientColor").toString();
    if (!gradient.isEmpty())
        return gradient;
    return m_titleColor.isValid() ? m_titleColor.name(QColor::HexRgb) : QString();
}

void ScriptDialog::refreshTitlePreview()
{
    m_titleColor = ColorDialog::applyColorStyle(m_titleLineEdit, currentTitleBackground(), m_script.textColor);
}

QString ScriptDialog::customTextColor() const
{
    return isCustomTextColor(m_script.textColor) ? m_script.textColor : QString();
}

QString ScriptDialog::rememberedCustomColor() const
{
    return ColorDialog::rememberedCustomColor();
}

void ScriptDialog::onColorButtonClicked()
{
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button)
        return;
    m_titleColor = button->property("color").value<QColor>();
    if (m_titleColor.isValid()) {
        const int y = 299 * m_titleColor.red() + 587 * m_titleColor.green() + 114 * m_titleColor.blue();
        m_titleLineEdit->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                                           .arg(m_titleColor.name(), y < 128000 ? QStringLiteral("#FFFFFF")
                                                                                : QStringLiteral("#000000")));
    } else {
        m_titleLineEdit->setStyleSheet(QString());
    }
}
