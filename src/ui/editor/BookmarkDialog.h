#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// The modal dialog in which a bookmark row of the script list is added or
// edited: its name and its title background and text colours. The caller
// reads bookmarkName, backgroundColor and textColor after an accepted exec.
class BookmarkDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BookmarkDialog(bool editMode, QWidget *parent = nullptr);

    void setBookmarkName(const QString &name);
    void setBackgroundColor(const QString &value);
    void setTextColor(const QString &value);
    QString bookmarkName() const;
    QString backgroundColor() const { return m_backgroundColor; }
    QString textColor() const { return m_textColor; }

public slots:
    void onAccepted();
    void onRejected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void selectTarget(int target, bool rebuild);
    void rebuildSwatches();
    void refreshSwatches();
    void refreshPreview();
    void selectBackgroundValue(const QString &value);
    void chooseCustomBackgroundColor();
    void chooseCustomTextColor();
    void place(QPushButton *button);

    bool m_editMode = false;
    QLineEdit *m_nameEdit = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QString m_backgroundColor;
    QString m_textColor;
    QColor m_previewColor;
    int m_colorTarget = 0;
    QPushButton *m_backgroundTargetButton = nullptr;
    QPushButton *m_textTargetButton = nullptr;
    QWidget *m_swatchContainer = nullptr;
    QGridLayout *m_swatchGrid = nullptr;
    QList<QPushButton *> m_swatchButtons;
    QPushButton *m_noColorButton = nullptr;
    QPushButton *m_customButton = nullptr;
    int m_row = 0;
    int m_column = 0;
};
