#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ScriptController;

// Records one hotkey text: a modifier from a list plus one or two keys,
// each recorded by clicking its box and pressing the key. The keys come from
// the input hook thread's capture mode (so they reach no other program while
// a box listens) and, where the hook reports nothing, from the dialog's own
// key events. The verdict shows under the boxes; OK is enabled only for a
// text that parses, carries no Win key and clashes with no function hotkey.
// The dialog stores and registers nothing: the caller reads hotkeyString()
// after exec() returned Accepted.
//
// Listening ends when a key is written, and also when the dialog loses the
// activation or is hidden, so keys typed into another window are neither
// swallowed nor recorded. Every beginKeyCapture() is matched by one
// endKeyCapture().
class HotkeyDialog : public QDialog
{
    Q_OBJECT

public:
    enum Purpose {
        ScriptHotkey = 0,
        DockSearchBarHotkey = 1,
        DockAiRecommendHotkey = 2,
        WindowToggleHotkey = 3,
        TopEdgeAutoHideHotkey = 4
    };

    explicit HotkeyDialog(const QString &hotkey = QString(), ScriptController *controller = nullptr,
                          int scriptId = -1, int purpose = ScriptHotkey, QWidget *parent = nullptr);
    ~HotkeyDialog() override;

    QString hotkeyString() const;

    // For tests and the screenshots.
    QComboBox *modifierBox() const { return m_modifierBox; }
    QLineEdit *key1Box() const { return m_key1Edit; }
    QLineEdit *key2Box() const { return m_key2Edit; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    bool isListening() const { return m_listeningKey1 || m_listeningKey2; }
    bool isCaptureRegistered() const { return m_captureRegistered; }
    // Starts listening on key box 1 or 2, as a click on the box does.
    void startKeyCapture(int box);

    // The name that a Qt key records with the given modifier index (empty for
    // keys that cannot be recorded); isModifier tells Shift, Ctrl and Alt apart.
    static QString keyNameForQtKey(int key, int modifierIndex, bool *isModifier = nullptr);
    static QString normalizeModifierName(const QString &part);
    // The Qt key of a virtual-key code reported by the hook, 0 for none.
    static int qtKeyForVirtualKey(int virtualKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onClearButtonClicked();
    void onOkButtonClicked();
    void onCancelButtonClicked();
    void onModifierChanged(int index);

private:
    void setupUi();
    void fitKeyRow();
    void setupConnections();
    void loadHotkey(const QString &hotkey);
    void stopKeyCapture();
    void onHookKeyCaptured(int virtualKey);
    void handleQtKey(int key);
    void setListeningStyle(QLineEdit *box, bool listening);
    QString validateHotkey(const QString &text) const;
    bool conflictsWithFunctionHotkey(const QString &text) const;
    QString scriptUsageText(const QString &text) const;
    QString warningText(const QString &text) const;
    bool canAccept() const;
    void updateStatus();

    QComboBox *m_modifierBox = nullptr;
    QLineEdit *m_key1Edit = nullptr;
    QLineEdit *m_key2Edit = nullptr;
    QPushButton *m_clearButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QString m_initialHotkey;
    ScriptController *m_controller = nullptr;
    int m_scriptId = -1;
    int m_purpose = ScriptHotkey;
    bool m_listeningKey1 = false;
    bool m_listeningKey2 = false;
    bool m_captureRegistered = false;
    QMetaObject::Connection m_captureConnection;
};
