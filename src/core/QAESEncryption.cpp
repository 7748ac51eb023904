#include "core/QAESEncryption.h"

#include <QDebug>
#include <QMessageAuthenticationCode>

#include <array>
#include <cstring>

namespace {

// The FIPS-197 tables, computed once from their definition (multiplicative
// inverse in GF(2^8) followed by the affine transform) rather than typed in.
struct Tables
{
    std::array<quint8, 256> sbox{};
    std::array<quint8, 256> rsbox{};

    Tables()
    {
        quint8 p = 1, q = 1;
        do {
            // p runs over the multiplicative group (times 3), q over the inverses (divide by 3).
            p = static_cast<quint8>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
            q ^= static_cast<quint8>(q << 1);
            q ^= static_cast<quint8>(q << 2);
            q ^= static_cast<quint8>(q << 4);
            if (q & 0x80)
                q ^= 0x09;
            const quint8 x = static_cast<quint8>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4));
            sbox[p] = static_cast<quint8>(x ^ 0x63);
        } while (p != 1);
        sbox[0] = 0x63;
        for (int i = 0; i < 256; ++i)
            rsbox[sbox[i]] = static_cast<quint8>(i);
    }

    static quint8 rotl(quint8 v, int s) { return static_cast<quint8>((v << s) | (v >> (8 - s))); }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

constexpr quint8 kRcon[14] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36, 0x6c, 0xd8, 0xab};

inline quint8 xtime(quint8 x)
{
    return static_cast<quint8>((x << 1) ^ (((x >> 7) & 1) * 0x1b));
}

inline quint8 mul(quint8 x, quint8 y)
{
    quint8 r = 0;
    while (y) {
        if (y & 1)
            r ^= x;
        x = xtime(x);
        y >>= 1;
    }
    return r;
}

void wipe(QByteArray &bytes)
{
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

QByteArray xorBytes(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = static_cast<char>(a.at(i) ^ b.at(i));
    return out;
}

} // namespace

QAESEncryption::QAESEncryption(KeySize keySize, Mode mode, Padding padding)
    : m_keySize(keySize)
    , m_mode(mode)
    , m_padding(padding)
{
    switch (keySize) {
    case AES_192:
        m_nk = 6;
        m_keyLen = 24;
        m_nr = 12;
        m_expandedKey = 208;
        break;
    case AES_256:
        m_nk = 8;
        m_keyLen = 32;
        m_nr = 14;
        m_expandedKey = 240;
        break;
    case AES_128:
    default:
        m_nk = 4;
        m_keyLen = 16;
        m_nr = 10;
        m_expandedKey = 176;
        break;
    }
    std::memcpy(m_sbox, tables().sbox.data(), 256);
    std::memcpy(m_rsbox, tables().rsbox.data(), 256);
    std::memcpy(m_rcon, kRcon, sizeof(kRcon));
}

QAESEncryption::~QAESEncryption() = default;

QByteArray QAESEncryption::expandKey(const QByteArray &key)
{
    if (key.size() != m_keyLen)
        return {};
    QByteArray w(m_expandedKey, '\0');
    auto *out = reinterpret_cast<quint8 *>(w.data());
    std::memcpy(out, key.constData(), static_cast<size_t>(m_keyLen));
    const int words = m_nb * (m_nr + 1);
    quint8 temp[4];
    for (int i = m_nk; i < words; ++i) {
        std::memcpy(temp, out + (i - 1) * 4, 4);
        if (i % m_nk == 0) {
            const quint8 t = temp[0];
            temp[0] = static_cast<quint8>(m_sbox[temp[1]] ^ m_rcon[i / m_nk]);
            temp[1] = m_sbox[temp[2]];
            temp[2] = m_sbox[temp[3]];
            temp[3] = m_sbox[t];
        } else if (m_keySize == AES_256 && i % m_nk == 4) {
            for (quint8 &b : temp)
                b = m_sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = static_cast<quint8>(out[(i - m_nk) * 4 + j] ^ temp[j]);
    }
    std::memset(temp, 0, sizeof(temp));
    return w;
}

void QAESEncryption::cipherBlock(const quint8 *rk, quint8 *s) const
{
    auto addRoundKey = [&](int round) {
        for (int i = 0; i < 16; ++i)
            s[i] ^= rk[round * 16 + i];
    };
    auto subShift = [&]() {
        for (int i = 0; i < 16; ++i)
            s[i] = m_sbox[s[i]];
        // Row r (bytes r, r+4, r+8, r+12) rotates left by r.
        quint8 t = s[1];
        s[1] = s[5], s[5] = s[9], s[9] = s[13], s[13] = t;
        std::swap(s[2], s[10]);
        std::swap(s[6], s[14]);
        t = s[15];
        s[15] = s[11], s[11] = s[7], s[7] = s[3], s[3] = t;
    };
    addRoundKey(0);
    for (int round = 1; round < m_nr; ++round) {
        subShift();
        for (int c = 0; c < 4; ++c) {
            quint8 *col = s + c * 4;
            const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
            const quint8 all = static_cast<quint8>(a0 ^ a1 ^ a2 ^ a3);
            col[0] ^= static_cast<quint8>(all ^ xtime(static_cast<quint8>(a0 ^ a1)));
            col[1] ^= static_cast<quint8>(all ^ xtime(static_cast<quint8>(a1 ^ a2)));
            col[2] ^= static_cast<quint8>(all ^ xtime(static_cast<quint8>(a2 ^ a3)));
            col[3] ^= static_cast<quint8>(all ^ xtime(static_cast<quint8>(a3 ^ a0)));
        }
        addRoundKey(round);
    }
    subShift();
    addRoundKey(m_nr);
}

void QAESEncryption::invCipherBlock(const quint8 *rk, quint8 *s) const
{
    auto addRoundKey = [&](int round) {
        for (int i = 0; i < 16; ++i)
            s[i] ^= rk[round * 16 + i];
    };
    auto invShiftSub = [&]() {
        quint8 t = s[13];
        s[13] = s[9], s[9] = s[5], s[5] = s[1], s[1] = t;
        std::swap(s[2], s[10]);
        std::swap(s[6], s[14]);
        t = s[3];
        s[3] = s[7], s[7] = s[11], s[11] = s[15], s[15] = t;
        for (int i = 0; i < 16; ++i)
            s[i] = m_rsbox[s[i]];
    };
    addRoundKey(m_nr);
    for (int round = m_nr - 1; round >= 1; --round) {
        invShiftSub();
        addRoundKey(round);
        for (int c = 0; c < 4; ++c) {
            quint8 *col = s + c * 4;
            const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
            col[0] = static_cast<quint8>(mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9));
            col[1] = static_cast<quint8>(mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13));
            col[2] = static_cast<quint8>(mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11));
            col[3] = static_cast<quint8>(mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14));
        }
    }
    invShiftSub();
    addRoundKey(0);
}

