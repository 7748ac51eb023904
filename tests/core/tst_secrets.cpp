#include "support/TestEnvironment.h"

#include "core/DeviceIdManager.h"
#include "core/LocalSecret.h"
#include "core/QAESEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxPlatform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

using tivra::platform::LinuxPlatform;
using tivra::platform::LinuxSystem;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {
QSettings *settings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

// A value of the "v3" form as earlier versions wrote it.
QString v3Value(const QString &text, const QString &deviceId, const QString &salt = QStringLiteral("RivenLoom_Harbinge_Moss"))
{
    const QByteArray key = QCryptographicHash::hash((deviceId + QLatin1Char('|') + salt).toUtf8(),
                                                    QCryptographicHash::Sha256);
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QAESEncryption::Encrypt(QAESEncryption::AES_256, QAESEncryption::CBC, text.toUtf8(), key,
                                                      iv, QAESEncryption::ISO);
    return QString::fromLatin1((iv + cipher).toBase64());
}

QString storedDeviceId()
{
    DeviceIdManager::instance()->initializeDeviceId();
    return DeviceIdManager::instance()->deviceId();
}
} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::unique_ptr<QSettings> s(settings());
        s->setValue(QStringLiteral("device/hardware_id"), QStringLiteral("disk_TESTSERIAL"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("1 byte") << "a";
        QTest::newRow("15 bytes") << "abcdefghijklmno";
        QTest::newRow("16 bytes") << "abcdefghijklmnop";
        QTest::newRow("17 bytes") << "abcdefghijklmnopq";
        QTest::newRow("31 bytes") << "abcdefghijklmnopqrstuvwxyz01234";
        QTest::newRow("CJK") << "密码：登录令牌 ✓";
        QTest::newRow("16 bytes ending E7 80 80") << QStringLiteral("abcdefghijklm瀀");
        QTest::newRow("token-like") << "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MDAwMDAwMDB9.c2lnbmF0dXJl";
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString first = encryptLocalSecret(text);
        const QString second = encryptLocalSecret(text);
        QVERIFY(!first.isEmpty());
        QVERIFY2(first != second, "a new IV for every value");
        QVERIFY(isCurrentLocalSecret(first, localSecretFormat()));
        QCOMPARE(decryptLocalSecret(first, localSecretFormat()), text);
        QCOMPARE(decryptLocalSecret(second, localSecretFormat()), text);
        // The tag stored beside an older value does not matter for a current one.
        QCOMPARE(decryptLocalSecret(first, QStringLiteral("v3")), text);
    }

    void emptyInAndOut()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        QCOMPARE(encryptLocalSecret(QString()), QString());
        for (const QString &tag : {QString(), QStringLiteral("v3"), QStringLiteral("v4"), QStringLiteral("x")})
            QCOMPARE(decryptLocalSecret(QString(), tag), QString());
    }

    void foreignAndAlteredValuesReadAsNothing()
    {
        FakePlatform here;
        QString value;
        {
            ScopedPlatform use(here);
            value = encryptLocalSecret(QStringLiteral("correct horse battery staple"));
        }
        FakePlatform elsewhere;
        elsewhere.fakeSystem().setSecretKey(QByteArray(32, '\x11'));
        {
            ScopedPlatform use(elsewhere);
            QCOMPARE(decryptLocalSecret(value, localSecretFormat()), QString());
        }
        ScopedPlatform use(here);
        const QByteArray raw = QByteArray::fromBase64(value.mid(4).toLatin1());
        for (int pos : {0, 15, 16, 20, int(raw.size()) - 33, int(raw.size()) - 1}) {
            QByteArray altered = raw;
            altered[pos] = static_cast<char>(altered.at(pos) ^ 0x01);
            const QString tampered = QStringLiteral("$v4$") + QString::fromLatin1(altered.toBase64());
            QVERIFY2(decryptLocalSecret(tampered, localSecretFormat()).isEmpty(), qPrintable(QString::number(pos)));
        }
        QVERIFY(decryptLocalSecret(value.left(value.size() - 8), localSecretFormat()).isEmpty());
        QVERIFY(decryptLocalSecret(value + QStringLiteral("AAAA"), localSecretFormat()).isEmpty());
        QVERIFY(decryptLocalSecret(value.mid(4), localSecretFormat()).isEmpty());  // tag v4 without the form
        // Without the platform's key nothing is written and nothing read.
        here.fakeSystem().setSecretKey(QByteArray(), 5);
        QCOMPARE(decryptLocalSecret(value, localSecretFormat()), QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^encryptLocalSecret: ")));
        QCOMPARE(encryptLocalSecret(QStringLiteral("x")), QString());
    }

    void settingsFileAloneDoesNotReveal()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString value = encryptLocalSecret(QStringLiteral("my password"));
        // What earlier versions could do with the settings file (device id and
        // built-in salt) gets nowhere with the current form.
        const QString body = value.mid(4);
        QVERIFY(decryptLocalSecret(body, QStringLiteral("v3")) != QStringLiteral("my password"));
        QVERIFY(!value.contains(storedDeviceId()));
    }

    void survivesRestartWithTheLinuxKeyFile()
    {
        QString value;
        {
            LinuxPlatform first(LinuxPlatform::Kind::Headless);
            ScopedPlatform use(first);
            value = encryptLocalSecret(QStringLiteral("session token 令牌"));
            QVERIFY(!value.isEmpty());
        }
        const QString keyPath = LinuxSystem::secretKeyPath();
        QVERIFY(QFile::exists(keyPath));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(keyPath).absolutePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        std::unique_ptr<QSettings> s(settings());
        QVERIFY(QFileInfo(keyPath).absolutePath() != QFileInfo(s->fileName()).absolutePath());
        {
            LinuxPlatform second(LinuxPlatform::Kind::Headless);
            ScopedPlatform use(second);
            QCOMPARE(decryptLocalSecret(value, localSecretFormat()), QStringLiteral("session token 令牌"));
            QVERIFY(!second.system().localSecretKey(true).created);
        }
        // Another install's key: the value reads as nothing.
        QFile::remove(keyPath);
        {
            LinuxPlatform third(LinuxPlatform::Kind::Headless);
            ScopedPlatform use(third);
            QCOMPARE(decryptLocalSecret(value, localSecretFormat()), QString());
            QVERIFY(third.system().localSecretKey(true).created);
        }
    }

    void readsTheV3Form_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "password123";
        QTest::newRow("16 bytes") << "0123456789abcdef";
        QTest::newRow("CJK") << "中文密码";
    }
    void readsTheV3Form()
    {
        QFETCH(QString, text);
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString value = v3Value(text, storedDeviceId());
        QCOMPARE(decryptLocalSecret(value, QStringLiteral("v3")), text);
        QVERIFY(!isCurrentLocalSecret(value, QStringLiteral("v3")));
    }

    void v3Edges()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString id = storedDeviceId();
        QCOMPARE(decryptLocalSecret(QString::fromLatin1(QByteArray(16, 'i').toBase64()), QStringLiteral("v3")), QString());
        QCOMPARE(decryptLocalSecret(QString::fromLatin1(QByteArray(33, 'i').toBase64()), QStringLiteral("v3")), QString());
        // Written under another device id: noise, which reads as nothing.
        const QString foreign = v3Value(QStringLiteral("a password of some length, long enough"), QStringLiteral("disk_OTHER"));
        QCOMPARE(decryptLocalSecret(foreign, QStringLiteral("v3")), QString());
        // "V3" is not the v3 form: the value is read as the XOR form.
        const QString value = v3Value(QStringLiteral("secret"), id);
        QVERIFY(decryptLocalSecret(value, QStringLiteral("V3")) != QStringLiteral("secret"));
        // The salt is a setting now, with the old built-in value as default.
        {
            std::unique_ptr<QSettings> s(settings());
            s->setValue(QStringLiteral("security/local_secret_salt"), QStringLiteral("another salt"));
        }
        QCOMPARE(decryptLocalSecret(v3Value(QStringLiteral("salted"), id, QStringLiteral("another salt")), QStringLiteral("v3")),
                 QStringLiteral("salted"));
        std::unique_ptr<QSettings> s(settings());
        s->remove(QStringLiteral("security/local_secret_salt"));
    }

    void readsTheXorForm()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString value = encryptLegacyLocalSecret(QStringLiteral("旧密码 old"));
        // Base64 of the text XORed with SHA-256 of the old built-in key.
        const QByteArray stream = QCryptographicHash::hash("KelpTower_MapleKnot_1987", QCryptographicHash::Sha256);
        QByteArray bytes = QStringLiteral("旧密码 old").toUtf8();
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes.at(i) ^ stream.at(i % 32));
        QCOMPARE(value, QString::fromLatin1(bytes.toBase64()));
        for (const QString &tag : {QString(), QStringLiteral("v2"), QStringLiteral("V3")})
            QCOMPARE(decryptLocalSecret(value, tag), QStringLiteral("旧密码 old"));
        QVERIFY(!isCurrentLocalSecret(value, QString()));
    }
};

TIVRA_TEST_MAIN_CORE(TestSecrets)
#include "tst_secrets.moc"
