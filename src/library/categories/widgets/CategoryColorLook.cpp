#include "library/categories/widgets/CategoryColorLook.h"

#include <QStringList>

namespace {

const QString kGradientPrefix = QStringLiteral("gradient:");

// The parse the script editor uses for colour values.
QColor parseColour(const QString &text)
{
    const QColor c = QColor::fromString(text.trimmed());
    return c.isValid() ? QColor(c.red(), c.green(), c.blue()) : QColor();
}

} // namespace

CategoryColorLook categoryColorLook(const QString &value)
{
    CategoryColorLook look;
    const QString v = value.trimmed();
    if (v.isEmpty())
        return look;
    if (v.startsWith(kGradientPrefix)) {
        const QStringList parts = v.mid(kGradientPrefix.size()).split(QLatin1Char(','));
        if (parts.size() < 2)
            return look;
        const QColor a = parseColour(parts.at(0));
        const QColor b = parseColour(parts.at(1));
        if (!a.isValid() || !b.isValid())
            return look;
        look.kind = CategoryColorLook::Gradient;
        look.first = a;
        look.second = b;
        look.background = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)")
                              .arg(a.name(), b.name());
        look.hover = look.background;
        look.text = QStringLiteral("#FFFFFF");
        return look;
    }
    const QColor c = parseColour(v);
    if (!c.isValid())
        return look;
    look.kind = CategoryColorLook::Solid;
    look.first = c;
    look.background = c.name();
    look.hover = c.lighter(110).name();
    look.text = 299 * c.red() + 587 * c.green() + 114 * c.blue() < 128000 ? QStringLiteral("#FFFFFF")
                                                                          : QStringLiteral("#000000");
    return look;
}

QString categoryBarColor(const QString &value, const QString &fallback)
{
    const CategoryColorLook look = categoryColorLook(value);
    return look.isDefault() ? fallback : look.first.name();
}
