/*
 * Checks how passwords are hashed, how typed text is checked against what is stored, and how much
 * work a check costs. A stored value that is not a hash is compared as clear text, and when it
 * matches, the result asks for it to be replaced by a hash. A running count of verifications shows
 * that the cost does not depend on what is stored.
 */
#include "base/password.h"

#include <QtTest>

using namespace qorvel;

class TestPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hashVerifies();
    void clearText_data();
    void clearText();
    void sameWorkWhateverIsStored_data();
    void sameWorkWhateverIsStored();
};

void TestPassword::hashVerifies() {
    const QString hash = HashPassword(QStringLiteral("秘密pass"));
    QVERIFY(IsPasswordHash(hash));
    QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
    QVERIFY(!hash.contains(QLatin1String("秘密pass")));
    // Salted: the same password never gives the same string.
    QVERIFY(HashPassword(QStringLiteral("秘密pass")) != hash);

    const PasswordCheck good = VerifyPassword(hash, QStringLiteral("秘密pass"));
    QVERIFY(good.ok);
    QVERIFY(!good.needsRehash);
    QVERIFY(!VerifyPassword(hash, QStringLiteral("秘密PASS")).ok);
    QVERIFY(!VerifyPassword(hash, QString()).ok);
    // An empty password can be hashed and then matches. That differs from an empty stored value,
    // which refuses whatever is typed.
    QVERIFY(VerifyPassword(HashPassword(QString()), QString()).ok);
}

void TestPassword::clearText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::newRow("equal") << "abc123"
                           << "abc123" << true;
    QTest::newRow("case differs") << "abc"
                                  << "ABC" << false;
    QTest::newRow("different") << "abc"
                               << "abd" << false;
    // Nothing stored is no password, not the empty one.
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("missing stored, empty typed") << QString() << "" << false;
    QTest::newRow("empty stored") << ""
                                  << "x" << false;
    QTest::newRow("trailing blank") << "abc"
                                    << "abc " << false;
    // Only the module's own hash form is treated as a hash. A string in another scheme's form is
    // plain text and matches when typed letter for letter.
    QTest::newRow("looks like other hash") << "$2y$10$abc"
                                           << "$2y$10$abc" << true;
}

void TestPassword::clearText() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    // Makes sure the row really takes the clear-text path.
    QVERIFY(!IsPasswordHash(stored));
    const PasswordCheck check = VerifyPassword(stored, typed);
    QCOMPARE(check.ok, ok);
    // Accepted clear passwords are to be replaced by their hash.
    QCOMPARE(check.needsRehash, ok);
}

void TestPassword::sameWorkWhateverIsStored_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("hash") << HashPassword(QStringLiteral("pw"));
    QTest::newRow("clear") << "pw";
    QTest::newRow("empty") << "";
    QTest::newRow("missing") << QString();
}

void TestPassword::sameWorkWhateverIsStored() {
    QFETCH(QString, stored);
    for (const QString& typed : {QStringLiteral("pw"), QStringLiteral("other"), QString()}) {
        // The count runs on through the whole program, so the difference is compared. A refused or
        // missing stored value must cost one verification too, or the time taken would tell the
        // cases apart.
        const quint64 before = PasswordVerifications();
        (void)VerifyPassword(stored, typed);
        QCOMPARE(PasswordVerifications() - before, quint64(1));
    }
    const quint64 before = PasswordVerifications();
    // Takes no stored value, yet spends the same single verification.
    SpendVerifyWork(QStringLiteral("pw"));
    QCOMPARE(PasswordVerifications() - before, quint64(1));
}

QTEST_MAIN(TestPassword)
#include "tst_base_password.moc"