bool QAESEncryption::checkInputs(const QByteArray &key, const QByteArray &iv) const
{
    if (m_mode != ECB && iv.size() != m_blockLen)
        return false;
    return key.size() == m_keyLen;
}

QByteArray QAESEncryption::pad(const QByteArray &plain) const
{
    const int r = static_cast<int>(plain.size() % m_blockLen);
    int n = (m_blockLen - r) % m_blockLen;
    switch (m_padding) {
    case PKCS7:
        if (n == 0)
            n = m_blockLen;
        return plain + QByteArray(n, static_cast<char>(n));
    case ISO:
        // Block-aligned input gets a whole marker block, so that input ending
        // in 0x80 and zero bytes comes back whole from RemovePadding.
        if (n == 0)
            n = m_blockLen;
        return plain + char(0x80) + QByteArray(n - 1, '\0');
    case ZERO:
    default:
        return plain + QByteArray(n, '\0');
    }
}

QByteArray QAESEncryption::encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv, bool *ok)
{
    if (ok)
        *ok = false;
    if (!checkInputs(key, iv))
        return {};
    QByteArray schedule = expandKey(key);
    const auto *rk = reinterpret_cast<const quint8 *>(schedule.constData());
    QByteArray out;

    auto encryptBlock = [&](const QByteArray &block) {
        QByteArray b = block;
        cipherBlock(rk, reinterpret_cast<quint8 *>(b.data()));
        return b;
    };

    if (m_mode == CTR) {
        QByteArray counter = iv;
        out.reserve(plain.size());
        for (qsizetype pos = 0; pos < plain.size(); pos += m_blockLen) {
            const QByteArray stream = encryptBlock(counter);
            out += xorBytes(plain.mid(pos, m_blockLen), stream);
            for (int i = m_blockLen - 1; i >= 0; --i) {
                counter[i] = static_cast<char>(static_cast<quint8>(counter.at(i)) + 1);
                if (counter.at(i) != 0)
                    break;
            }
        }
    } else {
        QByteArray padded = pad(plain);
        out.reserve(padded.size());
        QByteArray feedback = iv;
        for (qsizetype pos = 0; pos < padded.size(); pos += m_blockLen) {
            const QByteArray block = padded.mid(pos, m_blockLen);
            switch (m_mode) {
            case ECB:
                out += encryptBlock(block);
                break;
            case CBC:
                feedback = encryptBlock(xorBytes(block, feedback));
                out += feedback;
                break;
            case CFB:
                feedback = xorBytes(block, encryptBlock(feedback));
                out += feedback;
                break;
            case OFB:
            default:
                feedback = encryptBlock(feedback);
                out += xorBytes(block, feedback);
                break;
            }
        }
        wipe(padded);
        wipe(feedback);
    }
    wipe(schedule);
    if (ok)
        *ok = true;
    return out;
}

