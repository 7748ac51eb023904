#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QEvent;
class QLabel;
class QPushButton;
class QSpinBox;

// The "外观设置" page: the list font size, how many characters a category
// tab shows, the title's share of a multi-line script row, and the four
// colours new scripts and bookmarks start with. Every change is written
// through AppSettings at once and announced with settingsChanged(); loading
// writes no number and announces nothing.
//
// The tab-character count is bounded by what fits a tab at the current font
// size. The title width is disabled while single-line display is on (the
// settings window refreshes it whenever any page reports a change).
class AppearanceSettingsPage : public QWidget
{
    Q_OBJECT

public:
    // The colours the page edits, in row order.
    enum Colour { ScriptTitle, ScriptTitleText, BookmarkTitle, BookmarkTitleText, ColourCount };

    // Runs the colour picker for a colour (mode 0 background, 1 text) and
    // returns the chosen value, or nothing when the user cancelled. The
    // default opens ColorDialog; tests install their own.
    using ColourChooser = std::function<std::optional<QString>(const QString &initial, int mode, QWidget *parent)>;
    static void setColourChooserForTesting(ColourChooser chooser);

    explicit AppearanceSettingsPage(QWidget *parent = nullptr);

    // Enables the title-width stepper exactly while single-line display is off.
    void updateTitleWidthAvailability();

    // The largest character count whose "汉…" text fits a category tab at the
    // given font size: 3 to 12.
    static int maxCategoryTabTextChars(int fontSize);

    QSpinBox *fontSizeSpin() const { return m_fontSizeSpin; }
    QSpinBox *tabCharsSpin() const { return m_tabCharsSpin; }
    QSpinBox *titleWidthSpin() const { return m_titleWidthSpin; }
    QWidget *titleWidthStepper() const { return m_titleWidthStepper; }
    QPushButton *swatch(int colour) const { return m_swatches[colour]; }
    QPushButton *chooseButton(int colour) const { return m_chooseButtons[colour]; }
    QLabel *colourNameLabel(int colour) const { return m_colourNames[colour]; }

signals:
    void settingsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void loadSettings();
    void retranslateUi();
    QWidget *wrapSpinBox(QSpinBox *spin);
    void updateCategoryTabTextCharsMaximum();
    void notifySettingsChanged();
    void onListFontSizeChanged(int value);
    void onCategoryTabTextCharsChanged(int value);
    void onScriptTitleWidthPercentChanged(int value);
    void chooseColour(int colour);
    void updateSwatch(int colour);

    int m_listFontSize = 13;
    int m_categoryTabTextChars = 5;
    int m_scriptTitleWidthPercent = 50;
    QString m_colours[ColourCount];

    QLabel *m_captions[3 + ColourCount] = {};
    QLabel *m_hints[3 + ColourCount] = {};
    QSpinBox *m_fontSizeSpin = nullptr;
    QSpinBox *m_tabCharsSpin = nullptr;
    QSpinBox *m_titleWidthSpin = nullptr;
    QWidget *m_titleWidthStepper = nullptr;
    QPushButton *m_swatches[ColourCount] = {};
    QLabel *m_colourNames[ColourCount] = {};
    QPushButton *m_chooseButtons[ColourCount] = {};
};
