#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AutoReplyManager;
class QAbstractButton;
class QAbstractSpinBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class ScriptController;

// The auto-reply page of the settings window: the general tab (check
// interval, random emoji, idle-time test) and one tab per auto-reply
// platform, laid out five to a row. A platform tab's form is built the first
// time the tab is selected; its check mark shows the stored switch from the
// start. Every change goes at once to AutoReplyManager, which stores it; the
// page keeps no copy and has no save button.
//
// A platform is switched on only when the category of its mode is chosen
// (and, in AI mode, holds scripts); the mode of a switched-on platform
// changes under the same rule. A switched-on platform whose mode loses its
// category is switched off with a warning, so auto-reply never runs without
// a category. The mouse wheel changes no spin box or picker of the page.
class AutoReplySettingsPage : public QWidget
{
    Q_OBJECT

public:
    // The widgets of one built platform tab; null where the tab has none.
    struct PlatformWidgets
    {
        QCheckBox *enabledCheckBox = nullptr;
        QRadioButton *randomModeRadio = nullptr;
        QRadioButton *aiModeRadio = nullptr;
        QButtonGroup *modeGroup = nullptr;
        QLabel *randomGroupLabel = nullptr;
        QComboBox *randomGroupCombo = nullptr;
        QLabel *randomCategoryLabel = nullptr;
        QComboBox *randomCategoryCombo = nullptr;
        QLabel *aiGroupLabel = nullptr;
        QComboBox *aiGroupCombo = nullptr;
        QComboBox *aiCategoryCombo = nullptr;
        QLabel *aiCategoryLabel = nullptr;
        QCheckBox *aiFallbackCheckBox = nullptr;
        QLabel *hintLeadLabel = nullptr;
        QLabel *hintTrailLabel = nullptr;
        QLabel *helpLinkLabel = nullptr;
        QLabel *windowLineLabel = nullptr;
        QDoubleSpinBox *clickXRatioSpin = nullptr;
        QSpinBox *clickYOffsetSpin = nullptr;
        QSpinBox *postClickWaitSpin = nullptr;
        QPushButton *clickSectionButton = nullptr;
        QWidget *clickSection = nullptr;
        QLabel *clickNoteLabel = nullptr;
    };

    // Shows a refusal (parent, title, text); the default is a warning box.
    using WarningHandler = std::function<void(QWidget *parent, const QString &title, const QString &text)>;
    static void setWarningHandlerForTesting(WarningHandler handler);

    AutoReplySettingsPage(AutoReplyManager *manager, ScriptController *controller, QWidget *parent = nullptr);
    ~AutoReplySettingsPage() override;

    void switchToTab(int index);

    // For the settings window's tests and the screenshots.
    int tabCount() const { return m_tabButtons.size(); }
    QPushButton *tabButton(int index) const { return m_tabButtons.value(index); }
    int currentTab() const { return m_currentTabIndex; }
    QString tabPlatform(int index) const { return m_tabPlatforms.value(index); }
    QLabel *checkMark(int index) const { return m_checkMarks.value(index); }
    bool isPlatformPageBuilt(const QString &key) const { return m_platformWidgets.contains(key); }
    const PlatformWidgets *platformWidgets(const QString &key) const;
    QSpinBox *intervalSpinBox() const { return m_intervalSpin; }
    QSpinBox *idleSecondsSpinBox() const { return m_idleSecondsSpin; }
    QCheckBox *randomEmojiCheckBox() const { return m_emojiCheck; }
    QCheckBox *idleTimeCheckBox() const { return m_idleTimeCheck; }

signals:
    void settingsChanged();

public slots:
    void onIntervalChanged(int value);
    void onEmojiChanged(bool enabled);
    void onPlatformEnabledChanged(const QString &platform, bool enabled);
    void onPlatformCategoryChanged(int index);
    void onIdleTimeEnabledChanged(bool enabled);
    void onIdleTimeSecondsChanged(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct HintBanner
    {
        QWidget *container = nullptr;
        QLabel *lead = nullptr;
        QLabel *trail = nullptr;
        QLabel *link = nullptr;
        QLabel *windowLine = nullptr;
    };

    // The general tab and the tab bar (AutoReplySettingsPage.cpp).
    void setupUi();
    void addTab(const QString &title, int stackIndex, const QString &platformKey);
    void updateTabStyles();
    void updatePlatformIndicators();
    void loadSettings();
    QWidget *createSpinBoxWithButtons(QAbstractSpinBox *spinBox, QWidget *parent, int width);
    HintBanner createHintBanner(QWidget *parent, bool withWindowLine);
    QString helpLinkHtml() const;
    void retranslateUi();
    void warn(const QString &text);

    // A platform tab's form (AutoReplyPlatformTab.cpp).
    void ensurePlatformPage(int index);
    void buildClickSection(const QString &key, QWidget *content, PlatformWidgets &w);
    void loadPlatformSettings(const QString &key);
    void refreshPlatformCategoryCombos(const QString &key);
    void fillGroupCombo(QComboBox *combo, int groupId);
    void fillCategoryCombo(QComboBox *combo, int groupId, int selectedId);
    int groupIdOfCategory(int categoryId);
    bool categoryHasScripts(int categoryId);
    void updateModeVisibility(const QString &key);
    void syncModeButtons(const QString &key);
    void onReplyModeClicked(const QString &key, QAbstractButton *button);
    void onRandomGroupChanged(const QString &key);
    void onRandomCategoryChanged(const QString &key);
    void onAiGroupChanged(const QString &key);
    void onAiCategoryChanged(const QString &key);
    void switchOffWithoutCategory(const QString &key);
    void retranslatePlatformTab(const QString &key);

    QPointer<AutoReplyManager> m_manager;  // the session's; gone with it
    ScriptController *m_controller = nullptr;
    QSpinBox *m_intervalSpin = nullptr;
    QCheckBox *m_emojiCheck = nullptr;
    QCheckBox *m_idleTimeCheck = nullptr;
    QSpinBox *m_idleSecondsSpin = nullptr;
    QLabel *m_intervalLabel = nullptr;
    QLabel *m_emojiLabel = nullptr;
    QLabel *m_modeExplanationLabel = nullptr;
    QLabel *m_antiDisturbTitle = nullptr;
    QLabel *m_helpLinkLabel = nullptr;
    QLabel *m_hintLeadLabel = nullptr;
    QLabel *m_hintTrailLabel = nullptr;
    QMap<QString, PlatformWidgets> m_platformWidgets;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_tabBar = nullptr;
    QList<QPushButton *> m_tabButtons;
    int m_currentTabIndex = -1;
    QMap<int, QString> m_pendingPlatformTabs;
    QMap<int, QString> m_tabPlatforms;
    QMap<int, QLabel *> m_checkMarks;
};
