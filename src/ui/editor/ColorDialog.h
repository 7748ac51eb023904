#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QGridLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// One palette entry: a translated display name and a colour value.
struct ColorPreset
{
    QString name;
    QString value;
};

// The modal dialog in which one title colour is chosen (a background or a
// text colour), plus the static operations with which the whole program
// parses, compares, names and draws colour values.
//
// A colour value is a text: empty (no background / automatic text colour), a
// solid colour in any form QColor::fromString accepts, or "gradient:" and two
// comma-separated colours (backgrounds only).
class ColorDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { BackgroundMode = 0, TextMode = 1 };

    explicit ColorDialog(const QString &initialColor, QWidget *parent = nullptr, int mode = BackgroundMode);

    QString selectedColor() const { return m_selectedColor; }

    // ---- Colour values ----
    static QString normalizeHexColor(const QString &value);
    static QString normalizeColorOrGradient(const QString &value);
    static QString colorKey(const QString &value);
    static bool sameColor(const QString &a, const QString &b);
    static bool sameBackgroundColor(const QString &a, const QString &b);
    static QString migrateLegacyColor(const QString &value);
    static bool isBackgroundPreset(const QString &value);
    static bool isTextPreset(const QString &value);
    static bool isCustomBackgroundColor(const QString &value);
    static bool isCustomColor(const QString &value, int mode);
    static bool isDarkColor(const QColor &color);
    static QColor toQColor(const QString &textColor, const QString &backgroundColor);
    static QString swatchStyleSheet(const QString &value);
    static QString gradientStyleSheet(const QString &value);
    static QString customSwatchStyleSheet(const QString &value);
    static QColor applyColorStyle(QWidget *widget, const QString &background, const QString &textColor);
    static QString textColorName(const QString &value);
    static QString backgroundColorName(const QString &value);
    static QList<ColorPreset> backgroundPresets();
    static QList<ColorPreset> textPresets();
    static QString rememberedCustomColor();
    static void rememberCustomColor(const QString &value);
    static QColor initialPickerColor(const QString &value);
    static QColor pickColor(QWidget *parent, const QString &title, const QColor &initial);
    static QString selectedMark();

    // Replaces the system colour picker that pickColor runs (tests); an empty
    // function restores it.
    using ColorPicker = std::function<QColor(QWidget *parent, const QString &title, const QColor &initial)>;
    static void setColorPickerForTesting(ColorPicker picker);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void buildSwatches();
    void setSelectedColor(const QString &value);
    void refreshSwatches();
    void updateCustomButton();
    void onCustomClicked();
    void chooseCustomColor();

    QString m_selectedColor;
    int m_mode = BackgroundMode;
    QGridLayout *m_swatchGrid = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QList<QPushButton *> m_swatchButtons;
    QPushButton *m_customButton = nullptr;
    QPushButton *m_okButton = nullptr;
};
