#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class MainWindow;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QScrollArea;

// The "吸附设置" page: the dock switch (which acts on the running main window
// at once), the side panel, whether it follows the chat window, the bottom
// search bar, its phrase strip, and the eighteen chat clients docking may
// follow, with a select-all box. Every click writes at once and announces
// settingsChanged(); the page has no language handling of its own (the
// settings window rebuilds it).
class DockSettingsPage : public QWidget
{
    Q_OBJECT

public:
    // Radio pairs: 0 the first on screen, 1 the second.
    enum Pair { DockSwitch, SideFollow, BottomBar, Phrases, PairCount };
    // Side radios, ids 0 右侧, 1 关闭, 2 左侧.
    enum Side { SideRight, SideOff, SideLeft };

    DockSettingsPage(MainWindow *mainWindow, QWidget *parent = nullptr);

    // Sets the dock switch from the main window (or, without one, from the
    // stored "dock/lastActive"); writes nothing.
    void syncDockActiveState();

    QRadioButton *pairRadio(int pair, int which) const { return m_pairRadios[pair][which]; }
    QRadioButton *sideRadio(int side) const { return m_sideRadios[side]; }
    QCheckBox *clientBox(int index) const { return m_clientBoxes.value(index); }
    QCheckBox *selectAllBox() const { return m_selectAll; }
    QScrollArea *clientList() const { return m_appsScroll; }
    QWidget *clientListContent() const { return m_appsContent; }

signals:
    void settingsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    void loadSettings();
    void saveSettings();
    void onSideChanged();
    void onSelectAllAppsChanged(bool checked);
    void onFrequentPhrasesChanged();
    void onDockRememberActiveChanged();
    void updateSelectAllState();
    void adjustAppsListWidth();

    QButtonGroup *m_sideGroup = nullptr;
    QButtonGroup *m_pairGroups[PairCount] = {};
    QRadioButton *m_sideRadios[3] = {};
    QRadioButton *m_pairRadios[PairCount][2] = {};
    QList<QCheckBox *> m_clientBoxes;
    QCheckBox *m_selectAll = nullptr;
    QScrollArea *m_appsScroll = nullptr;
    QWidget *m_appsContent = nullptr;
    bool m_selectAllGuard = false;
    bool m_dockSwitchGuard = false;
    QPointer<MainWindow> m_mainWindow;
};
