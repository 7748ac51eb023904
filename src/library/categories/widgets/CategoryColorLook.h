#pragma once

#include <QColor>
#include <QString>

// How a category or group colour value looks on a tab. A colour value is
// empty (the default look), one colour, or "gradient:" followed by two
// comma-separated colours. Values come from other users (team owners, share
// codes), so only what parses as a colour reaches a style sheet, and then
// only in the "#rrggbb" form; anything else falls back to the default look.
struct CategoryColorLook
{
    enum Kind { Default, Solid, Gradient };
    Kind kind = Default;
    QColor first;          // the colour, or the gradient's first colour
    QColor second;         // the gradient's second colour
    QString background;    // style-sheet value: "#rrggbb" or a qlineargradient
    QString hover;         // style-sheet value of the hover background
    QString text;          // "#FFFFFF" or "#000000"

    bool isDefault() const { return kind == Default; }
};

// The look of a colour value (see CategoryColorLook). A solid colour gets
// black text when 299·R + 587·G + 114·B reaches 128000, else white, and a
// hover colour lightened by the factor 110; a gradient runs diagonally from
// the first colour (top-left) to the second (bottom-right) with white text.
CategoryColorLook categoryColorLook(const QString &value);

// The style-sheet colour of a colour value for a plain colour bar: its
// colour, a gradient's first colour, or fallback.
QString categoryBarColor(const QString &value, const QString &fallback);
