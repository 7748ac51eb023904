// The static colour-value operations of ColorDialog: parsing, comparison,
// presets, names, style sheets and the remembered custom colour.

#include "ui/editor/ColorDialog.h"

#include "core/AppSettings.h"

#include <QColorDialog>
#include <QHash>
#include <QVariant>
#include <QWidget>

namespace {

const QString kGradientPrefix = QStringLiteral("gradient:");

bool isGradient(const QString &value)
{
    return value.startsWith(kGradientPrefix);
}

QColor parse(const QString &value)
{
    return QColor::fromString(value);
}

// 299·R + 587·G + 114·B: dark below 128000.
int weightedSum(const QColor &c)
{
    return 299 * c.red() + 587 * c.green() + 114 * c.blue();
}

// The same measure with each term truncated to whole units.
int truncatedBrightness(const QColor &c)
{
    return 299 * c.red() / 1000 + 587 * c.green() / 1000 + 114 * c.blue() / 1000;
}

QString upperName(const QColor &c)
{
    return c.name(QColor::HexRgb).toUpper();
}

ColorDialog::ColorPicker &pickerOverride()
{
    static ColorDialog::ColorPicker picker;
    return picker;
}

} // namespace

QList<ColorPreset> ColorDialog::backgroundPresets()
{
    return {
        {tr("雾蓝"), QStringLiteral("#EAF3FC")},
        {tr("浅灰"), QStringLiteral("#EBEEF5")},
        {tr("浅橙"), QStringLiteral("#FED7AA")},
        {tr("浅黄"), QStringLiteral("#FEF08A")},
        {tr("浅薄荷"), QStringLiteral("#99F6E4")},
        {tr("浅绿"), QStringLiteral("#BBF7D0")},
        {tr("浅紫"), QStringLiteral("#DDD6FE")},
        {tr("红"), QStringLiteral("#FF0000")},
        {tr("蓝"), QStringLiteral("#0000FF")},
        {tr("黑"), QStringLiteral("#000000")},
        {tr("橙红渐变"), QStringLiteral("gradient:#F59E0B,#EF4444")},
        {tr("绿青渐变"), QStringLiteral("gradient:#10B981,#3B82F6")},
        {tr("蓝紫渐变"), QStringLiteral("gradient:#6366F1,#8B5CF6")},
        {tr("粉紫渐变"), QStringLiteral("gradient:#EC4899,#8B5CF6")},
    };
}

QList<ColorPreset> ColorDialog::textPresets()
{
    return {
        {tr("红"), QStringLiteral("#FF0000")},
        {tr("橙"), QStringLiteral("#FF5500")},
        {tr("黄"), QStringLiteral("#B07F00")},
        {tr("粉"), QStringLiteral("#FF1493")},
        {tr("薄荷"), QStringLiteral("#00ACC1")},
        {tr("绿"), QStringLiteral("#00AA00")},
        {tr("蓝"), QStringLiteral("#4D6BFE")},
        {tr("紫"), QStringLiteral("#9C27B0")},
        {tr("黑"), QStringLiteral("#000000")},
    };
}

QString ColorDialog::colorKey(const QString &value)
{
    if (value.isEmpty())
        return QString();
    if (isGradient(value))
        return value.trimmed();
    const QColor c = parse(value);
    if (c.isValid())
        return upperName(c);
    return value.trimmed();
}

bool ColorDialog::sameColor(const QString &a, const QString &b)
{
    return colorKey(a) == colorKey(b);
}

QString ColorDialog::normalizeHexColor(const QString &value)
{
    if (value.isEmpty() || !value.startsWith(QLatin1Char('#')))
        return QString();
    const QColor c = parse(value);
    if (!c.isValid() || weightedSum(c) >= 128000)
        return QString();
    return upperName(c);
}

