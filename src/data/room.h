#pragma once
// Statements of an exam-room desktop: a role that may open no table (see
// roles.h) runs the server's qorvel_room_* functions instead, the session's
// token first. Server only; a text compare folds ASCII letters only, and rows
// come in the order the function gives them (WITH ORDINALITY), which is that
// of the statement the desktop of a full role runs.

#include "data/catalogue.h"

namespace qorvel::sql {

// Values: exam number, password. One row: the outcome (0 no such exam
// number, 1 wrong password, 2 signed in), the session's token and the
// stored exam number.
extern const Statement RoomSignIn;
// The signed-in student's main list, as StudentPaperList: 试卷名称, 类型.
extern const Statement RoomPapers;
// Token, paper: the paper's kinds as PaperKinds gives them.
extern const Statement RoomPaperKinds;
// Token, paper, kind: 题目编号 and 题目 of each of the kind's rows, in the
// paper's order.
extern const Statement RoomPaperQuestions;
// Token, paper, kind, number: 题目类型 of the kind's first row, then 题目, A,
// B, C, D and 题目文档名 of that question.
extern const Statement RoomQuestion;
// Token, paper, the desktop's clock (ms since 1970 UTC): the start kept.
extern const Statement RoomExamStart;
// Token, paper, kind, number, answer: whether it was stored.
extern const Statement RoomStoreAnswer;
// Token, paper, kind, number: the student's own 答案, 题目分值, 类型.
extern const Statement RoomAnswer;

} // namespace qorvel::sql
