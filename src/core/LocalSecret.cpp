#include "core/LocalSecret.h"

#include "core/DeviceIdManager.h"
#include "core/QAESEncryption.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringDecoder>

namespace {

const QString kCurrentTag = QStringLiteral("v4");
const QString kCurrentPrefix = QStringLiteral("$v4$");
constexpr int kIvSize = 16;
constexpr int kMacSize = 32;

// The salt of the "v3" form and the key of the XOR form used to be built in;
// they are settings now, with the same defaults, so existing values still read.
QString settingText(const char *key, const char *defaultValue)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    return settings.value(QLatin1String(key), QString::fromLatin1(defaultValue)).toString();
}

QString v3Salt()
{
    return settingText("security/local_secret_salt", "RivenLoom_Harbinge_Moss");
}

QString legacyKeyText()
{
    return settingText("security/legacy_secret_key", "KelpTower_MapleKnot_1987");
}

QString deviceIdForKey()
{
    DeviceIdManager *ids = DeviceIdManager::instance();
    ids->initializeDeviceId();
    return ids->deviceId();
}

void wipe(QByteArray &bytes)
{
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

struct Keys
{
    QByteArray enc;
    QByteArray mac;
    ~Keys()
    {
        wipe(enc);
        wipe(mac);
    }
};

// Separate encryption and authentication keys from the platform's key.
bool currentKeys(bool create, Keys &keys)
{
    auto secret = tivra::platform::current().system().localSecretKey(create);
    if (secret.key.size() != 32) {
        if (create)
            qWarning() << "encryptLocalSecret: 无法取得本机密钥，错误码:" << secret.error;
        return false;
    }
    keys.enc = QMessageAuthenticationCode::hash(QByteArrayLiteral("tivra local secret: encryption"), secret.key,
                                                QCryptographicHash::Sha256);
    keys.mac = QMessageAuthenticationCode::hash(QByteArrayLiteral("tivra local secret: authentication"),
                                                secret.key, QCryptographicHash::Sha256);
    wipe(secret.key);
    return true;
}

QByteArray authenticate(const QByteArray &macKey, const QByteArray &ivAndCipher)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, macKey);
    mac.addData(kCurrentTag.toLatin1());
    mac.addData(ivAndCipher);
    return mac.result();
}

bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

QByteArray randomIv()
{
    QByteArray iv(kIvSize, '\0');
    for (int i = 0; i < kIvSize; ++i)
        iv[i] = static_cast<char>(QRandomGenerator::global()->generate() >> 24);
    return iv;
}

QString decryptCurrent(const QString &value)
{
    const QByteArray raw = QByteArray::fromBase64(value.mid(kCurrentPrefix.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (raw.size() < kIvSize + 16 + kMacSize || (raw.size() - kIvSize - kMacSize) % 16 != 0)
        return {};
    Keys keys;
    if (!currentKeys(false, keys))
        return {};
    const QByteArray body = raw.left(raw.size() - kMacSize);
    if (!equalConstantTime(authenticate(keys.mac, body), raw.right(kMacSize)))
        return {};
    bool ok = false;
    QByteArray plain = QAESEncryption::Decrypt(QAESEncryption::AES_256, QAESEncryption::CBC, body.mid(kIvSize),
                                               keys.enc, body.left(kIvSize), QAESEncryption::ISO, &ok);
    if (!ok)
        return {};
    QByteArray unpadded = QAESEncryption::RemovePadding(plain, QAESEncryption::ISO);
    wipe(plain);
    const QString text = QString::fromUtf8(unpadded);
    wipe(unpadded);
    return text;
}

QString decryptV3(const QString &value)
{
    QByteArray key = QCryptographicHash::hash((deviceIdForKey() + QLatin1Char('|') + v3Salt()).toUtf8(),
                                              QCryptographicHash::Sha256);
    const QByteArray raw = QByteArray::fromBase64(value.toLatin1());
    if (raw.size() <= kIvSize) {
        wipe(key);
        return {};
    }
    bool ok = false;
    QByteArray plain = QAESEncryption::Decrypt(QAESEncryption::AES_256, QAESEncryption::CBC, raw.mid(kIvSize), key,
                                               raw.left(kIvSize), QAESEncryption::ISO, &ok);
    wipe(key);
    if (!ok)
        return {};
    QByteArray unpadded = QAESEncryption::RemovePadding(plain, QAESEncryption::ISO);
    wipe(plain);
    // The form has no check of its own: a value written under another device
    // id decrypts into noise, which is almost never valid UTF-8. Such a value
    // reads as nothing instead of a meaningless password or token.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(unpadded);
    wipe(unpadded);
    if (decoder.hasError())
        return {};
    return text;
}

QByteArray legacyKeyStream()
{
    return QCryptographicHash::hash(legacyKeyText().toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

QString localSecretFormat()
{
    return kCurrentTag;
}

QString encryptLocalSecret(const QString &text)
{
    if (text.isEmpty())
        return {};
    Keys keys;
    if (!currentKeys(true, keys))
        return {};
    const QByteArray iv = randomIv();
    QByteArray plain = text.toUtf8();
    bool ok = false;
    const QByteArray cipher = QAESEncryption::Encrypt(QAESEncryption::AES_256, QAESEncryption::CBC, plain, keys.enc,
                                                      iv, QAESEncryption::ISO, &ok);
    wipe(plain);
    if (!ok || cipher.isEmpty())
        return {};
    const QByteArray body = iv + cipher;
    return kCurrentPrefix + QString::fromLatin1((body + authenticate(keys.mac, body)).toBase64());
}

QString decryptLocalSecret(const QString &value, const QString &format)
{
    if (value.isEmpty())
        return {};
    if (value.startsWith(kCurrentPrefix))
        return decryptCurrent(value);
    if (format == kCurrentTag)
        return {};  // tagged current but not in the current form: altered
    if (format == QLatin1String("v3"))
        return decryptV3(value);
    QByteArray bytes = QByteArray::fromBase64(value.toLatin1());
    const QByteArray stream = legacyKeyStream();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes.at(i) ^ stream.at(i % stream.size()));
    const QString text = QString::fromUtf8(bytes);
    wipe(bytes);
    return text;
}

bool isCurrentLocalSecret(const QString &value, const QString &format)
{
    return format == kCurrentTag && value.startsWith(kCurrentPrefix);
}

QString encryptLegacyLocalSecret(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const QByteArray stream = legacyKeyStream();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes.at(i) ^ stream.at(i % stream.size()));
    const QString value = QString::fromLatin1(bytes.toBase64());
    wipe(bytes);
    return value;
}
