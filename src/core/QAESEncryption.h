#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>

// The AES block cipher (FIPS-197, 128/192/256-bit keys) with the ECB, CBC,
// CFB-128, OFB and CTR modes of SP 800-38A and three paddings. Byte arrays in,
// byte arrays out; no state between calls besides the construction choices.
class QAESEncryption : public QObject
{
    Q_OBJECT
public:
    // Fixed underlying types: out-of-range values are defined and refused.
    enum KeySize : int { AES_128 = 0, AES_192 = 1, AES_256 = 2 };
    enum Mode : int { ECB = 0, CBC = 1, CFB = 2, OFB = 3, CTR = 4 };
    enum Padding : int { ZERO = 0, PKCS7 = 1, ISO = 2 };

    QAESEncryption(KeySize keySize, Mode mode, Padding padding = ISO);
    ~QAESEncryption() override;

    // Empty result (ok false) for a key of the wrong length, a missing or
    // wrong-sized IV outside ECB, or (decrypt) a length that is not a whole
    // number of blocks outside CTR. decrypt leaves the padding on.
    QByteArray encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv = QByteArray(),
                       bool *ok = nullptr);
    QByteArray decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv = QByteArray(),
                       bool *ok = nullptr);
    QByteArray expandKey(const QByteArray &key);
    QByteArray removePadding(const QByteArray &data, bool *ok = nullptr);

    static QByteArray Encrypt(KeySize keySize, Mode mode, const QByteArray &plain, const QByteArray &key,
                              const QByteArray &iv = QByteArray(), Padding padding = ISO, bool *ok = nullptr);
    static QByteArray Decrypt(KeySize keySize, Mode mode, const QByteArray &cipher, const QByteArray &key,
                              const QByteArray &iv = QByteArray(), Padding padding = ISO, bool *ok = nullptr);
    static QByteArray ExpandKey(KeySize keySize, Mode mode, const QByteArray &key);
    static QByteArray RemovePadding(const QByteArray &data, Padding padding = ISO, bool *ok = nullptr);
    // PBKDF2 (RFC 8018) with HMAC over hash; 1 to 500000 iterations.
    static QByteArray DeriveKey(const QByteArray &password, const QByteArray &salt, KeySize keySize,
                                QCryptographicHash::Algorithm hash = QCryptographicHash::Sha256,
                                int iterations = 100000);

private:
    bool checkInputs(const QByteArray &key, const QByteArray &iv) const;
    QByteArray pad(const QByteArray &plain) const;
    void cipherBlock(const quint8 *expanded, quint8 *state) const;
    void invCipherBlock(const quint8 *expanded, quint8 *state) const;

    int m_nb = 4;
    int m_blockLen = 16;
    int m_keySize;
    int m_mode;
    int m_nk;
    int m_keyLen;
    int m_nr;
    int m_expandedKey;
    int m_padding;
    quint8 m_sbox[256];
    quint8 m_rsbox[256];
    quint8 m_rcon[14];
};
