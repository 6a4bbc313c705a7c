/*
 * Checks that an installer signature is accepted only when data, signature and public key belong
 * together. The table-driven test signs a fresh buffer and then spoils at most one of the three
 * inputs per row, while a second test runs the same check on a file on disk.
 */
#include "InstallerSignature.h"
#include "TestSigner.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_InstallerSignature : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void verifyFile();
};

void tst_InstallerSignature::verify_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<bool>("expected");

    QTest::newRow("good") << "good" << true;
    QTest::newRow("tampered data") << "tampered" << false;
    QTest::newRow("other publisher's key") << "wrongkey" << false;
    QTest::newRow("short signature") << "shortsig" << false;
    QTest::newRow("flipped signature bit") << "flipped" << false;
    QTest::newRow("short key") << "shortkey" << false;
    QTest::newRow("no key") << "nokey" << false;
}

void tst_InstallerSignature::verify()
{
    QFETCH(QString, case_);
    QFETCH(bool, expected);

    TestSigner publisher;
    TestSigner other;
    QVERIFY(publisher.isValid() && other.isValid());

    QByteArray data("#!/bin/sh\necho installer\n");
    data += QByteArray(100000, '\x5a');
    QByteArray signature = publisher.sign(data);
    QCOMPARE(signature.size(), InstallerSignature::SignatureSize);
    QByteArray key = publisher.publicKey();

    // The "good" row matches no branch and goes through unchanged.
    if (case_ == QLatin1String("tampered"))
        data[20] = 'X';
    else if (case_ == QLatin1String("wrongkey"))
        key = other.publicKey();
    else if (case_ == QLatin1String("shortsig"))
        signature.chop(1);
    else if (case_ == QLatin1String("flipped"))
        signature[10] = char(signature.at(10) ^ 0x01);
    else if (case_ == QLatin1String("shortkey"))
        key.chop(1);
    else if (case_ == QLatin1String("nokey"))
        key.clear();

    // Built only after the edits above, because two of the rows change the key.
    const InstallerSignature checker(key);
    QCOMPARE(checker.verify(data, signature), expected);
}

void tst_InstallerSignature::verifyFile()
{
    TestSigner publisher;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.bin"));
    const QByteArray data("installer bytes");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    const InstallerSignature checker(publisher.publicKey());
    QVERIFY(checker.verifyFile(path, publisher.sign(data)));
    QVERIFY(!checker.verifyFile(path, publisher.sign("something else")));
    // The signature fits the data, so only the absent file can cause the refusal.
    QVERIFY(!checker.verifyFile(dir.filePath(QStringLiteral("missing.bin")), publisher.sign(data)));
}

QTEST_GUILESS_MAIN(tst_InstallerSignature)
#include "tst_installersignature.moc"
