#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QEvent;
class QLabel;
class QPushButton;
class QRadioButton;

// The "通用设置" page: ten two-way rows (list numbering, bookmark numbering,
// single- or multi-line rows, hover preview, the two send modes, clipboard
// history with its clear button, the attachment sidebar, the search bar and
// starting at log-on). A click writes the setting at once; most rows then
// announce it with settingsChanged(), the two send-mode rows do not. The
// rows react to their group's buttonClicked, so loading runs no handler.
class GeneralSettingsPage : public QWidget
{
    Q_OBJECT

public:
    // The rows, top to bottom.
    enum Row {
        ListNumbers,
        BookmarkNumbering,
        SingleLineDisplay,
        HoverPreview,
        DoubleClickSend,
        FrequentPhraseSend,
        ClipHistory,
        FileBrowser,
        SearchToolbar,
        LaunchAtStartup,
        RowCount
    };

    explicit GeneralSettingsPage(QWidget *parent = nullptr);

    // The radio of a row: 0 the first on screen, 1 the second (tests).
    QRadioButton *radio(int row, int which) const;
    QPushButton *clearHistoryButton() const { return m_clearButton; }

signals:
    void settingsChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void loadSettings();
    void retranslateUi();
    void onRowClicked(int row);
    void onClearClipHistoryClicked();
    void captureStateAndNotify();
    bool rowValue(int row) const;
    void checkRow(int row, bool value);

    QButtonGroup *m_groups[RowCount] = {};
    QRadioButton *m_radios[RowCount][2] = {};
    QLabel *m_labels[RowCount] = {};
    QPushButton *m_clearButton = nullptr;
    // The last values applied or loaded of the rows that keep one (indexed
    // by row; the send-mode and clipboard rows compare with the settings).
    bool m_snapshot[RowCount] = {false, false, true, true, false, true, true, false, true, false};
};
