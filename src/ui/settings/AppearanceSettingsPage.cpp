#include "ui/settings/AppearanceSettingsPage.h"

#include "core/AppSettings.h"
#include "core/StyleHelpers.h"
#include "ui/editor/ColorDialog.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

AppearanceSettingsPage::ColourChooser &colourChooser()
{
    static AppearanceSettingsPage::ColourChooser chooser;
    return chooser;
}

using TextGetter = QString (AppSettings::*)() const;
using TextSetter = void (AppSettings::*)(const QString &);

struct ColourSpec
{
    int mode; // ColorDialog mode: 0 background, 1 text
    TextGetter get;
    TextSetter set;
};

const ColourSpec kColours[AppearanceSettingsPage::ColourCount] = {
    {0, &AppSettings::defaultScriptTitleColor, &AppSettings::setDefaultScriptTitleColor},
    {1, &AppSettings::defaultScriptTitleTextColor, &AppSettings::setDefaultScriptTitleTextColor},
    {0, &AppSettings::defaultBookmarkTitleColor, &AppSettings::setDefaultBookmarkTitleColor},
    {1, &AppSettings::defaultBookmarkTitleTextColor, &AppSettings::setDefaultBookmarkTitleTextColor},
};

QString normalized(int mode, const QString &value)
{
    return mode == 1 ? ColorDialog::normalizeHexColor(value) : ColorDialog::normalizeColorOrGradient(value);
}

// Captions and hints, rows in order: font size, tab characters, title width,
// then the four colours.
const char *const kCaptions[] = {
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "分类话术字体大小"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "分类标签显示字数"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "多行模式标题占比"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "话术默认标题背景色"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "话术默认标题文字颜色"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "书签默认背景色"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "书签默认文字颜色"),
};
const char *const kHints[] = {
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅影响分类分组、分类标签和话术列表的显示"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "超出字数后自动省略，2个英文字符按1个汉字计算"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅多行模式生效，单行模式按标题长度显示"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅影响新建话术时的初始背景色，已有话术不受影响"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅影响新建话术；留空则按背景色自动选择黑/白文字"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅影响新建书签时的初始背景色，已有书签不受影响"),
    QT_TRANSLATE_NOOP("AppearanceSettingsPage", "仅影响新建书签；留空则按背景色自动选择黑/白文字"),
};
constexpr int kRowCount = 3 + AppearanceSettingsPage::ColourCount;

const QString &enabledStepperStyle()
{
    static const QString style = QStringLiteral(
        "QWidget { background: #ffffff; border: 1px solid #cccccc; border-radius: 4px; }"
        " QWidget:hover { border-color: #007acc; }");
    return style;
}

const QString &disabledStepperStyle()
{
    static const QString style =
        QStringLiteral("QWidget { background: #f5f5f5; border: 1px solid #e4e7ed; border-radius: 4px; }");
    return style;
}

} // namespace

void AppearanceSettingsPage::setColourChooserForTesting(ColourChooser chooser)
{
    colourChooser() = std::move(chooser);
}

AppearanceSettingsPage::AppearanceSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    loadSettings();
}

QWidget *AppearanceSettingsPage::wrapSpinBox(QSpinBox *spin)
{
    auto *container = new QWidget(this);
    container->setStyleSheet(QStringLiteral(
        "QWidget { background: white; border: 1px solid #ccc; border-radius: 4px; }"
        " QWidget:hover { border-color: #007acc; }"));
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setStyleSheet(
        QStringLiteral("QAbstractSpinBox { border: none; background: transparent; padding: 4px; font-size: 13px; }"));
    spin->setAlignment(Qt::AlignCenter);
    spin->setParent(container);
    spin->installEventFilter(this);
    layout->addWidget(spin, 1);
    const QString buttonStyle = QStringLiteral(
        "QPushButton { background: transparent; border: none; margin: 0; }"
        "QPushButton:hover { background-color: rgba(0, 0, 0, 10); border-radius: 4px; }");
    const struct {
        const char *tip;
        const char *icon;
        int step;
    } buttons[] = {{QT_TR_NOOP("减少"), ":/icons/sub.svg", -1}, {QT_TR_NOOP("增加"), ":/icons/add.svg", 1}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(container);
        button->setToolTip(tr(b.tip));
        button->setIcon(QIcon(QString::fromLatin1(b.icon)));
        button->setFixedSize(24, 24);
        button->setIconSize(QSize(12, 12));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(buttonStyle);
        const int step = b.step;
        connect(button, &QPushButton::clicked, spin, [spin, step] { spin->stepBy(step); });
        layout->addWidget(button);
    }
    container->setFixedWidth(140);
    return container;
}

void AppearanceSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);

    m_fontSizeSpin = new QSpinBox(this);
    m_fontSizeSpin->setRange(11, 15);
    m_fontSizeSpin->setSingleStep(1);
    m_fontSizeSpin->setSuffix(QStringLiteral(" px"));
    m_tabCharsSpin = new QSpinBox(this);
    m_tabCharsSpin->setRange(3, 12);
    m_tabCharsSpin->setSingleStep(1);
    m_titleWidthSpin = new QSpinBox(this);
    m_titleWidthSpin->setRange(40, 60);
    m_titleWidthSpin->setSingleStep(5);
    m_titleWidthSpin->setSuffix(QStringLiteral(" %"));
    m_titleWidthSpin->setReadOnly(true);
    m_titleWidthSpin->setFocusPolicy(Qt::NoFocus);
    m_titleWidthSpin->setKeyboardTracking(false);
    m_titleWidthSpin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);

    QWidget *controls[kRowCount] = {wrapSpinBox(m_fontSizeSpin), wrapSpinBox(m_tabCharsSpin),
                                    wrapSpinBox(m_titleWidthSpin)};
    m_titleWidthStepper = controls[2];
    m_titleWidthStepper->setStyleSheet(enabledStepperStyle());
    for (int c = 0; c < ColourCount; ++c) {
        auto *box = new QWidget(this);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        m_swatches[c] = new QPushButton(box);
        m_swatches[c]->setFixedSize(28, 28);
        m_swatches[c]->setCursor(Qt::PointingHandCursor);
        m_swatches[c]->setFocusPolicy(Qt::NoFocus);
        m_colourNames[c] = new QLabel(box);
        m_colourNames[c]->setStyleSheet(QStringLiteral("color: #4A5160;"));
        m_chooseButtons[c] = new QPushButton(box);
        m_chooseButtons[c]->setCursor(Qt::PointingHandCursor);
        m_chooseButtons[c]->setStyleSheet(secondaryButtonStyle());
        row->addWidget(m_swatches[c]);
        row->addWidget(m_colourNames[c]);
        row->addWidget(m_chooseButtons[c]);
        connect(m_swatches[c], &QPushButton::clicked, this, [this, c] { chooseColour(c); });
        connect(m_chooseButtons[c], &QPushButton::clicked, this, [this, c] { chooseColour(c); });
        controls[3 + c] = box;
    }

    for (int i = 0; i < kRowCount; ++i) {
        auto *block = new QVBoxLayout;
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(i < 2 ? 2 : 1);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        m_captions[i] = new QLabel(this);
        m_captions[i]->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: normal; color: #333;"));
        m_captions[i]->setMinimumWidth(160);
        line->addWidget(m_captions[i]);
        line->addWidget(controls[i]);
        line->addStretch();
        auto *hintLine = new QHBoxLayout;
        hintLine->setContentsMargins(24, 0, 0, 0);
        hintLine->setSpacing(0);
        m_hints[i] = new QLabel(this);
        m_hints[i]->setStyleSheet(QStringLiteral("font-size: 12px; color: #909399;"));
        m_hints[i]->setWordWrap(false);
        m_hints[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_hints[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        hintLine->addWidget(m_hints[i]);
        hintLine->addStretch();
        block->addLayout(line);
        block->addLayout(hintLine);
        layout->addLayout(block);
    }
    layout->addStretch();

    connect(m_fontSizeSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &AppearanceSettingsPage::onListFontSizeChanged);
    connect(m_tabCharsSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &AppearanceSettingsPage::onCategoryTabTextCharsChanged);
    connect(m_titleWidthSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            &AppearanceSettingsPage::onScriptTitleWidthPercentChanged);
    connect(m_titleWidthSpin, &QSpinBox::editingFinished, this, [this] {
        m_titleWidthSpin->interpretText();
        m_titleWidthSpin->setValue(qBound(40, m_titleWidthSpin->value(), 60));
    });
    retranslateUi();
}

void AppearanceSettingsPage::retranslateUi()
{
    for (int i = 0; i < kRowCount; ++i) {
        m_captions[i]->setText(tr(kCaptions[i]));
        m_hints[i]->setText(tr(kHints[i]));
    }
    m_tabCharsSpin->setSuffix(tr(" 字"));
    for (int c = 0; c < ColourCount; ++c) {
        m_chooseButtons[c]->setText(tr("选择颜色…"));
        updateSwatch(c);
    }
    updateCategoryTabTextCharsMaximum();
}

int AppearanceSettingsPage::maxCategoryTabTextChars(int fontSize)
{
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(fontSize);
    const QFontMetrics metrics(font);
    const int budget = 228 + qMax(0, 12 * (fontSize - 13));
    int n = 0;
    while (n < 12) {
        const QString candidate = QString(n + 1, QChar(0x6C49)) + QStringLiteral("...");
        if (metrics.horizontalAdvance(candidate) > budget)
            break;
        ++n;
    }
    return qMax(n, 3);
}

void AppearanceSettingsPage::updateCategoryTabTextCharsMaximum()
{
    const int maximum = maxCategoryTabTextChars(m_fontSizeSpin ? m_fontSizeSpin->value() : m_listFontSize);
    // A larger shown count drops to the maximum and reaches the slot, which
    // writes it.
    m_tabCharsSpin->setMaximum(maximum);
    if (maximum < m_categoryTabTextChars) {
        // Loading: the spin box has not been set yet.
        m_categoryTabTextChars = maximum;
        m_tabCharsSpin->setValue(maximum);
    }
}

void AppearanceSettingsPage::loadSettings()
{
    AppSettings &s = AppSettings::instance();
    m_listFontSize = s.listFontSize();
    m_fontSizeSpin->setValue(m_listFontSize);
    m_categoryTabTextChars = s.categoryTabTextChars();
    updateCategoryTabTextCharsMaximum();
    m_tabCharsSpin->setValue(m_categoryTabTextChars);
    m_scriptTitleWidthPercent = s.scriptTitleWidthPercent();
    m_titleWidthSpin->setValue(m_scriptTitleWidthPercent);
    updateTitleWidthAvailability();
    for (int c = 0; c < ColourCount; ++c) {
        const ColourSpec &row = kColours[c];
        const QString stored = (s.*row.get)();
        m_colours[c] = normalized(row.mode, stored);
        // The stored value takes its normalised form (a refused text colour
        // becomes empty).
        if (m_colours[c] != stored)
            (s.*row.set)(m_colours[c]);
        if (c == ScriptTitle)
            ColorDialog::rememberedCustomColor(); // seeds the picker's custom colour
        updateSwatch(c);
    }
}

void AppearanceSettingsPage::updateTitleWidthAvailability()
{
    if (!m_titleWidthStepper)
        return;
    const bool enabled = !AppSettings::instance().scriptSingleLineDisplay();
    m_titleWidthStepper->setEnabled(enabled);
    m_titleWidthStepper->setStyleSheet(enabled ? enabledStepperStyle() : disabledStepperStyle());
}

void AppearanceSettingsPage::notifySettingsChanged()
{
    m_listFontSize = m_fontSizeSpin ? m_fontSizeSpin->value() : 13;
    m_categoryTabTextChars = m_tabCharsSpin ? m_tabCharsSpin->value() : 5;
    m_scriptTitleWidthPercent = m_titleWidthSpin ? m_titleWidthSpin->value() : 50;
    updateTitleWidthAvailability();
    emit settingsChanged();
}

void AppearanceSettingsPage::onListFontSizeChanged(int value)
{
    value = qBound(11, value, 15);
    if (value == m_listFontSize)
        return;
    m_listFontSize = value;
    AppSettings::instance().setListFontSize(value);
    AppSettings::instance().sync();
    updateCategoryTabTextCharsMaximum();
    notifySettingsChanged();
}

void AppearanceSettingsPage::onCategoryTabTextCharsChanged(int value)
{
    value = qBound(3, value, 12);
    if (value == m_categoryTabTextChars)
        return;
    m_categoryTabTextChars = value;
    AppSettings::instance().setCategoryTabTextChars(value);
    AppSettings::instance().sync();
    notifySettingsChanged();
}

void AppearanceSettingsPage::onScriptTitleWidthPercentChanged(int value)
{
    if (AppSettings::instance().scriptSingleLineDisplay())
        return;
    value = qBound(40, value, 60);
    if (value == m_scriptTitleWidthPercent)
        return;
    m_scriptTitleWidthPercent = value;
    AppSettings::instance().setScriptTitleWidthPercent(value);
    AppSettings::instance().sync();
    notifySettingsChanged();
}

void AppearanceSettingsPage::chooseColour(int colour)
{
    const ColourSpec &row = kColours[colour];
    std::optional<QString> chosen;
    if (colourChooser()) {
        chosen = colourChooser()(m_colours[colour], row.mode, this);
    } else {
        ColorDialog dialog(m_colours[colour], this, row.mode);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedColor();
    }
    if (!chosen)
        return;
    const QString value = normalized(row.mode, *chosen);
    if (value == m_colours[colour])
        return;
    m_colours[colour] = value;
    (AppSettings::instance().*row.set)(value);
    updateSwatch(colour);
    emit settingsChanged();
}

void AppearanceSettingsPage::updateSwatch(int colour)
{
    QPushButton *swatch = m_swatches[colour];
    QLabel *name = m_colourNames[colour];
    if (!swatch || !name)
        return;
    const QString &value = m_colours[colour];
    swatch->setText(QString());
    if (value.isEmpty()) {
        swatch->setStyleSheet(QStringLiteral(
            "QPushButton {  background-color: transparent;  border: 1.5px dashed #CCCCCC;  border-radius: 4px;}"));
    } else {
        const QString style = ColorDialog::swatchStyleSheet(value);
        swatch->setStyleSheet(style.isEmpty() ? QStringLiteral("QPushButton { background-color: #F2F6FC; border: 1px "
                                                               "solid #C0C4CC; border-radius: 4px; }")
                                              : QStringLiteral("QPushButton { %1 }").arg(style));
    }
    name->setText(kColours[colour].mode == 1 ? ColorDialog::textColorName(value)
                                             : ColorDialog::backgroundColorName(value));
}

bool AppearanceSettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Scrolling the page must never change a number under the pointer.
    if (event->type() == QEvent::Wheel && (watched == m_fontSizeSpin || watched == m_tabCharsSpin))
        return true;
    return QObject::eventFilter(watched, event);
}

void AppearanceSettingsPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_fontSizeSpin)
        retranslateUi();
    QWidget::changeEvent(event);
}
