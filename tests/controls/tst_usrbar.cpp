// The edit toolbar: its state table, the role check, DelInfo and its size.

#include "app/forms.h"
#include "base/signin.h"
#include "base/twips.h"
#include "controls/usrbar.h"
#include "support/testenv.h"

#include <QPushButton>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {
// Enabled state of 新增 编辑 删除 保存 取消 关闭 as six letters (1 enabled).
QString Buttons(const UsrBar& bar) {
    // The letters follow the order of the list below, so "111011" means that all but 保存 are
    // enabled.
    QString s;
    for (QPushButton* b :
         {bar.IsBAddNew, bar.IsBEdit, bar.IsBDelData, bar.IsBSave, bar.IsBCancel, bar.IsBClose})
        s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}
} // namespace

// The bar is driven through real button clicks, and its signals, button states, state number and
// message boxes are compared with tables. The last test checks its fixed layout.
class TestUsrBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, so a role set for one row does not carry over to the
    // next.
    void cleanup() { SignIn() = SignInState(); }

    // Clicks in order; "s" is 保存 with SaveStatic(true) in the handler, "S"
    // without it, "1" AddNewEnable before the rest.
    void stateTable_data() {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("events");
        // At rest 保存 alone is disabled; 取消 can be clicked even with nothing to cancel.
        QTest::newRow("fresh") << ""
                               << "1"
                               << "111011" << 0 << "";
        // While adding or editing the first three buttons go off and the last three are on.
        QTest::newRow("新增") << "a"
                              << "1"
                              << "000111" << 1 << "A";
        QTest::newRow("编辑") << "e"
                              << "1"
                              << "000111" << 2 << "E";
        QTest::newRow("新增 保存 ok") << "as"
                                      << "1"
                                      << "111011" << 0 << "AS";
        // After a failed save the buttons stay as they were while adding, yet the state number is
        // already back to 0. The number alone therefore does not tell whether an entry is still
        // open.
        QTest::newRow("新增 保存 failed") << "aS"
                                          << "1"
                                          << "000111" << 0 << "AS";
        QTest::newRow("编辑 取消") << "ec"
                                   << "1"
                                   << "111011" << 0 << "EC";
        QTest::newRow("新增 取消 编辑") << "ace"
                                        << "1"
                                        << "000111" << 2 << "ACE";
        // After AddNewEnable a click on 新增 raises its signal but does not enter the adding state.
        // It turns off 新增 itself and leaves 编辑 and 删除 on.
        QTest::newRow("single add") << "1a"
                                    << "1"
                                    << "011011" << 0 << "A";
        // A disabled button raises nothing.
        QTest::newRow("single add twice") << "1aa"
                                          << "1"
                                          << "011011" << 0 << "A";
        QTest::newRow("删除 super") << "d"
                                    << "1"
                                    << "111011" << 0 << "D";
        // 删除 is disabled while adding, so the click raises neither the signal nor a message.
        QTest::newRow("删除 while adding") << "ad"
                                           << "1"
                                           << "000111" << 1 << "A";
        QTest::newRow("删除 after 编辑 取消") << "ecd"
                                              << "1"
                                              << "111011" << 0 << "ECD";
        // For a role other than "1" the button stays enabled. The click is answered with a message
        // in place of the signal, and the same holds for "x1" and for an empty role.
        QTest::newRow("删除 level 2") << "d"
                                      << "2"
                                      << "111011" << 0 << "";
        QTest::newRow("删除 level 3") << "d"
                                      << "3"
                                      << "111011" << 0 << "";
        QTest::newRow("删除 not a number") << "d"
                                           << "x1"
                                           << "111011" << 0 << "";
        QTest::newRow("删除 signed out") << "d"
                                         << ""
                                         << "111011" << 0 << "";
        QTest::newRow("关闭") << "x"
                              << "1"
                              << "111011" << 0 << "X";
    }
    // Plays the clicks of one row on a bar inside a form, then compares everything that can be
    // seen from outside.
    void stateTable() {
        QFETCH(QString, clicks);
        QFETCH(QString, role);
        QFETCH(QString, buttons);
        QFETCH(int, state);
        QFETCH(QString, events);
        TestEnv env(false);
        // The role has to be in place before the clicks, because a click on 删除 depends on it.
        SignIn().roleCode = role;
        Form holder(QStringLiteral("frmBarTest"));
        auto* bar = new UsrBar(&holder);
        QString seen;
        bool saveWorks = false;
        connect(bar, &UsrBar::AddNew, [&] { seen += 'A'; });
        connect(bar, &UsrBar::Edit, [&] { seen += 'E'; });
        connect(bar, &UsrBar::DelData, [&] { seen += 'D'; });
        connect(bar, &UsrBar::Cancel, [&] { seen += 'C'; });
        connect(bar, &UsrBar::CloseForm, [&] { seen += 'X'; });
        // The handler stands in for a form that saves its data. Calling SaveStatic(true) from
        // inside it reports success and brings the bar back to rest; without that call the buttons
        // stay in the editing pattern.
        connect(bar, &UsrBar::Save, [&] {
            seen += 'S';
            if (saveWorks) bar->SaveStatic(true);
        });
        // The form must be visible first, or the check at the end could not tell that 关闭 closed
        // it.
        holder.show();
        for (QChar c : clicks) {
            switch (c.toLatin1()) {
            case '1':
                bar->AddNewEnable();
                break;
            case 'a':
                bar->IsBAddNew->click();
                break;
            case 'e':
                bar->IsBEdit->click();
                break;
            case 'd':
                bar->IsBDelData->click();
                break;
            case 'c':
                bar->IsBCancel->click();
                break;
            case 'x':
                bar->IsBClose->click();
                break;
            case 's':
                // Set before the click, because click() runs the Save handler before it returns.
                saveWorks = true;
                bar->IsBSave->click();
                break;
            case 'S':
                saveWorks = false;
                bar->IsBSave->click();
                break;
            }
        }
        QCOMPARE(seen, events);
        QCOMPARE(Buttons(*bar), buttons);
        QCOMPARE(bar->CurrentSate(), state);
        // Holds for these rows because the one that clicks a disabled 删除, "ad", has role "1" and
        // so expects no message either.
        const bool refused = clicks.contains('d') && role != QLatin1String("1");
        QCOMPARE(env.desk.prompts(),
                 refused ? QStringList{QStringLiteral("你没有权限删除")} : QStringList{});
        // The handler for CloseForm only notes the event, so it is the bar that closes the form.
        QCOMPARE(holder.isVisible(), !clicks.contains('x'));
    }

    void delInfo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("asked");
        // With no name there is nothing to ask about, and the result is true at once. The queued
        // No would make it false if a box were shown.
        QTest::newRow("empty") << QString() << int(Answer::No) << true << false;
        QTest::newRow("yes") << QStringLiteral("张三") << int(Answer::Yes) << true << true;
        QTest::newRow("no") << QStringLiteral("张三") << int(Answer::No) << false << true;
    }
    void delInfo() {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(bool, asked);
        TestEnv env(false);
        env.desk.queueAnswer(Answer(answer));
        UsrBar bar;
        QCOMPARE(bar.DelInfo(name), result);
        QCOMPARE(env.desk.prompts(),
                 asked ? QStringList{QStringLiteral("您确定要删除 张三 的信息?")} : QStringList{});
        // Looked at only when a box was shown, since the list of messages is empty otherwise.
        if (asked) QCOMPARE(env.desk.messages[0].kind, MsgKind::YesNo);
    }

    void sizeAndPlaces() {
        TestEnv env(false);
        Form holder(QStringLiteral("frmBarTest"));
        holder.setCaption(QStringLiteral("工具"));
        auto* bar = new UsrBar(&holder);
        // The bar does not take the size it is given but returns to its own. The width of 4935 is
        // the left edge of the last button, 4200, plus its width of 735.
        bar->resize(10, 500);
        QCOMPARE(bar->size(), QSize(Twips(4935), Twips(305)));
        const QStringList captions{"新增", "编辑", "删除", "保存", "取消", "关闭"};
        // The steps of 840 are a button width of 735 and a gap of 105.
        const int lefts[] = {0, 840, 1680, 2520, 3360, 4200};
        int i = 0;
        for (const char* name :
             {"IsBAddNew", "IsBEdit", "IsBDelData", "IsBSave", "IsBCancel", "IsBClose"}) {
            // Found by object name, so the names are part of what is checked and not just the
            // members.
            auto* b = bar->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY(b);
            QCOMPARE(b->text(), captions[i]);
            QCOMPARE(b->geometry(), QRect(Twips(lefts[i]), 0, Twips(735), Twips(300)));
            QCOMPARE(b->font().family(), QStringLiteral("Verdana"));
            ++i;
        }
        holder.show();
        // The shown title is the caption with a fixed ending added, not the caption alone.
        QCOMPARE(holder.windowTitle(), QStringLiteral("工具-QorvelQorvel"));
    }
};

QTEST_MAIN(TestUsrBar)
#include "tst_usrbar.moc"