QString ColorDialog::migrateLegacyColor(const QString &value)
{
    if (value.isEmpty())
        return QString();
    if (isGradient(value))
        return value.trimmed();
    static const QHash<QString, QString> legacy = {
        {QStringLiteral("#F56C6C"), QStringLiteral("#FECACA")},
        {QStringLiteral("#E6A23C"), QStringLiteral("#FED7AA")},
        {QStringLiteral("#FFCC00"), QStringLiteral("#FEF08A")},
        {QStringLiteral("#FF9EB5"), QStringLiteral("#FBCFE8")},
        {QStringLiteral("#20B2AA"), QStringLiteral("#99F6E4")},
        {QStringLiteral("#67C23A"), QStringLiteral("#BBF7D0")},
        {QStringLiteral("#50E3C2"), QStringLiteral("#BAE6FD")},
        {QStringLiteral("#9D66FF"), QStringLiteral("#DDD6FE")},
    };
    const QString k = colorKey(value);
    return legacy.value(k, k);
}

bool ColorDialog::sameBackgroundColor(const QString &a, const QString &b)
{
    if (a.isEmpty() && b.isEmpty())
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return migrateLegacyColor(a) == migrateLegacyColor(b);
}

bool ColorDialog::isBackgroundPreset(const QString &value)
{
    if (value.isEmpty())
        return false;
    for (const ColorPreset &p : backgroundPresets())
        if (sameColor(value, p.value))
            return true;
    return false;
}

bool ColorDialog::isTextPreset(const QString &value)
{
    if (value.isEmpty())
        return false;
    for (const ColorPreset &p : textPresets())
        if (sameColor(value, p.value))
            return true;
    return false;
}

bool ColorDialog::isCustomBackgroundColor(const QString &value)
{
    if (value.isEmpty() || isGradient(value) || isBackgroundPreset(migrateLegacyColor(value)))
        return false;
    return parse(value).isValid();
}

bool ColorDialog::isCustomColor(const QString &value, int mode)
{
    if (mode != TextMode)
        return isCustomBackgroundColor(value);
    if (value.isEmpty() || isGradient(value) || isTextPreset(migrateLegacyColor(value)))
        return false;
    return parse(value).isValid();
}

QString ColorDialog::normalizeColorOrGradient(const QString &value)
{
    if (value.isEmpty())
        return QString();
    const QString m = migrateLegacyColor(value);
    if (isBackgroundPreset(m)) {
        for (const ColorPreset &p : backgroundPresets())
            if (sameColor(p.value, m))
                return p.value;
    }
    if (!isGradient(value)) {
        const QColor c = parse(value);
        if (c.isValid())
            return c.name(QColor::HexRgb);
    }
    return value.trimmed();
}

bool ColorDialog::isDarkColor(const QColor &color)
{
    return color.isValid() && weightedSum(color) < 128000;
}

QColor ColorDialog::toQColor(const QString &textColor, const QString &backgroundColor)
{
    const QString text = normalizeHexColor(textColor);
    if (!text.isEmpty())
        return parse(text);
    if (backgroundColor.isEmpty())
        return QColor(Qt::black);
    if (isGradient(backgroundColor))
        return QColor(Qt::white);
    const QColor bg = parse(backgroundColor);
    if (bg.isValid())
        return weightedSum(bg) < 128000 ? QColor(Qt::white) : QColor(Qt::black);
    return QColor(Qt::black);
}

QString ColorDialog::gradientStyleSheet(const QString &value)
{
    if (!isGradient(value))
        return QString();
    const QStringList parts = value.mid(kGradientPrefix.size()).split(QLatin1Char(','));
    if (parts.size() < 2)
        return QString();
    return QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); color: white;")
        .arg(parts.at(0).trimmed(), parts.at(1).trimmed());
}

