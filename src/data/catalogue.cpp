#include "data/catalogue.h"

#include "data/accounts.h"
#include "data/answerkey.h"
#include "data/answers.h"
#include "data/bank.h"
#include "data/dberror.h"
#include "data/exchangequeries.h"
#include "data/marks.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/roles.h"
#include "data/room.h"
#include "data/schema.h"
#include "data/writable.h"

namespace qorvel {

QString Statement::text(bool onServer) const {
    const QStringView t = onServer ? server : file;
    if (t.isEmpty())
        throw DbError(QStringLiteral("数据库错误: 语句 %1 不能在%2上运行")
                          .arg(QString::fromUtf8(name),
                               onServer ? QStringLiteral("服务器") : QStringLiteral("数据库文件")));
    // The text stays where it is written; only its place is handed on.
    return QString::fromRawData(t.data(), t.size());
}

QString Statement::text(const QSqlDatabase& db) const {
    return text(IsServer(db));
}

bool IsServer(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

const Statement& ForKind(const KindStatements& set, const QString& kind) {
    const qsizetype at = KindNames().indexOf(kind);
    if (at < 0 || !IsKindName(kind)) throw DbError(QStringLiteral("未知的题目类型: ") + kind);
    return set.at(static_cast<std::size_t>(at));
}

const QList<const Statement*>& Catalogue() {
    static const QList<const Statement*> all = [] {
        QList<const Statement*> list;
        const auto kinds = [&](const KindStatements& set) {
            for (const Statement& s : set)
                list << &s;
        };
        using namespace sql;
        // bank
        for (const KindStatements* set :
             {&Question, &HighestQuestionId, &LowestQuestionId, &QuestionsUpTo, &QuestionIds,
              &QuestionExists, &QuestionsOfDifficulty, &QuestionsOfDifficultyAndCategory,
              &QuestionTextsOfPaper, &QuestionForDocument, &QuestionEditor, &InsertQuestion,
              &ExportQuestions, &StandardAnswerOf})
            kinds(*set);
        list << &CategoryNames << &SchoolNames << &ClassNames << &CategoryEditor << &SchoolEditor
             << &ClassEditor << &InsertCategory << &InsertSchool << &InsertClass;
        // papers
        list << &PaperNameUsed << &PaperContents << &PaperDocumentRows << &PaperRowsOfKind
             << &FirstPaperRowOfKind << &KindPoints << &PaperKinds << &InsertPaperRow
             << &InsertChosenQuestion << &DeletePaperQuestion << &DeletePaperRows << &PaperList
             << &StudentPaperList << &CataloguePaperList << &CatalogueStudentPaperList
             << &JumpingPaperList() << &JumpingStudentPaperList() << &PaperListIndex;
        // answers and the exam clock
        list << &StoreAnswer << &StoreMark << &RecordAnswer << &RecordAnswerColumns << &RecordMark
             << &KindMarks << &PaperStudents << &PaperMarks << &DeletePaperRecords
             << &DeleteQuestionRecords << &RecordExamStart << &ExamStart << &DeleteExamStarts;
        // people
        list << &StudentExamNumber << &StudentCategory << &ExamNumberHolders << &StudentOfExamNumber
             << &ExamNumbers << &TeacherNames << &TeachersNamed << &SetTeacherPassword
             << &TeacherEditor << &StudentEditor << &InsertStudent << &InsertTeacher;
        // accounts
        list << &Accounts << &AccountsNamed << &AccountNames << &SuperAdministrators
             << &AccountsOfName << &SetAccountPassword << &InsertSuperAdministrator;
        // marking and statistics
        list << &MarkingPaperRows << &MarkingQuestionPoints << &MarkingChoiceKeys
             << &MarkingBlankKeys << &MarkingAnswerRecords << &MarkWhereNone << &PaperMarkRecords
             << &StudentClassesOf;
        // exchange
        kinds(QuestionTexts);
        list << &CategoryNamesHeld << &ClassNamesHeld << &SchoolNamesHeld;
        // the server's rights, asked at start-up
        list << &ServerWriteRights << &ServerRoomWriteRights;
        // the exam-room desktop and the role's rights
        list << &RoomSignIn << &RoomPapers << &RoomPaperKinds << &RoomPaperQuestions
             << &RoomQuestion << &RoomExamStart << &RoomStoreAnswer << &RoomAnswer << &Rights;
        // schema
        list << &TableCount << &ExamNumberDuplicates << &TeacherNameDuplicates
             << &UserNameDuplicates;
        for (const schema::Table& t : schema::Tables())
            list << &CountRowsOf(t.name);
        return list;
    }();
    return all;
}

} // namespace qorvel
