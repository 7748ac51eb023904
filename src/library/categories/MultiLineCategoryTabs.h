#pragma once

#include <QList>
#include <QMap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class FlowLayout;

// One tab of the category strip: a checkable button that may carry a team
// badge.
class CategoryButton : public QPushButton
{
public:
    CategoryButton(const QString &text, QWidget *parent);
    bool isTeam() const { return m_team; }
    void setTeam(bool team);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_team = false;
};

// The strip of second-level category tabs: one checkable button per
// category in rows of equal cells that wrap with the width, exactly one
// current tab, and a trailing add button. It knows positions only; which
// category sits where is its owner's knowledge. Sizes follow the list font
// size ("General/listFontSize") and the tab text length
// ("General/categoryTabTextChars").
class MultiLineCategoryTabs : public QWidget
{
    Q_OBJECT

public:
    explicit MultiLineCategoryTabs(QWidget *parent = nullptr);
    ~MultiLineCategoryTabs() override;

    int count() const { return m_tabs.size(); }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    void clearSelection();

    void addTab(const QString &text, bool isTeam = false);
    void insertTab(int index, const QString &text, bool isTeam = false);
    void addTabs(const QMap<int, QString> &texts, const QMap<int, bool> &teamFlags = {});
    void removeTab(int index);
    void clear();

    QString tabText(int index) const;
    // The full name given for the tab (the shown text may be shortened).
    QString tabFullText(int index) const;
    void setTabText(int index, const QString &text);
    void setTabTexts(const QMap<int, QString> &texts);
    // The two tabs exchange their names; colours, team badges and tooltips
    // stay at their positions. The current tab follows its name.
    void swapTabs(int from, int to);
    // An empty or unusable colour value restores the default look.
    void setTabBackgroundColor(int index, const QString &color);
    void setTabColors(const QMap<int, QString> &colors);
    QString tabBackgroundColor(int index) const;
    void setTabTeam(int index, bool team);
    bool isTabTeam(int index) const;
    // Checks a tab's button without changing the current index.
    void setTabCheckedSilently(int index);
    // pos in the widget's own coordinates; -1 over the add button or an
    // empty cell.
    int tabIndexAt(const QPoint &pos) const;
    // pos in the host's coordinates.
    QPushButton *tabButtonAt(const QPoint &pos) const;
    int tabPositionAt(const QPoint &pos) const;
    QPushButton *tabButton(int index) const;
    QWidget *host() const { return m_host; }
    FlowLayout *flowLayout() const { return m_flow; }

    void setAddButtonEnabled(bool enabled);
    void setAddButtonVisible(bool visible);
    QPushButton *addButton() const { return m_addButton; }
    void setContextMenuForwarding(bool on) { m_contextMenuForwarding = on; }
    bool contextMenuForwarding() const { return m_contextMenuForwarding; }
    void setEmbeddedInChrome(bool embedded);
    bool isEmbeddedInChrome() const { return m_embeddedInChrome; }

    void applyFontScale();
    int preferredHeightForWidth(int width) const;
    void refreshMetrics();

    // Metrics of the current list font size.
    static int tabRowHeight();
    static int minTabWidth();
    static int maxTabWidth();
    static int idealTabWidth();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Replaces the colour picker of the tab menu (tests): returns true and
    // the chosen value, or false when the picker was cancelled. An empty
    // function restores the picker dialog.
    using ColorChooser = std::function<bool(QWidget *parent, const QString &initial, QString *chosen)>;
    static void setColorChooserForTesting(ColorChooser chooser);

signals:
    void currentChanged(int index);
    void customContextMenuRequested(const QPoint &pos);
    void categoryColorChanged(int tabIndex, const QString &color);
    void addButtonClicked();

public slots:
    void onTabClicked();
    void onAddButtonClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateStyle();
    void refreshElidedTexts();
    QString elidedTabText(QPushButton *button, const QString &text) const;

    QWidget *m_host = nullptr;
    FlowLayout *m_flow = nullptr;
    QPushButton *m_addButton = nullptr;
    QList<CategoryButton *> m_tabs;
    QList<CategoryButton *> m_spareButtons;
    QButtonGroup *m_buttonGroup = nullptr;
    int m_currentIndex = -1;
    bool m_contextMenuForwarding = true;
    bool m_embeddedInChrome = false;
    bool m_suppressShow = false;
};