QString ColorDialog::swatchStyleSheet(const QString &value)
{
    if (isGradient(value)) {
        const QString g = gradientStyleSheet(value);
        if (g.isEmpty())
            return QString();
        return QStringLiteral("%1 border-radius: 4px; border: none;").arg(g);
    }
    const QColor c = parse(value);
    if (value.isEmpty() || !c.isValid())
        return QString();
    const QString inner = QStringLiteral("background-color: %1; color: %2;")
                              .arg(c.name(QColor::HexRgb),
                                   truncatedBrightness(c) < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000"));
    return QStringLiteral("%1 border-radius: 4px; border: none;").arg(inner);
}

QString ColorDialog::customSwatchStyleSheet(const QString &value)
{
    const QColor c = parse(value);
    if (value.isEmpty() || !c.isValid())
        return QString();
    return QStringLiteral("background-color: %1; color: %2; border: 1.5px dashed #C0C4CC; border-radius: 4px;")
        .arg(c.name(QColor::HexRgb),
             truncatedBrightness(c) > 127 ? QStringLiteral("#111827") : QStringLiteral("#FFFFFF"));
}

QColor ColorDialog::applyColorStyle(QWidget *widget, const QString &background, const QString &textColor)
{
    if (!widget)
        return QColor();
    const QString text = toQColor(textColor, background).name(QColor::HexRgb);
    if (background.isEmpty()) {
        widget->setProperty("gradientColor", QVariant());
        widget->setStyleSheet(QStringLiteral("color: %1;").arg(text));
        return QColor();
    }
    if (isGradient(background)) {
        widget->setProperty("gradientColor", background);
        const QString g = gradientStyleSheet(background);
        widget->setStyleSheet(g.isEmpty() ? QStringLiteral("color: %1;").arg(text)
                                          : QStringLiteral("%1 color: %2;").arg(g, text));
        return QColor();
    }
    const QColor bg = parse(background);
    if (bg.isValid()) {
        widget->setProperty("gradientColor", QVariant());
        widget->setStyleSheet(QStringLiteral("background-color: %1; color: %2;").arg(bg.name(QColor::HexRgb), text));
        return bg;
    }
    widget->setStyleSheet(QString());
    widget->setProperty("gradientColor", QVariant());
    return QColor();
}

QString ColorDialog::textColorName(const QString &value)
{
    if (value.isEmpty())
        return tr("自动");
    for (const ColorPreset &p : textPresets())
        if (sameColor(value, p.value))
            return p.name;
    const QString hex = normalizeHexColor(value);
    if (!hex.isEmpty())
        return hex;
    return tr("自定义颜色");
}

QString ColorDialog::backgroundColorName(const QString &value)
{
    if (value.isEmpty())
        return tr("无背景色");
    for (const ColorPreset &p : backgroundPresets())
        if (sameColor(value, p.value))
            return p.name;
    if (isCustomBackgroundColor(value))
        return colorKey(value);
    return tr("自定义颜色");
}

QString ColorDialog::rememberedCustomColor()
{
    AppSettings &settings = AppSettings::instance();
    if (settings.customScriptTitleColor().isEmpty()) {
        const QString d = normalizeColorOrGradient(settings.defaultScriptTitleColor());
        if (isCustomBackgroundColor(d)) {
            const QString k = colorKey(d);
            if (k != settings.customScriptTitleColor())
                settings.setCustomScriptTitleColor(k);
        }
    }
    return settings.customScriptTitleColor();
}

void ColorDialog::rememberCustomColor(const QString &value)
{
    if (!isCustomBackgroundColor(value))
        return;
    const QString k = colorKey(value);
    AppSettings &settings = AppSettings::instance();
    if (k != settings.customScriptTitleColor())
        settings.setCustomScriptTitleColor(k);
}

QColor ColorDialog::initialPickerColor(const QString &value)
{
    if (isGradient(value)) {
        const QStringList parts = value.mid(kGradientPrefix.size()).split(QLatin1Char(','));
        if (!parts.isEmpty()) {
            const QColor first = parse(parts.first().trimmed());
            if (first.isValid())
                return first;
        }
    } else if (!value.isEmpty()) {
        const QColor c = parse(value);
        if (c.isValid())
            return c;
    }
    const QColor remembered = parse(rememberedCustomColor());
    if (remembered.isValid())
        return remembered;
    return QColor(Qt::white);
}

QColor ColorDialog::pickColor(QWidget *parent, const QString &title, const QColor &initial)
{
    const QColor start = initial.isValid() ? initial : QColor(Qt::white);
    if (pickerOverride())
        return pickerOverride()(parent, title, start);
    QColorDialog dialog(start, parent);
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setOption(QColorDialog::ShowAlphaChannel, false);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.selectedColor();
    return QColor();
}

void ColorDialog::setColorPickerForTesting(ColorPicker picker)
{
    pickerOverride() = std::move(picker);
}

QString ColorDialog::selectedMark()
{
    return QStringLiteral("✓");
}
