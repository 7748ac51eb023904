#pragma once

#include "translation/TranslationService.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>

class LanguageDropdown;
class QComboBox;
class QLabel;
class QPushButton;

namespace tivra::platform {
class Timer;
}

// The modal "一键翻译" dialog: which category and how many scripts, the
// providers the cloud service offers (enabled ones only), source and target
// language. It emits startTranslation once the user confirms, then shows a
// floating status over itself and stays disabled until the category
// translation closes it.
class TranslationDialog : public QDialog
{
    Q_OBJECT

public:
    TranslationDialog(const QString &categoryName, int scriptCount, QWidget *parent = nullptr);

    QString selectedService() const;
    TranslationService::Language selectedSourceLanguage() const;
    TranslationService::Language selectedTargetLanguage() const;
    // The service codes the user chose: what the request carries. The source
    // is "auto" for automatic detection; the target is empty when the chosen
    // language has no service code.
    QString selectedSourceCode() const;
    QString selectedTargetCode() const;

    void showFloatingStatus(const QString &text);
    void hideFloatingStatus();
    void updateButtons();
    void loadProviders();

    bool isTranslating() const { return m_isTranslating; }
    QLabel *floatingStatusLabel() const { return m_floatingStatusLabel; }
    QComboBox *serviceCombo() const { return m_serviceCombo; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    LanguageDropdown *sourcePicker() const { return m_sourceLanguageDropdown; }
    LanguageDropdown *targetPicker() const { return m_targetLanguageDropdown; }

signals:
    void startTranslation(TranslationService::Language language);
    // The provider list has been shown (after a reply or a failure).
    void providersLoaded();

public slots:
    void onTranslationProgress(int completed, int total);
    void onTranslationCompleted(const QList<TranslationService::TranslationTask> &results);
    void onTranslationError(const QString &error);
    void onProviderListReceived(int httpStatus, const QJsonObject &data, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onStartClicked();
    void onCancelClicked();
    void onServiceChanged(int index);

private:
    void buildUi();
    void showTimed(const QString &text, int ms);

    QComboBox *m_serviceCombo = nullptr;
    LanguageDropdown *m_sourceLanguageDropdown = nullptr;
    LanguageDropdown *m_targetLanguageDropdown = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_floatingStatusLabel = nullptr;
    tivra::platform::Timer *m_floatingStatusTimer = nullptr;
    QString m_categoryName;
    int m_scriptCount = 0;
    bool m_isTranslating = false;
};
