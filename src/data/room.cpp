/*
 * Gives the SQL text with which a restricted desktop works through the server's functions. Sign-in
 * yields the token that the other statements pass as their first value. The casts fix each
 * parameter's type, and the aliases turn the functions' output names into the column names the
 * program reads.
 */
#include "data/room.h"

namespace qorvel::sql {

const Statement RoomSignIn{"room.signIn",
                           {},
                           u"SELECT o_outcome, o_token, o_exam_number AS \"考号\" FROM "
                           u"qorvel_room_sign_in($1::text, $2::text)"};

// Without the ORDER BY the server would be free to return the rows in some other order than the
// function's.
const Statement RoomPapers{
    "room.papers",
    {},
    u"SELECT p.o_name AS \"试卷名称\", p.o_category AS \"类型\" "
    u"FROM qorvel_room_papers($1::text) WITH ORDINALITY AS p ORDER BY p.ordinality"};

const Statement RoomPaperKinds{
    "room.paperKinds",
    {},
    u"SELECT p.o_name AS \"试卷名称\", p.o_kind AS \"题目类型\" "
    u"FROM qorvel_room_paper_kinds($1::text, $2::text) WITH ORDINALITY AS p ORDER BY p.ordinality"};

const Statement RoomPaperQuestions{
    "room.paperQuestions",
    {},
    u"SELECT p.o_number AS \"题目编号\", p.o_text AS \"题目\" "
    u"FROM qorvel_room_paper_questions($1::text, $2::text, $3::text) WITH ORDINALITY AS p "
    u"ORDER BY p.ordinality"};

const Statement RoomQuestion{
    "room.question",
    {},
    u"SELECT o_kind AS \"题目类型\", o_text AS \"题目\", o_a AS \"A\", o_b AS \"B\", o_c AS \"C\", "
    u"o_d AS \"D\", o_document AS \"题目文档名\" "
    u"FROM qorvel_room_question($1::text, $2::text, $3::text, $4::bigint)"};

// The clock needs bigint: milliseconds since 1970 run to thirteen digits, while a 32-bit integer
// ends at 2147483647.
const Statement RoomExamStart{
    "room.examStart",
    {},
    u"SELECT qorvel_room_exam_start($1::text, $2::text, $3::bigint) AS \"开始时间\""};

const Statement RoomStoreAnswer{
    "room.storeAnswer",
    {},
    u"SELECT qorvel_room_store_answer($1::text, $2::text, $3::text, $4::bigint, $5::text)"};

const Statement RoomAnswer{
    "room.answer",
    {},
    u"SELECT o_answer AS \"答案\", o_points AS \"题目分值\", o_category AS \"类型\" "
    u"FROM qorvel_room_answer($1::text, $2::text, $3::text, $4::bigint)"};

} // namespace qorvel::sql
