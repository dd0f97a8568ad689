/*
 * Builds the data and the main window that the composition tests share: question tables and
 * categories are filled through plain SQL, and the rows a window wrote are read back the same way.
 * FakeMain stands in for the main window and counts refreshes in a static member, so the tests
 * need no pointer to it but must set it back to 0 themselves. Closed windows go only when
 * FlushDeletes runs, so call it before checking that one is gone.
 */
#pragma once
// Shared arrangements of the composition tests: a stand-in main window that
// counts list refreshes, and questions put straight into the bank.

#include "app/forms.h"
#include "app/hub.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QVariant>
#include <QVector>

namespace qorvel::test {

class FakeMain : public Form, public MainHub {
public:
    FakeMain() : Form(QStringLiteral("frmMain")) {}
    void ListViewLoadData() override { ++refreshes; }
    void Logo() override {}
    QProgressBar* ProgressBar() override { return nullptr; }
    static inline int refreshes = 0;
};

inline void RegisterFakeMain() {
    if (!IsFormRegistered(QStringLiteral("frmMain")))
        RegisterForm(QStringLiteral("frmMain"), [] { return new FakeMain; });
}

inline void AddQuestion(TestEnv& env, const QString& kind, int id, const QString& category,
                        const QString& difficulty = QStringLiteral("一般")) {
    // The kind is the table's name, which SQL cannot take as a bound value, so it is pasted in.
    env.exec(
        QStringLiteral("Insert Into [%1] (ID, 题目, 难易度, 类型) Values (?, ?, ?, ?)").arg(kind),
        {id, QStringLiteral("%1 %2").arg(kind).arg(id), difficulty, category});
}

inline void AddQuestions(TestEnv& env, const QString& kind, const QVector<int>& ids,
                         const QString& category = QStringLiteral("数学")) {
    if (ids.isEmpty()) return;
    env.direct().transaction();
    for (int id : ids)
        AddQuestion(env, kind, id, category);
    env.direct().commit();
}

// Both ends count; Range(1, 0) is empty, which stands for an empty table.
inline QVector<int> Range(int first, int last) {
    QVector<int> ids;
    for (int i = first; i <= last; ++i)
        ids.append(i);
    return ids;
}

inline void AddCategories(TestEnv& env, const QStringList& names) {
    for (const QString& n : names)
        env.exec(QStringLiteral("Insert Into 类型 (类型名称) Values (?)"), {n});
}

// Rows of 试卷 for a paper, in stored order: kind, id, score, category.
inline QList<QVariantList> PaperRows(TestEnv& env, const QString& paper) {
    // Tests compare these rows by position, so the order must not depend on an index.
    return env.rows(QStringLiteral("Select 题目类型, 题目编号, 题目分值, 类型 From 试卷 "
                                   "Where 试卷名称 = ? Order By rowid"),
                    {paper});
}

inline int CountPaperRows(TestEnv& env, const QString& paper) {
    return env.scalar(QStringLiteral("Select Count(*) From 试卷 Where 试卷名称 = ?"), {paper})
        .toInt();
}

// Lets a closed window go.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qorvel::test
