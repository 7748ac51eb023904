#pragma once

#include <QDialog>
#include <QMap>
#include <QStringList>

// A small modal picker of built-in emojis in seven categories; a click on an
// emoji emits emojiSelected and accepts the dialog.
class EmojiPickerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EmojiPickerDialog(QWidget *parent = nullptr);
    ~EmojiPickerDialog() override;

    void setFrequentEmojis(const QStringList &emojis);

signals:
    void emojiSelected(const QString &emoji);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void showCategory(const QString &category);

    QMap<QString, QStringList> emojiMap;
    QStringList categoryOrder;
};
