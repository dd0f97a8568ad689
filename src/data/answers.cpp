#include "data/answers.h"

namespace qorvel::sql {

// The four columns that identify a record.
#define QORVEL_RECORD_FILE u"试卷名称=? And 学生ID=? And 题目类型=? And 题目编号=?"
#define QORVEL_RECORD_SERVER(a, b, c, d)                                                           \
    u"lower(\"试卷名称\" COLLATE \"C\") = lower(" a u" COLLATE \"C\") "                            \
    u"AND lower(\"学生ID\" COLLATE \"C\") = lower(" b u" COLLATE \"C\") "                          \
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower(" c u" COLLATE \"C\") AND \"题目编号\" = " d

const Statement StoreAnswer{
    "answers.store",
    u"Insert Into 试卷Log (试卷名称, 题目类型, 题目编号, 题目分值, 类型, 学生ID, 答案) "
    u"Values (?, ?, ?, ?, ?, ?, ?) On Conflict (试卷名称, 学生ID, 题目类型, 题目编号) Do Update "
    u"Set "
    u"题目分值=excluded.题目分值, 类型=excluded.类型, 答案=excluded.答案",
    u"INSERT INTO \"试卷Log\" (\"试卷名称\", \"题目类型\", \"题目编号\", \"题目分值\", \"类型\", "
    u"\"学生ID\", "
    u"\"答案\") VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (lower(\"试卷名称\" COLLATE "
    u"\"C\"), "
    u"lower(\"学生ID\" COLLATE \"C\"), lower(\"题目类型\" COLLATE \"C\"), \"题目编号\") DO UPDATE "
    u"SET "
    u"\"题目分值\" = excluded.\"题目分值\", \"类型\" = excluded.\"类型\", \"答案\" = "
    u"excluded.\"答案\""};

const Statement StoreMark{"answers.storeMark",
                          u"Update 试卷Log Set 得分=? Where " QORVEL_RECORD_FILE,
                          u"UPDATE \"试卷Log\" SET \"得分\" = $1 WHERE " QORVEL_RECORD_SERVER(
                              u"$2", u"$3", u"$4", u"$5")};

// The record key is unique: no order to state.
const Statement RecordAnswer{
    "answers.answer", u"Select [答案] From [试卷Log] Where " QORVEL_RECORD_FILE,
    u"SELECT \"答案\" FROM \"试卷Log\" WHERE " QORVEL_RECORD_SERVER(u"$1", u"$2", u"$3", u"$4")};
const Statement RecordAnswerColumns{
    "answers.answerColumns", u"Select 题目分值, 类型, 答案 From 试卷Log Where " QORVEL_RECORD_FILE,
    u"SELECT \"题目分值\", \"类型\", \"答案\" FROM \"试卷Log\" WHERE " QORVEL_RECORD_SERVER(
        u"$1", u"$2", u"$3", u"$4")};
const Statement RecordMark{
    "answers.mark", u"Select 得分 From 试卷Log Where " QORVEL_RECORD_FILE,
    u"SELECT \"得分\" FROM \"试卷Log\" WHERE " QORVEL_RECORD_SERVER(u"$1", u"$2", u"$3", u"$4")};

const Statement KindMarks{
    "answers.kindMarks",
    u"Select 得分 From 试卷Log Where 试卷名称=? And 学生ID=? And 题目类型=? Order By rowid",
    u"SELECT \"得分\" FROM \"试卷Log\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE "
    u"\"C\") "
    u"AND lower(\"学生ID\" COLLATE \"C\") = lower($2 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($3 COLLATE \"C\") ORDER BY rowid"};

const Statement PaperStudents{"answers.paperStudents",
                              u"Select * From qryStudentExamLog Where 试卷名称=?",
                              u"SELECT \"试卷名称\", \"学生ID\" FROM \"qryStudentExamLog\" "
                              u"WHERE \"试卷名称键\" = lower($1 COLLATE \"C\") ORDER BY rowid"};

const Statement PaperMarks{
    "answers.paperMarks",
    u"SELECT [学生ID], [题目类型], [题目编号], [得分] FROM [试卷Log] WHERE [试卷名称]=? ORDER BY "
    u"rowid",
    u"SELECT \"学生ID\", \"题目类型\", \"题目编号\", \"得分\" FROM \"试卷Log\" "
    u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") ORDER BY rowid"};

const Statement DeletePaperRecords{
    "answers.deletePaper", u"DELETE FROM 试卷Log WHERE 试卷名称=?",
    u"DELETE FROM \"试卷Log\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\")"};

const Statement DeleteQuestionRecords{
    "answers.deleteQuestion",
    u"Delete From 试卷Log Where 试卷名称 = ? And 题目类型 = ? And 题目编号 = ?",
    u"DELETE FROM \"试卷Log\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"AND lower(\"题目类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") AND \"题目编号\" = $3"};

const Statement RecordExamStart{
    "clock.recordStart",
    u"Insert Or Ignore Into 考试计时 (试卷名称, 学生ID, 开始时间) Values (?, ?, ?)",
    u"INSERT INTO \"考试计时\" (\"试卷名称\", \"学生ID\", \"开始时间\") VALUES ($1, $2, $3) "
    u"ON CONFLICT DO NOTHING"};

const Statement ExamStart{"clock.start",
                          u"Select 开始时间 From 考试计时 Where 试卷名称=? And 学生ID=?",
                          u"SELECT \"开始时间\" FROM \"考试计时\" WHERE lower(\"试卷名称\" COLLATE "
                          u"\"C\") = lower($1 COLLATE \"C\") "
                          u"AND lower(\"学生ID\" COLLATE \"C\") = lower($2 COLLATE \"C\")"};

const Statement DeleteExamStarts{
    "clock.deletePaper", u"DELETE FROM 考试计时 WHERE 试卷名称=?",
    u"DELETE FROM \"考试计时\" WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\")"};

#undef QORVEL_RECORD_FILE
#undef QORVEL_RECORD_SERVER

} // namespace qorvel::sql