QByteArray QAESEncryption::decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv, bool *ok)
{
    if (ok)
        *ok = false;
    if (!checkInputs(key, iv))
        return {};
    if (m_mode != CTR && cipher.size() % m_blockLen != 0)
        return {};
    if (m_mode == CTR || m_mode == OFB) {
        // Both are their own inverse; OFB input is whole blocks, so no padding is added.
        if (m_mode == OFB) {
            QByteArray schedule = expandKey(key);
            const auto *rk = reinterpret_cast<const quint8 *>(schedule.constData());
            QByteArray out;
            QByteArray stream = iv;
            for (qsizetype pos = 0; pos < cipher.size(); pos += m_blockLen) {
                cipherBlock(rk, reinterpret_cast<quint8 *>(stream.data()));
                out += xorBytes(cipher.mid(pos, m_blockLen), stream);
            }
            wipe(stream);
            wipe(schedule);
            if (ok)
                *ok = true;
            return out;
        }
        return encrypt(cipher, key, iv, ok);
    }
    QByteArray schedule = expandKey(key);
    const auto *rk = reinterpret_cast<const quint8 *>(schedule.constData());
    QByteArray out;
    out.reserve(cipher.size());
    QByteArray feedback = iv;
    for (qsizetype pos = 0; pos < cipher.size(); pos += m_blockLen) {
        const QByteArray block = cipher.mid(pos, m_blockLen);
        if (m_mode == CFB) {
            QByteArray stream = feedback;
            cipherBlock(rk, reinterpret_cast<quint8 *>(stream.data()));
            out += xorBytes(block, stream);
            feedback = block;
            continue;
        }
        QByteArray b = block;
        invCipherBlock(rk, reinterpret_cast<quint8 *>(b.data()));
        if (m_mode == CBC) {
            out += xorBytes(b, feedback);
            feedback = block;
        } else {
            out += b;
        }
    }
    wipe(schedule);
    if (ok)
        *ok = true;
    return out;
}

QByteArray QAESEncryption::removePadding(const QByteArray &data, bool *ok)
{
    return RemovePadding(data, static_cast<Padding>(m_padding), ok);
}

QByteArray QAESEncryption::Encrypt(KeySize keySize, Mode mode, const QByteArray &plain, const QByteArray &key,
                                   const QByteArray &iv, Padding padding, bool *ok)
{
    return QAESEncryption(keySize, mode, padding).encrypt(plain, key, iv, ok);
}

QByteArray QAESEncryption::Decrypt(KeySize keySize, Mode mode, const QByteArray &cipher, const QByteArray &key,
                                   const QByteArray &iv, Padding padding, bool *ok)
{
    return QAESEncryption(keySize, mode, padding).decrypt(cipher, key, iv, ok);
}

QByteArray QAESEncryption::ExpandKey(KeySize keySize, Mode mode, const QByteArray &key)
{
    return QAESEncryption(keySize, mode, ISO).expandKey(key);
}

QByteArray QAESEncryption::RemovePadding(const QByteArray &data, Padding padding, bool *ok)
{
    if (ok)
        *ok = false;
    if (data.isEmpty()) {
        if (ok)
            *ok = true;
        return data;
    }
    switch (padding) {
    case PKCS7: {
        const int n = static_cast<quint8>(data.back());
        bool valid = n >= 1 && n <= 16 && n <= data.size();
        for (int i = 1; valid && i <= n; ++i)
            valid = static_cast<quint8>(data.at(data.size() - i)) == n;
        if (!valid) {
            qWarning().noquote() << "QAESEncryption::RemovePadding: invalid PKCS7 padding — buffer returned unchanged";
            return data;
        }
        if (ok)
            *ok = true;
        return data.left(data.size() - n);
    }
    case ZERO: {
        qsizetype end = data.size();
        while (end > 0 && data.at(end - 1) == '\0')
            --end;
        if (ok)
            *ok = true;
        return data.left(end);
    }
    case ISO: {
        qsizetype last = data.size() - 1;
        while (last >= 0 && data.at(last) == '\0')
            --last;
        if (ok)
            *ok = true;
        if (last >= 0 && static_cast<quint8>(data.at(last)) == 0x80)
            return data.left(last);
        return data;
    }
    default:
        if (ok)
            *ok = true;
        return data;
    }
}

QByteArray QAESEncryption::DeriveKey(const QByteArray &password, const QByteArray &salt, KeySize keySize,
                                     QCryptographicHash::Algorithm hash, int iterations)
{
    if (password.isEmpty() || salt.isEmpty() || iterations < 1 || iterations > 500000)
        return {};
    int length = 0;
    switch (keySize) {
    case AES_128:
        length = 16;
        break;
    case AES_192:
        length = 24;
        break;
    case AES_256:
        length = 32;
        break;
    default:
        return {};
    }
    QMessageAuthenticationCode mac(hash, password);
    QByteArray output;
    for (quint32 block = 1; output.size() < length; ++block) {
        QByteArray counter(4, '\0');
        counter[0] = static_cast<char>(block >> 24);
        counter[1] = static_cast<char>(block >> 16);
        counter[2] = static_cast<char>(block >> 8);
        counter[3] = static_cast<char>(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int j = 2; j <= iterations; ++j) {
            mac.reset();
            mac.addData(u);
            QByteArray next = mac.result();
            wipe(u);
            u = next;
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = static_cast<char>(t.at(k) ^ u.at(k));
        }
        output += t;
        wipe(u);
        wipe(t);
    }
    QByteArray key = output.left(length);
    wipe(output);
    return key;
}
