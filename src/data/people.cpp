/*
 * Pairs each query on students and teachers in two dialects under one key: first the text for the
 * file, with ? placeholders, then the text for the server, with $n. Both texts of a pair take
 * their values in the same order and return the same columns in the same order, so a change to one
 * has to be made in the other. The server's look-ups fold both sides with lower under the "C"
 * collation, which touches ASCII letters only.
 */
#include "data/people.h"

namespace qorvel::sql {

// A look-up of one value takes the first row: the first stored.
const Statement StudentExamNumber{
    "people.examNumber", u"Select [考号] From [学生] Where 考号=? Order By 学生编号",
    u"SELECT \"考号\" FROM \"学生\" WHERE lower(\"考号\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"ORDER BY \"学生编号\""};

// There is no LIMIT here, so holders of a duplicate number all come back, lowest 学生编号 first.
const Statement StudentCategory{
    "people.category", u"Select [类型] From [学生] Where 考号=? Order By 学生编号",
    u"SELECT \"类型\" FROM \"学生\" WHERE lower(\"考号\" COLLATE \"C\") = lower($1 COLLATE \"C\") "
    u"ORDER BY \"学生编号\""};

// Only the stored side is trimmed: a stored " a01 " matches the value "A01", but the value " A01"
// matches nothing. A null key makes the first test true, so every holder counts. The cast gives $2
// a type, which IS NULL alone would not.
const Statement ExamNumberHolders{"people.examNumberHolders",
                                  u"Select Count(*) From 学生 Where trim(考号) = ? COLLATE NOCASE "
                                  u"And (? Is Null Or 学生编号 <> ?)",
                                  u"SELECT count(*) FROM \"学生\" WHERE lower(btrim(\"考号\") "
                                  u"COLLATE \"C\") = lower($1 COLLATE \"C\") "
                                  u"AND ($2::bigint IS NULL OR \"学生编号\" <> $3)"};

const Statement StudentOfExamNumber{
    "people.studentOfExamNumber",
    u"SELECT [名称], [班级] FROM [学生] WHERE [考号]=? ORDER BY [学生编号] LIMIT 1",
    u"SELECT \"名称\", \"班级\" FROM \"学生\" WHERE lower(\"考号\" COLLATE \"C\") = lower($1 "
    u"COLLATE \"C\") "
    u"ORDER BY \"学生编号\" LIMIT 1"};

// Duplicates and empty strings stay in the result; only nulls are dropped.
const Statement ExamNumbers{
    "people.examNumbers", u"SELECT [考号] FROM [学生] WHERE [考号] IS NOT NULL ORDER BY [学生编号]",
    u"SELECT \"考号\" FROM \"学生\" WHERE \"考号\" IS NOT NULL ORDER BY \"学生编号\""};

const Statement TeacherNames{
    "people.teacherNames",
    u"SELECT [教师名称] FROM [教师] WHERE [教师名称] IS NOT NULL ORDER BY [教师编号]",
    u"SELECT \"教师名称\" FROM \"教师\" WHERE \"教师名称\" IS NOT NULL ORDER BY \"教师编号\""};

const Statement TeachersNamed{
    "people.teachersNamed",
    u"Select 教师编号, 教师名称, 教师口令 From 教师 Where 教师名称=? Order By 教师编号",
    u"SELECT \"教师编号\", \"教师名称\", \"教师口令\" FROM \"教师\" "
    u"WHERE lower(\"教师名称\" COLLATE \"C\") = lower($1 COLLATE \"C\") ORDER BY \"教师编号\""};

// The password is bound before the key. Matching on the key leaves teachers of the same name
// untouched.
const Statement SetTeacherPassword{
    "people.setTeacherPassword", u"UPDATE 教师 SET 教师口令=? WHERE 教师编号=?",
    u"UPDATE \"教师\" SET \"教师口令\" = $1 WHERE \"教师编号\" = $2"};

// Only the server's text fixes the row order.
const Statement TeacherEditor{"people.teacherEditor",
                              u"select 教师编号,教师口令,教师名称,教师年龄,学校,班级 from 教师",
                              u"SELECT \"教师编号\", \"教师口令\", \"教师名称\", \"教师年龄\", "
                              u"\"学校\", \"班级\" FROM \"教师\" "
                              u"ORDER BY \"教师编号\""};

const Statement StudentEditor{"people.studentEditor",
                              u"select 班级,考号,名称,年龄,学生编号,学校 ,类型 from 学生",
                              u"SELECT \"班级\", \"考号\", \"名称\", \"年龄\", \"学生编号\", "
                              u"\"学校\", \"类型\" FROM \"学生\" "
                              u"ORDER BY \"学生编号\""};

// 学生编号 is omitted, so the database has to supply it.
const Statement InsertStudent{
    "people.insertStudent",
    u"INSERT INTO 学生 (班级, 考号, 名称, 年龄, 学校, 类型) VALUES (?,?,?,?,?,?)",
    u"INSERT INTO \"学生\" (\"班级\", \"考号\", \"名称\", \"年龄\", \"学校\", \"类型\") "
    u"VALUES ($1, $2, $3, $4, $5, $6)"};

const Statement InsertTeacher{
    "people.insertTeacher",
    u"INSERT INTO 教师 (教师口令, 教师名称, 教师年龄, 学校, 班级) VALUES (?,?,?,?,?)",
    u"INSERT INTO \"教师\" (\"教师口令\", \"教师名称\", \"教师年龄\", \"学校\", \"班级\") "
    u"VALUES ($1, $2, $3, $4, $5)"};

} // namespace qorvel::sql
