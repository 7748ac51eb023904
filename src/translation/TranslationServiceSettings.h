#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

// The settings page "翻译服务": which translation providers the cloud service
// offers and whether each is enabled, read-only. It asks once, the first time
// it is shown; when the service cannot be reached it lists three providers,
// all disabled. Provider credentials are neither shown nor entered here.
class TranslationServiceSettings : public QWidget
{
    Q_OBJECT

public:
    explicit TranslationServiceSettings(QWidget *parent = nullptr);

    void requestProviderList();
    void addProviderRow(const QString &displayName, const QString &providerKey, bool enabled);
    void clearProviderRows();

    bool providersRequested() const { return m_providersRequested; }
    QMap<QString, QCheckBox *> providerCheckBoxes() const { return m_providerCheckBoxes; }
    QMap<QString, QLabel *> providerLabels() const { return m_providerLabels; }

signals:
    // The rows have been built from a reply (or the fixed rows after a failure).
    void providersShown();

public slots:
    void onProviderListReceived(int httpStatus, const QJsonObject &data, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVBoxLayout *m_mainLayout = nullptr;
    QMap<QString, QCheckBox *> m_providerCheckBoxes;
    QMap<QString, QLabel *> m_providerLabels;
    bool m_providersRequested = false;
};
