#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class AppearanceSettingsPage;
class AutoReplyManager;
class DockSettingsPage;
class GeneralSettingsPage;
class HotkeySettingsPage;
class LanguageSettingsPage;
class QListWidget;
class QStackedWidget;
class ScriptController;

// The settings window: a fixed 620 x 560 dialog with a sidebar of twelve
// entries and a stack with one page per entry. It owns no settings: every
// page writes its keys the moment the user changes a control, and the window
// relays the pages' settingsChanged() (and the hotkey page's global switch)
// to its opener. There is no OK, Cancel or Apply.
//
// Pages are built on first selection (the account page with the window, the
// team page 500 ms after the window is shown); until then, and for entries
// whose page this program does not have, the slot holds an empty
// placeholder. A language change rebuilds every page 50 ms later, keeping
// the page that was shown. The auto-reply page edits the manager it was
// given (the session's); without one its controls change nothing.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    enum Entry {
        Account = 0,
        General = 1,
        Appearance = 2,
        Team = 3,
        Dock = 4,
        AutoReply = 5,
        Hotkeys = 6,
        ImportExport = 7,
        Translation = 8,
        Language = 9,
        Advanced = 10,
        About = 11,
        EntryCount = 12
    };

    SettingsDialog(QWidget *parent, AutoReplyManager *autoReplyManager, ScriptController *scriptController);
    ~SettingsDialog() override;

    // Selects an entry and shows its page (building it when needed); the entry
    // is also remembered and applied again when the window is shown.
    // Negative and out-of-range entries change nothing on screen.
    void setCurrentCategory(int index);

    // For the opener and tests.
    QListWidget *sidebar() const { return m_sidebar; }
    QStackedWidget *stack() const { return m_stack; }
    bool isPageBuilt(int index) const;
    // The page of an entry, without its scroll area or host (null until built,
    // and for entries without a page).
    QWidget *page(int index) const;

signals:
    void settingsChanged();
    void globalHotkeyEnabledChanged(bool enabled);

private slots:
    void onCategoryChanged(int row);
    void onPageSettingsChanged();
    void onGlobalHotkeyEnabledChanged(bool enabled);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void initializePages();
    void ensurePageCreated(int index);
    QWidget *createPage(int index);
    void retranslateUi();
    void rebuildPages(int shownIndex);

    QListWidget *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPointer<GeneralSettingsPage> m_generalPage;
    QPointer<AppearanceSettingsPage> m_appearancePage;
    QPointer<HotkeySettingsPage> m_hotkeyPage;
    QPointer<DockSettingsPage> m_dockPage;
    QPointer<LanguageSettingsPage> m_languagePage;
    QList<QPointer<QWidget>> m_pages; // the page of each slot once built
    QPointer<AutoReplyManager> m_autoReplyManager;
    ScriptController *m_scriptController = nullptr;
    int m_pendingIndex = -1;
    QList<bool> m_built;
    bool m_rebuildScheduled = false;
};
