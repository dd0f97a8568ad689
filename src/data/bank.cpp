#include "data/bank.h"

namespace qorvel::sql {

// A question by its number (the exam and grading windows).
const KindStatements Question{{
    {"bank.question.选择题", u"Select * From [选择题] Where ID=?",
     u"SELECT \"ID\", \"题目\", \"答案\", \"A\", \"B\", \"C\", \"D\", \"难易度\", \"类型\" FROM "
     u"\"选择题\" WHERE \"ID\" = $1"},
    {"bank.question.填空题", u"Select * From [填空题] Where ID=?",
     u"SELECT \"ID\", \"题目\", \"实际应填空数\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\", "
     u"\"难易度\", \"类型\" FROM \"填空题\" WHERE \"ID\" = $1"},
    {"bank.question.设计题", u"Select * From [设计题] Where ID=?",
     u"SELECT \"ID\", \"题目\", \"答案\", \"答案文档名\", \"题目文档名\", \"难易度\", \"类型\" "
     u"FROM \"设计题\" WHERE \"ID\" = $1"},
    {"bank.question.简答题", u"Select * From [简答题] Where ID=?",
     u"SELECT \"ID\", \"题目\", \"答案\", \"难易度\", \"类型\" FROM \"简答题\" WHERE \"ID\" = $1"},
    {"bank.question.计算题", u"Select * From [计算题] Where ID=?",
     u"SELECT \"ID\", \"题目\", \"答案\", \"公式文档名\", \"难易度\", \"类型\" FROM \"计算题\" "
     u"WHERE \"ID\" = $1"},
}};

// The highest and lowest question numbers of a kind (random composition).
const KindStatements HighestQuestionId{{
    {"bank.highestQuestionId.选择题", u"Select Max(ID) From [选择题]",
     u"SELECT max(\"ID\") FROM \"选择题\""},
    {"bank.highestQuestionId.填空题", u"Select Max(ID) From [填空题]",
     u"SELECT max(\"ID\") FROM \"填空题\""},
    {"bank.highestQuestionId.设计题", u"Select Max(ID) From [设计题]",
     u"SELECT max(\"ID\") FROM \"设计题\""},
    {"bank.highestQuestionId.简答题", u"Select Max(ID) From [简答题]",
     u"SELECT max(\"ID\") FROM \"简答题\""},
    {"bank.highestQuestionId.计算题", u"Select Max(ID) From [计算题]",
     u"SELECT max(\"ID\") FROM \"计算题\""},
}};

const KindStatements LowestQuestionId{{
    {"bank.lowestQuestionId.选择题", u"Select Min(ID) From [选择题]",
     u"SELECT min(\"ID\") FROM \"选择题\""},
    {"bank.lowestQuestionId.填空题", u"Select Min(ID) From [填空题]",
     u"SELECT min(\"ID\") FROM \"填空题\""},
    {"bank.lowestQuestionId.设计题", u"Select Min(ID) From [设计题]",
     u"SELECT min(\"ID\") FROM \"设计题\""},
    {"bank.lowestQuestionId.简答题", u"Select Min(ID) From [简答题]",
     u"SELECT min(\"ID\") FROM \"简答题\""},
    {"bank.lowestQuestionId.计算题", u"Select Min(ID) From [计算题]",
     u"SELECT min(\"ID\") FROM \"计算题\""},
}};

// How many questions a kind has, counted up to the number asked for.
const KindStatements QuestionsUpTo{{
    {"bank.questionsUpTo.选择题", u"Select Count(*) From (Select 1 From [选择题] Limit ?)",
     u"SELECT count(*) FROM (SELECT 1 FROM \"选择题\" LIMIT $1) AS q"},
    {"bank.questionsUpTo.填空题", u"Select Count(*) From (Select 1 From [填空题] Limit ?)",
     u"SELECT count(*) FROM (SELECT 1 FROM \"填空题\" LIMIT $1) AS q"},
    {"bank.questionsUpTo.设计题", u"Select Count(*) From (Select 1 From [设计题] Limit ?)",
     u"SELECT count(*) FROM (SELECT 1 FROM \"设计题\" LIMIT $1) AS q"},
    {"bank.questionsUpTo.简答题", u"Select Count(*) From (Select 1 From [简答题] Limit ?)",
     u"SELECT count(*) FROM (SELECT 1 FROM \"简答题\" LIMIT $1) AS q"},
    {"bank.questionsUpTo.计算题", u"Select Count(*) From (Select 1 From [计算题] Limit ?)",
     u"SELECT count(*) FROM (SELECT 1 FROM \"计算题\" LIMIT $1) AS q"},
}};

// Every question number of a kind as one text, "1,2,5", in number order (a
// covering index would hand them out in its own).
const KindStatements QuestionIds{{
    {"bank.questionIds.选择题",
     u"Select group_concat(ID) From (Select ID From [选择题] Where ID Is Not Null Order By ID)",
     u"SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"选择题\" WHERE \"ID\" IS NOT "
     u"NULL"},
    {"bank.questionIds.填空题",
     u"Select group_concat(ID) From (Select ID From [填空题] Where ID Is Not Null Order By ID)",
     u"SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"填空题\" WHERE \"ID\" IS NOT "
     u"NULL"},
    {"bank.questionIds.设计题",
     u"Select group_concat(ID) From (Select ID From [设计题] Where ID Is Not Null Order By ID)",
     u"SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"设计题\" WHERE \"ID\" IS NOT "
     u"NULL"},
    {"bank.questionIds.简答题",
     u"Select group_concat(ID) From (Select ID From [简答题] Where ID Is Not Null Order By ID)",
     u"SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"简答题\" WHERE \"ID\" IS NOT "
     u"NULL"},
    {"bank.questionIds.计算题",
     u"Select group_concat(ID) From (Select ID From [计算题] Where ID Is Not Null Order By ID)",
     u"SELECT string_agg(\"ID\"::text, ',' ORDER BY \"ID\") FROM \"计算题\" WHERE \"ID\" IS NOT "
     u"NULL"},
}};

// Whether a question of that number exists.
const KindStatements QuestionExists{{
    {"bank.questionExists.选择题", u"Select 1 From [选择题] Where ID = ?",
     u"SELECT 1 FROM \"选择题\" WHERE \"ID\" = $1"},
    {"bank.questionExists.填空题", u"Select 1 From [填空题] Where ID = ?",
     u"SELECT 1 FROM \"填空题\" WHERE \"ID\" = $1"},
    {"bank.questionExists.设计题", u"Select 1 From [设计题] Where ID = ?",
     u"SELECT 1 FROM \"设计题\" WHERE \"ID\" = $1"},
    {"bank.questionExists.简答题", u"Select 1 From [简答题] Where ID = ?",
     u"SELECT 1 FROM \"简答题\" WHERE \"ID\" = $1"},
    {"bank.questionExists.计算题", u"Select 1 From [计算题] Where ID = ?",
     u"SELECT 1 FROM \"计算题\" WHERE \"ID\" = $1"},
}};

// The manual composition list: questions of a difficulty, of any category or
// of one, in number order.
const KindStatements QuestionsOfDifficulty{{
    {"bank.questionsOfDifficulty.选择题",
     u"Select ID, 题目 From [选择题] Where 难易度 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"选择题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficulty.填空题",
     u"Select ID, 题目 From [填空题] Where 难易度 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"填空题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficulty.设计题",
     u"Select ID, 题目 From [设计题] Where 难易度 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"设计题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficulty.简答题",
     u"Select ID, 题目 From [简答题] Where 难易度 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"简答题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficulty.计算题",
     u"Select ID, 题目 From [计算题] Where 难易度 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"计算题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") ORDER BY \"ID\""},
}};

const KindStatements QuestionsOfDifficultyAndCategory{{
    {"bank.questionsOfDifficultyAndCategory.选择题",
     u"Select ID, 题目 From [选择题] Where 难易度 = ? And 类型 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"选择题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") AND lower(\"类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficultyAndCategory.填空题",
     u"Select ID, 题目 From [填空题] Where 难易度 = ? And 类型 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"填空题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") AND lower(\"类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficultyAndCategory.设计题",
     u"Select ID, 题目 From [设计题] Where 难易度 = ? And 类型 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"设计题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") AND lower(\"类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficultyAndCategory.简答题",
     u"Select ID, 题目 From [简答题] Where 难易度 = ? And 类型 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"简答题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") AND lower(\"类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY \"ID\""},
    {"bank.questionsOfDifficultyAndCategory.计算题",
     u"Select ID, 题目 From [计算题] Where 难易度 = ? And 类型 = ? Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"计算题\" WHERE lower(\"难易度\" COLLATE \"C\") = lower($1 "
     u"COLLATE \"C\") AND lower(\"类型\" COLLATE \"C\") = lower($2 COLLATE \"C\") ORDER BY \"ID\""},
}};

// The texts of a paper's questions of the kind, by number.
const KindStatements QuestionTextsOfPaper{{
    {"bank.questionTextsOfPaper.选择题",
     u"Select ID, 题目 From [选择题] Where ID In (Select 题目编号 From 试卷 Where 试卷名称=? And "
     u"题目类型=?) Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"选择题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" "
     u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") AND lower(\"题目类型\" "
     u"COLLATE \"C\") = lower($2 COLLATE \"C\")) ORDER BY \"ID\""},
    {"bank.questionTextsOfPaper.填空题",
     u"Select ID, 题目 From [填空题] Where ID In (Select 题目编号 From 试卷 Where 试卷名称=? And "
     u"题目类型=?) Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"填空题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" "
     u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") AND lower(\"题目类型\" "
     u"COLLATE \"C\") = lower($2 COLLATE \"C\")) ORDER BY \"ID\""},
    {"bank.questionTextsOfPaper.设计题",
     u"Select ID, 题目 From [设计题] Where ID In (Select 题目编号 From 试卷 Where 试卷名称=? And "
     u"题目类型=?) Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"设计题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" "
     u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") AND lower(\"题目类型\" "
     u"COLLATE \"C\") = lower($2 COLLATE \"C\")) ORDER BY \"ID\""},
    {"bank.questionTextsOfPaper.简答题",
     u"Select ID, 题目 From [简答题] Where ID In (Select 题目编号 From 试卷 Where 试卷名称=? And "
     u"题目类型=?) Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"简答题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" "
     u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") AND lower(\"题目类型\" "
     u"COLLATE \"C\") = lower($2 COLLATE \"C\")) ORDER BY \"ID\""},
    {"bank.questionTextsOfPaper.计算题",
     u"Select ID, 题目 From [计算题] Where ID In (Select 题目编号 From 试卷 Where 试卷名称=? And "
     u"题目类型=?) Order By ID",
     u"SELECT \"ID\", \"题目\" FROM \"计算题\" WHERE \"ID\" IN (SELECT \"题目编号\" FROM \"试卷\" "
     u"WHERE lower(\"试卷名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") AND lower(\"题目类型\" "
     u"COLLATE \"C\") = lower($2 COLLATE \"C\")) ORDER BY \"ID\""},
}};

// What the paper document shows of a question.
const KindStatements QuestionForDocument{{
    {"bank.questionForDocument.选择题",
     u"SELECT [题目], [A], [B], [C], [D] FROM [选择题] WHERE [ID] = ?",
     u"SELECT \"题目\", \"A\", \"B\", \"C\", \"D\" FROM \"选择题\" WHERE \"ID\" = $1"},
    {"bank.questionForDocument.填空题", u"SELECT [题目] FROM [填空题] WHERE [ID] = ?",
     u"SELECT \"题目\" FROM \"填空题\" WHERE \"ID\" = $1"},
    {"bank.questionForDocument.设计题", u"SELECT [题目], [题目文档名] FROM [设计题] WHERE [ID] = ?",
     u"SELECT \"题目\", \"题目文档名\" FROM \"设计题\" WHERE \"ID\" = $1"},
    {"bank.questionForDocument.简答题", u"SELECT [题目] FROM [简答题] WHERE [ID] = ?",
     u"SELECT \"题目\" FROM \"简答题\" WHERE \"ID\" = $1"},
    {"bank.questionForDocument.计算题", u"SELECT [题目], [公式文档名] FROM [计算题] WHERE [ID] = ?",
     u"SELECT \"题目\", \"公式文档名\" FROM \"计算题\" WHERE \"ID\" = $1"},
}};

// The record editor of the kind (the design's statement on the file).
const KindStatements QuestionEditor{{
    {"bank.questionEditor.选择题", u"select 题目,答案,A,B,C,D,ID,难易度 ,类型  from 选择题",
     u"SELECT \"题目\", \"答案\", \"A\", \"B\", \"C\", \"D\", \"ID\", \"难易度\", \"类型\" FROM "
     u"\"选择题\" ORDER BY \"ID\""},
    {"bank.questionEditor.填空题",
     u"select ID,题目,实际应填空数,K1,K2,K3,K4,K5 ,难易度 ,类型  from 填空题",
     u"SELECT \"ID\", \"题目\", \"实际应填空数\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\", "
     u"\"难易度\", \"类型\" FROM \"填空题\" ORDER BY \"ID\""},
    {"bank.questionEditor.设计题",
     u"select ID,题目,答案,答案文档名,题目文档名,难易度 ,类型  from 设计题",
     u"SELECT \"ID\", \"题目\", \"答案\", \"答案文档名\", \"题目文档名\", \"难易度\", \"类型\" "
     u"FROM \"设计题\" ORDER BY \"ID\""},
    {"bank.questionEditor.简答题", u"select ID,题目,答案 ,难易度 ,类型  from 简答题",
     u"SELECT \"ID\", \"题目\", \"答案\", \"难易度\", \"类型\" FROM \"简答题\" ORDER BY \"ID\""},
    {"bank.questionEditor.计算题", u"select 题目,答案,公式文档名,ID,难易度 ,类型 from 计算题",
     u"SELECT \"题目\", \"答案\", \"公式文档名\", \"ID\", \"难易度\", \"类型\" FROM \"计算题\" "
     u"ORDER BY \"ID\""},
}};

// A new question with every column but its number (imports, demo data).
const KindStatements InsertQuestion{{
    {"bank.insertQuestion.选择题",
     u"INSERT INTO 选择题 (题目, 答案, A, B, C, D, 难易度, 类型) VALUES (?,?,?,?,?,?,?,?)",
     u"INSERT INTO \"选择题\" (\"题目\", \"答案\", \"A\", \"B\", \"C\", \"D\", \"难易度\", "
     u"\"类型\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"},
    {"bank.insertQuestion.填空题",
     u"INSERT INTO 填空题 (题目, 实际应填空数, K1, K2, K3, K4, K5, 难易度, 类型) VALUES "
     u"(?,?,?,?,?,?,?,?,?)",
     u"INSERT INTO \"填空题\" (\"题目\", \"实际应填空数\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\", "
     u"\"难易度\", \"类型\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"},
    {"bank.insertQuestion.设计题",
     u"INSERT INTO 设计题 (题目, 答案, 答案文档名, 题目文档名, 难易度, 类型) VALUES (?,?,?,?,?,?)",
     u"INSERT INTO \"设计题\" (\"题目\", \"答案\", \"答案文档名\", \"题目文档名\", \"难易度\", "
     u"\"类型\") VALUES ($1, $2, $3, $4, $5, $6)"},
    {"bank.insertQuestion.简答题",
     u"INSERT INTO 简答题 (题目, 答案, 难易度, 类型) VALUES (?,?,?,?)",
     u"INSERT INTO \"简答题\" (\"题目\", \"答案\", \"难易度\", \"类型\") VALUES ($1, $2, $3, $4)"},
    {"bank.insertQuestion.计算题",
     u"INSERT INTO 计算题 (题目, 答案, 公式文档名, 难易度, 类型) VALUES (?,?,?,?,?)",
     u"INSERT INTO \"计算题\" (\"题目\", \"答案\", \"公式文档名\", \"难易度\", \"类型\") VALUES "
     u"($1, $2, $3, $4, $5)"},
}};

// Every question of the kind without its number, in number order (export).
const KindStatements ExportQuestions{{
    {"bank.exportQuestions.选择题",
     u"SELECT [题目],[答案],[A],[B],[C],[D],[难易度],[类型] FROM [选择题] ORDER BY [ID]",
     u"SELECT \"题目\", \"答案\", \"A\", \"B\", \"C\", \"D\", \"难易度\", \"类型\" FROM \"选择题\" "
     u"ORDER BY \"ID\""},
    {"bank.exportQuestions.填空题",
     u"SELECT [题目],[实际应填空数],[K1],[K2],[K3],[K4],[K5],[难易度],[类型] FROM [填空题] ORDER "
     u"BY [ID]",
     u"SELECT \"题目\", \"实际应填空数\", \"K1\", \"K2\", \"K3\", \"K4\", \"K5\", \"难易度\", "
     u"\"类型\" FROM \"填空题\" ORDER BY \"ID\""},
    {"bank.exportQuestions.设计题",
     u"SELECT [题目],[答案],[答案文档名],[题目文档名],[难易度],[类型] FROM [设计题] ORDER BY [ID]",
     u"SELECT \"题目\", \"答案\", \"答案文档名\", \"题目文档名\", \"难易度\", \"类型\" FROM "
     u"\"设计题\" ORDER BY \"ID\""},
    {"bank.exportQuestions.简答题",
     u"SELECT [题目],[答案],[难易度],[类型] FROM [简答题] ORDER BY [ID]",
     u"SELECT \"题目\", \"答案\", \"难易度\", \"类型\" FROM \"简答题\" ORDER BY \"ID\""},
    {"bank.exportQuestions.计算题",
     u"SELECT [题目],[答案],[公式文档名],[难易度],[类型] FROM [计算题] ORDER BY [ID]",
     u"SELECT \"题目\", \"答案\", \"公式文档名\", \"难易度\", \"类型\" FROM \"计算题\" ORDER BY "
     u"\"ID\""},
}};

const Statement CategoryNames{"bank.categoryNames", u"Select 类型名称 From 类型",
                              u"SELECT \"类型名称\" FROM \"类型\" ORDER BY \"ID\""};
const Statement SchoolNames{"bank.schoolNames", u"Select 名称 From 学校",
                            u"SELECT \"名称\" FROM \"学校\" ORDER BY \"编号\""};
const Statement ClassNames{"bank.classNames", u"Select 名称 From 班级",
                           u"SELECT \"名称\" FROM \"班级\" ORDER BY \"编号\""};

const Statement CategoryEditor{"bank.categoryEditor", u"select ID,类型名称 from 类型",
                               u"SELECT \"ID\", \"类型名称\" FROM \"类型\" ORDER BY \"ID\""};
const Statement SchoolEditor{"bank.schoolEditor", u"select 编号,名称 from 学校",
                             u"SELECT \"编号\", \"名称\" FROM \"学校\" ORDER BY \"编号\""};
const Statement ClassEditor{"bank.classEditor", u"select 编号,名称 from 班级",
                            u"SELECT \"编号\", \"名称\" FROM \"班级\" ORDER BY \"编号\""};

const Statement InsertCategory{"bank.insertCategory", u"INSERT INTO 类型 (类型名称) VALUES (?)",
                               u"INSERT INTO \"类型\" (\"类型名称\") VALUES ($1)"};
const Statement InsertSchool{"bank.insertSchool", u"INSERT INTO 学校 (名称) VALUES (?)",
                             u"INSERT INTO \"学校\" (\"名称\") VALUES ($1)"};
const Statement InsertClass{"bank.insertClass", u"INSERT INTO 班级 (名称) VALUES (?)",
                            u"INSERT INTO \"班级\" (\"名称\") VALUES ($1)"};

} // namespace qorvel::sql
