#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QShowEvent;
class ScriptController;

// The "快捷按键" page: the two fixed in-window keys, the switch of the global
// hotkeys, and the four function hotkeys (dock search bar, dock AI
// recommendation, show/hide, top-edge auto-hide) with the registration
// failure of each shown in red under its row. A saved hotkey is written
// through AppSettings and announced with settingsChanged(); the program then
// hands it to GlobalHotkeyManager, whose registration signals refresh the
// rows. The switch is written at once and announced with
// globalHotkeyEnabledChanged(bool) only.
class HotkeySettingsPage : public QWidget
{
    Q_OBJECT

public:
    // The function hotkeys in row order (their capture-dialog ids are 1 to 4).
    enum Function { DockSearchBar, DockAiRecommend, WindowToggle, TopEdgeAutoHide, FunctionCount };

    // Asks the user for a hotkey text: the stored text, the function's id
    // (1 to 4), the dialog title and the parent in; the composed text out, or
    // nothing when the user cancelled. The default is the hotkey dialog; tests
    // install their own.
    using HotkeyPrompt = std::function<std::optional<QString>(const QString &current, int functionId,
                                                              const QString &title, QWidget *parent)>;
    static void setHotkeyPrompt(HotkeyPrompt prompt);
    // Shows a refusal (title, text); the default is a warning box.
    using WarningHandler = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    static void setWarningHandlerForTesting(WarningHandler handler);

    HotkeySettingsPage(ScriptController *scriptController, QWidget *parent = nullptr);

    QCheckBox *globalSwitch() const { return m_globalSwitch; }
    QPushButton *hotkeyButton(int function) const { return m_buttons[function]; }
    QLabel *failureLabel(int function) const { return m_failures[function]; }
    bool isConnectedToManager() const { return m_connected; }

signals:
    void settingsChanged();
    void globalHotkeyEnabledChanged(bool enabled);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void loadSettings();
    void connectHotkeyManager();
    void refreshRow(int function);
    void onGlobalHotkeyToggled(bool on);
    void editHotkey(int function);

    QCheckBox *m_globalSwitch = nullptr;
    QPushButton *m_buttons[FunctionCount] = {};
    QLabel *m_failures[FunctionCount] = {};
    ScriptController *m_scriptController = nullptr;
    bool m_connected = false;
};
