#include "support/CannotRun.h"
#include "support/TestEnvironment.h"

#include "core/QAESEncryption.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The four plaintext blocks of the SP 800-38A examples.
const QByteArray kSpPlain = hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const QByteArray kSpIv = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray kSpCtrIv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const QByteArray kKey128 = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kKey192 = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const QByteArray kKey256 = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
} // namespace

class TestAes : public QObject
{
    Q_OBJECT

private slots:
    void fips197SingleBlock_data()
    {
        QTest::addColumn<int>("keySize");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("AES-128") << int(QAESEncryption::AES_128) << hex("000102030405060708090a0b0c0d0e0f")
                                 << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("AES-192") << int(QAESEncryption::AES_192)
                                 << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                                 << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("AES-256") << int(QAESEncryption::AES_256)
                                 << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                                 << hex("8ea2b7ca516745bfeafc49904b496089");
    }
    void fips197SingleBlock()
    {
        QFETCH(int, keySize);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);
        const QByteArray plain = hex("00112233445566778899aabbccddeeff");
        const auto size = static_cast<QAESEncryption::KeySize>(keySize);
        bool ok = false;
        QCOMPARE(QAESEncryption::Encrypt(size, QAESEncryption::ECB, plain, key, {}, QAESEncryption::ZERO, &ok), cipher);
        QVERIFY(ok);
        QCOMPARE(QAESEncryption::Decrypt(size, QAESEncryption::ECB, cipher, key, {}, QAESEncryption::ZERO, &ok), plain);
        QVERIFY(ok);
    }

    void sp80038a_data()
    {
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("cipher");
        using A = QAESEncryption;
        QTest::newRow("ECB-AES128") << int(A::AES_128) << int(A::ECB) << kKey128 << QByteArray()
                                    << hex("3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
                                           "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4");
        QTest::newRow("ECB-AES192") << int(A::AES_192) << int(A::ECB) << kKey192 << QByteArray()
                                    << hex("bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
                                           "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e");
        QTest::newRow("ECB-AES256") << int(A::AES_256) << int(A::ECB) << kKey256 << QByteArray()
                                    << hex("f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
                                           "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7");
        QTest::newRow("CBC-AES128") << int(A::AES_128) << int(A::CBC) << kKey128 << kSpIv
                                    << hex("7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
                                           "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");
        QTest::newRow("CBC-AES192") << int(A::AES_192) << int(A::CBC) << kKey192 << kSpIv
                                    << hex("4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
                                           "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd");
        QTest::newRow("CBC-AES256") << int(A::AES_256) << int(A::CBC) << kKey256 << kSpIv
                                    << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
                                           "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");
        QTest::newRow("CFB128-AES128") << int(A::AES_128) << int(A::CFB) << kKey128 << kSpIv
                                       << hex("3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
                                              "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6");
        QTest::newRow("OFB-AES128") << int(A::AES_128) << int(A::OFB) << kKey128 << kSpIv
                                    << hex("3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825"
                                           "9740051e9c5fecf64344f7a82260edcc 304c6528f659c77866a510d9c1d6ae5e");
        QTest::newRow("CTR-AES128") << int(A::AES_128) << int(A::CTR) << kKey128 << kSpCtrIv
                                    << hex("874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
                                           "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee");
        QTest::newRow("CTR-AES256") << int(A::AES_256) << int(A::CTR) << kKey256 << kSpCtrIv
                                    << hex("601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
                                           "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6");
    }
    void sp80038a()
    {
        QFETCH(int, keySize);
        QFETCH(int, mode);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, cipher);
        const auto k = static_cast<QAESEncryption::KeySize>(keySize);
        const auto m = static_cast<QAESEncryption::Mode>(mode);
        bool ok = false;
        QCOMPARE(QAESEncryption::Encrypt(k, m, kSpPlain, key, iv, QAESEncryption::ZERO, &ok).toHex(), cipher.toHex());
        QVERIFY(ok);
        QCOMPARE(QAESEncryption::Decrypt(k, m, cipher, key, iv, QAESEncryption::ZERO, &ok).toHex(), kSpPlain.toHex());
        QVERIFY(ok);
        if (m == QAESEncryption::CTR) {
            // CTR needs no whole blocks: any prefix encrypts to the same prefix.
            QCOMPARE(QAESEncryption::Encrypt(k, m, kSpPlain.left(37), key, iv).toHex(), cipher.left(37).toHex());
        }
    }

    void ctrCounterCarries()
    {
        const QByteArray iv = hex("000102030405060708090a0b0c0dffff");
        const QByteArray zeros(32, '\0');
        const QByteArray stream = QAESEncryption::Encrypt(QAESEncryption::AES_128, QAESEncryption::CTR, zeros, kKey128, iv);
        const QByteArray block0 = QAESEncryption::Encrypt(QAESEncryption::AES_128, QAESEncryption::ECB, iv, kKey128, {},
                                                          QAESEncryption::ZERO);
        const QByteArray block1 = QAESEncryption::Encrypt(QAESEncryption::AES_128, QAESEncryption::ECB,
                                                          hex("000102030405060708090a0b0c0e0000"), kKey128, {},
                                                          QAESEncryption::ZERO);
        QCOMPARE(stream.toHex(), (block0 + block1).toHex());
        const QByteArray allOnes(16, '\xff');
        const QByteArray wrap = QAESEncryption::Encrypt(QAESEncryption::AES_128, QAESEncryption::CTR, zeros, kKey128, allOnes);
        QCOMPARE(wrap.mid(16).toHex(), QAESEncryption::Encrypt(QAESEncryption::AES_128, QAESEncryption::ECB,
                                                               QByteArray(16, '\0'), kKey128, {}, QAESEncryption::ZERO)
                                           .toHex());
    }

    void refusedInputs_data()
    {
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<bool>("accepted");
        using A = QAESEncryption;
        QTest::newRow("256-bit key of 31 bytes") << int(A::AES_256) << int(A::CBC) << QByteArray(31, 'k') << kSpIv << false;
        QTest::newRow("256-bit key of 33 bytes") << int(A::AES_256) << int(A::CBC) << QByteArray(33, 'k') << kSpIv << false;
        QTest::newRow("128-bit key for AES-256") << int(A::AES_256) << int(A::ECB) << kKey128 << QByteArray() << false;
        QTest::newRow("CBC without IV") << int(A::AES_256) << int(A::CBC) << kKey256 << QByteArray() << false;
        QTest::newRow("CBC with 15-byte IV") << int(A::AES_256) << int(A::CBC) << kKey256 << kSpIv.left(15) << false;
        QTest::newRow("CTR with 17-byte IV") << int(A::AES_128) << int(A::CTR) << kKey128 << kSpIv + 'x' << false;
        QTest::newRow("ECB ignores the IV") << int(A::AES_256) << int(A::ECB) << kKey256 << QByteArray() << true;
        QTest::newRow("ECB with a stray IV") << int(A::AES_128) << int(A::ECB) << kKey128 << QByteArray(3, 'i') << true;
    }
    void refusedInputs()
    {
        QFETCH(int, keySize);
        QFETCH(int, mode);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(bool, accepted);
        const auto k = static_cast<QAESEncryption::KeySize>(keySize);
        const auto m = static_cast<QAESEncryption::Mode>(mode);
        bool ok = !accepted;
        const QByteArray out = QAESEncryption::Encrypt(k, m, QByteArray("some plain text"), key, iv, QAESEncryption::PKCS7, &ok);
        QCOMPARE(ok, accepted);
        QCOMPARE(out.isEmpty(), !accepted);
        ok = !accepted;
        QAESEncryption::Decrypt(k, m, QByteArray(16, 'c'), key, iv, QAESEncryption::PKCS7, &ok);
        QCOMPARE(ok, accepted);
    }

    void decryptLengthRule()
    {
        bool ok = true;
        QVERIFY(QAESEncryption::Decrypt(QAESEncryption::AES_256, QAESEncryption::CBC, QByteArray(17, 'c'), kKey256, kSpIv,
                                        QAESEncryption::ISO, &ok)
                    .isEmpty());
        QVERIFY(!ok);
        QCOMPARE(QAESEncryption::Decrypt(QAESEncryption::AES_256, QAESEncryption::CTR, QByteArray(17, 'c'), kKey256, kSpIv,
                                         QAESEncryption::ISO, &ok)
                     .size(),
                 17);
        QVERIFY(ok);
    }

    void paddingRoundTrips_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("cipherSize");
        using A = QAESEncryption;
        QTest::newRow("PKCS7 one block gets a second") << int(A::PKCS7) << int(A::CBC) << QByteArray(16, 'a') << 32;
        QTest::newRow("PKCS7 15 bytes") << int(A::PKCS7) << int(A::CBC) << QByteArray(15, 'a') << 16;
        QTest::newRow("ISO 17 bytes") << int(A::ISO) << int(A::CBC) << QByteArray(17, 'a') << 32;
        QTest::newRow("ISO aligned ending in 0x80 zero") << int(A::ISO) << int(A::CBC)
                                                         << QByteArray(14, 'a') + char(0x80) + char(0) << 32;
        QTest::newRow("ISO aligned CJK ending E7 80 80") << int(A::ISO) << int(A::OFB)
                                                         << QStringLiteral("一二三四瀀").toUtf8().left(15) + char(0x80) << 32;
        QTest::newRow("ISO in CFB") << int(A::ISO) << int(A::CFB) << QByteArray("x") << 16;
        QTest::newRow("PKCS7 in ECB, empty") << int(A::PKCS7) << int(A::ECB) << QByteArray() << 16;
    }
    void paddingRoundTrips()
    {
        QFETCH(int, padding);
        QFETCH(int, mode);
        QFETCH(QByteArray, plain);
        QFETCH(int, cipherSize);
        const auto p = static_cast<QAESEncryption::Padding>(padding);
        const auto m = static_cast<QAESEncryption::Mode>(mode);
        const QByteArray cipher = QAESEncryption::Encrypt(QAESEncryption::AES_256, m, plain, kKey256, kSpIv, p);
        QCOMPARE(cipher.size(), cipherSize);
        bool ok = false;
        const QByteArray back = QAESEncryption::RemovePadding(
            QAESEncryption::Decrypt(QAESEncryption::AES_256, m, cipher, kKey256, kSpIv, p), p, &ok);
        QVERIFY(ok);
        QCOMPARE(back.toHex(), plain.toHex());
    }

    void removePadding_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("warns");
        using A = QAESEncryption;
        QTest::newRow("PKCS7 ends in 00") << int(A::PKCS7) << hex("4142430000") << hex("4142430000") << false << true;
        QTest::newRow("PKCS7 ends in 11") << int(A::PKCS7) << hex("414211") << hex("414211") << false << true;
        QTest::newRow("PKCS7 04 after 04 04 03") << int(A::PKCS7) << hex("4103040404") << hex("4103040404") << false << true;
        QTest::newRow("PKCS7 longer than data") << int(A::PKCS7) << hex("0303") << hex("0303") << false << true;
        QTest::newRow("PKCS7 valid") << int(A::PKCS7) << hex("41020202") << hex("4102") << true << false;
        QTest::newRow("PKCS7 whole block") << int(A::PKCS7) << QByteArray(16, '\x10') << QByteArray() << true << false;
        QTest::newRow("ISO last non-zero 41") << int(A::ISO) << hex("41410000") << hex("41410000") << true << false;
        QTest::newRow("ISO ends 80 00 00") << int(A::ISO) << hex("4142800000") << hex("4142") << true << false;
        QTest::newRow("ISO all zero") << int(A::ISO) << hex("000000") << hex("000000") << true << false;
        QTest::newRow("ZERO trailing zeros") << int(A::ZERO) << hex("41000000") << hex("41") << true << false;
        QTest::newRow("ZERO only zeros") << int(A::ZERO) << hex("0000") << QByteArray() << true << false;
        QTest::newRow("empty") << int(A::PKCS7) << QByteArray() << QByteArray() << true << false;
        QTest::newRow("unknown padding") << 9 << hex("410101") << hex("410101") << true << false;
    }
    void removePadding()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QFETCH(bool, ok);
        QFETCH(bool, warns);
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 "QAESEncryption::RemovePadding: invalid PKCS7 padding — buffer returned unchanged");
        bool result = !ok;
        QCOMPARE(QAESEncryption::RemovePadding(data, static_cast<QAESEncryption::Padding>(padding), &result).toHex(),
                 expected.toHex());
        QCOMPARE(result, ok);
    }

    void keySchedule()
    {
        // FIPS-197 A.1: the last word of the AES-128 schedule of 2b7e1516...
        const QByteArray w = QAESEncryption::ExpandKey(QAESEncryption::AES_128, QAESEncryption::ECB, kKey128);
        QCOMPARE(w.size(), 176);
        QCOMPARE(w.right(4).toHex(), QByteArray("b6630ca6"));
        const QByteArray w256 = QAESEncryption::ExpandKey(QAESEncryption::AES_256, QAESEncryption::ECB, kKey256);
        QCOMPARE(w256.size(), 240);
        QCOMPARE(w256.right(4).toHex(), QByteArray("706c631e"));  // FIPS-197 A.3, w59
        QCOMPARE(QAESEncryption::ExpandKey(QAESEncryption::AES_192, QAESEncryption::ECB, kKey192).size(), 208);
    }

    void deriveKey_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        // RFC 6070 (PBKDF2-HMAC-SHA1), cut to the key size.
        QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 0 << 1
                                     << hex("0c60c80f961f0e71f3a9b524af601206");
        QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 0 << 4096
                                         << hex("4b007901b765489abead49d926f721d0");
        QTest::newRow("two blocks for AES-192") << QByteArray("passwordPASSWORDpassword")
                                                << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 1 << 4096
                                                << hex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f070");
        QTest::newRow("0 iterations") << QByteArray("p") << QByteArray("s") << 2 << 0 << QByteArray();
        QTest::newRow("500001 iterations") << QByteArray("p") << QByteArray("s") << 2 << 500001 << QByteArray();
        QTest::newRow("empty password") << QByteArray() << QByteArray("s") << 2 << 1 << QByteArray();
        QTest::newRow("empty salt") << QByteArray("p") << QByteArray() << 2 << 1 << QByteArray();
        QTest::newRow("unknown key size") << QByteArray("p") << QByteArray("s") << 5 << 1 << QByteArray();
    }
    void deriveKey()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, keySize);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        QCOMPARE(QAESEncryption::DeriveKey(password, salt, static_cast<QAESEncryption::KeySize>(keySize),
                                           QCryptographicHash::Sha1, iterations)
                     .toHex(),
                 expected.toHex());
    }

    void deriveKeyUpperBound()
    {
        const QByteArray key = QAESEncryption::DeriveKey("pw", "salt", QAESEncryption::AES_256,
                                                         QCryptographicHash::Sha256, 500000);
        QCOMPARE(key.size(), 32);
    }

    void agreesWithOpenSsl_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("length");
        using A = QAESEncryption;
        QTest::newRow("aes-256-cbc") << "aes-256-cbc" << int(A::AES_256) << int(A::CBC) << 100;
        QTest::newRow("aes-192-cbc") << "aes-192-cbc" << int(A::AES_192) << int(A::CBC) << 1;
        QTest::newRow("aes-128-ecb") << "aes-128-ecb" << int(A::AES_128) << int(A::ECB) << 48;
        QTest::newRow("aes-256-ctr") << "aes-256-ctr" << int(A::AES_256) << int(A::CTR) << 77;
    }
    void agreesWithOpenSsl()
    {
        QFETCH(QString, cipher);
        QFETCH(int, keySize);
        QFETCH(int, mode);
        QFETCH(int, length);
        TIVRA_REQUIRE_PROGRAM("openssl");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        auto random = [](int n) {
            QByteArray b(n, '\0');
            for (char &c : b)
                c = static_cast<char>(QRandomGenerator::global()->bounded(256));
            return b;
        };
        const int keyBytes = 16 + 8 * keySize;
        const QByteArray key = random(keyBytes);
        const QByteArray iv = random(16);
        const QByteArray plain = random(length);
        const auto m = static_cast<QAESEncryption::Mode>(mode);
        QStringList args{QStringLiteral("enc"), QLatin1Char('-') + cipher, QStringLiteral("-K"),
                         QString::fromLatin1(key.toHex())};
        if (m != QAESEncryption::ECB)
            args << QStringLiteral("-iv") << QString::fromLatin1(iv.toHex());
        QProcess process;
        process.start(openssl, args);
        QVERIFY(process.waitForStarted());
        process.write(plain);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        const QByteArray expected = process.readAllStandardOutput();
        // openssl pads CBC and ECB with PKCS#7 and leaves CTR unpadded.
        const QByteArray ours = QAESEncryption::Encrypt(static_cast<QAESEncryption::KeySize>(keySize), m, plain, key,
                                                        m == QAESEncryption::ECB ? QByteArray() : iv,
                                                        QAESEncryption::PKCS7);
        QCOMPARE(ours.toHex(), expected.toHex());
    }
};

TIVRA_TEST_MAIN_CORE(TestAes)
#include "tst_aes.moc"
