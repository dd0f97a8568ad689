#include "data/roles.h"

#include "data/currentdb.h"
#include "data/dberror.h"
#include "data/pq.h"
#include "data/query.h"
#include "data/schema.h"
#include "data/sqlutil.h"

#include "base/textforms.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qorvel {

namespace sql {

const Statement Rights{
    "roles.rights",
    {},
    u"SELECT coalesce(has_table_privilege(to_regclass('\"tblUser\"'), 'SELECT'), false), "
    u"coalesce(has_function_privilege(to_regprocedure('qorvel_room_sign_in(text, text)'), "
    u"'EXECUTE'), "
    u"false)"};

} // namespace sql

namespace {

// The functions an exam-room role runs, and those they use.
const QStringList& EntryFunctions() {
    static const QStringList f{
        QStringLiteral("qorvel_room_sign_in(text, text)"),
        QStringLiteral("qorvel_room_papers(text)"),
        QStringLiteral("qorvel_room_paper_kinds(text, text)"),
        QStringLiteral("qorvel_room_paper_questions(text, text, text)"),
        QStringLiteral("qorvel_room_question(text, text, text, bigint)"),
        QStringLiteral("qorvel_room_exam_start(text, text, bigint)"),
        QStringLiteral("qorvel_room_store_answer(text, text, text, bigint, text)"),
        QStringLiteral("qorvel_room_answer(text, text, text, bigint)"),
    };
    return f;
}
const QStringList& HelperFunctions() {
    static const QStringList f{
        QStringLiteral("qorvel_room_student(text)"),
        QStringLiteral("qorvel_room_category(text)"),
        QStringLiteral("qorvel_room_may_sit(text, text)"),
        QStringLiteral("qorvel_room_question_text(text, bigint)"),
    };
    return f;
}
const QString kSessions = QStringLiteral("qorvel_room_sessions");

QString Dq(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The server's text, "$n" placeholders, its values bound.
Query Run(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    Query q(db, sql);
    q.exec(params);
    return q;
}

// Where our objects are and what the connection's role may do with them.
struct Ours {
    QString schemaName, databaseName;
    QString schema; // quoted
    bool ownsSchema = false;
    QString database; // quoted
    bool ownsDatabase = false;
    QStringList tables;   // quoted and qualified; the program's data
    QStringList readOnly; // the saved queries and the version
    QStringList sequences;
    QStringList entries, helpers; // qualified signatures
};

Ours FindOurs(const QSqlDatabase& db) {
    Ours o;
    {
        Query q = Run(db, QStringLiteral("SELECT n.nspname, pg_has_role(n.nspowner, 'USAGE'), "
                                         "pg_has_role(c.relowner, 'USAGE') "
                                         "FROM pg_catalog.pg_class AS c JOIN "
                                         "pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace "
                                         "WHERE c.oid = to_regclass('\"试卷\"')"));
        if (!q.next()) throw DbError(QStringLiteral("该数据库中没有本系统的表"));
        if (!q.value(2).toBool())
            throw DbError(
                QStringLiteral("只有数据库的所有者 (建立本系统的表的角色) 才能授权或收回权限"));
        o.schemaName = q.value(0).toString();
        o.schema = Dq(o.schemaName);
        o.ownsSchema = q.value(1).toBool();
    }
    {
        Query q = Run(db, QStringLiteral("SELECT current_database(), pg_has_role(datdba, 'USAGE') "
                                         "FROM pg_catalog.pg_database "
                                         "WHERE datname = current_database()"));
        if (q.next()) {
            o.databaseName = q.value(0).toString();
            o.database = Dq(o.databaseName);
            o.ownsDatabase = q.value(1).toBool();
        }
    }
    const auto qualified = [&](const QString& name) {
        return o.schema + QLatin1Char('.') + Dq(name);
    };
    for (const schema::Table& t : schema::Tables()) {
        if (t.savedQuery) {
            o.readOnly << qualified(t.name);
            continue;
        }
        o.tables << qualified(t.name);
        // The auto-number's counter and the stored order's.
        QStringList columns{QStringLiteral("rowid")};
        if (!t.autoNumber().isEmpty()) columns << t.autoNumber();
        for (const QString& c : columns) {
            Query q = Run(db, QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"),
                          {qualified(t.name), c});
            if (q.next() && !q.value(0).isNull()) o.sequences << q.value(0).toString();
        }
    }
    o.readOnly << qualified(QStringLiteral("qorvel_version"));
    for (const QString& f : EntryFunctions())
        o.entries << o.schema + QLatin1Char('.') + f;
    for (const QString& f : HelperFunctions())
        o.helpers << o.schema + QLatin1Char('.') + f;
    return o;
}

// Everything of ours the role may have been given, but the schema and the
// database, which it keeps while it holds rights of either kind.
void RevokeObjects(const QSqlDatabase& db, const Ours& o, const QString& role) {
    const QString to = Dq(role);
    Run(db,
        QStringLiteral("REVOKE ALL ON TABLE %1 FROM %2")
            .arg((o.tables + o.readOnly + QStringList{o.schema + QLatin1Char('.') + Dq(kSessions)})
                     .join(QStringLiteral(", ")),
                 to));
    if (!o.sequences.isEmpty())
        Run(db, QStringLiteral("REVOKE ALL ON SEQUENCE %1 FROM %2")
                    .arg(o.sequences.join(QStringLiteral(", ")), to));
    Run(db, QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM %2")
                .arg((o.entries + o.helpers).join(QStringLiteral(", ")), to));
}

// The role by name: it exists, and rights can hold it back.
void CheckRole(const QSqlDatabase& db, const QString& role) {
    if (role.isEmpty() || HoldsNul(role)) throw DbError(QStringLiteral("角色名无效"));
    Query q = Run(
        db,
        QStringLiteral(
            "SELECT r.rolsuper, pg_has_role(r.oid, c.relowner, 'MEMBER') FROM pg_catalog.pg_roles "
            "AS r, "
            "pg_catalog.pg_class AS c WHERE r.rolname = $1 AND c.oid = to_regclass('\"试卷\"')"),
        {role});
    if (!q.next())
        throw DbError(
            QStringLiteral("服务器上没有数据库角色 %1 (请先用 CREATE ROLE ... LOGIN 建立)")
                .arg(role));
    if (q.value(0).toBool())
        throw DbError(
            QStringLiteral("角色 %1 是超级用户,任何权限都限制不了它,不能用作考场或教务角色")
                .arg(role));
    if (q.value(1).toBool())
        throw DbError(
            QStringLiteral(
                "角色 %1 是本系统的表的所有者或其成员,拥有全部权限,不能用作考场或教务角色")
                .arg(role));
}

void CheckVersion(const QSqlDatabase& db) {
    const int version = schema::StoredVersion(db);
    if (version < schema::kVersion)
        throw DbError(QStringLiteral("数据库的版本 (%1) 早于本程序的 (%2),请先运行 qorvel-newdb "
                                     "--server CONNINFO --upgrade")
                          .arg(version)
                          .arg(schema::kVersion));
}

bool Holds(const QSqlDatabase& db, const QString& check, const QString& role, const QString& object,
           const char* right) {
    Query q = Run(db, check, {role, object, QString::fromLatin1(right)});
    return q.next() && q.value(0).toBool();
}

bool HoldsOnSchema(const QSqlDatabase& db, const QString& role, const QString& schema,
                   const char* right) {
    return Holds(db, QStringLiteral("SELECT has_schema_privilege($1, $2, $3)"), role, schema,
                 right);
}

bool HoldsOnDatabase(const QSqlDatabase& db, const QString& role, const QString& database,
                     const char* right) {
    return Holds(db, QStringLiteral("SELECT has_database_privilege($1, $2, $3)"), role, database,
                 right);
}

} // namespace

DatabaseRights RightsOf(const QSqlDatabase& db) {
    if (!IsServer(db)) return DatabaseRights::Full;
    Query q = Run(db, sql::Rights.text(true));
    if (!q.next()) return DatabaseRights::None;
    if (q.value(0).toBool()) return DatabaseRights::Full;
    if (q.value(1).toBool()) return DatabaseRights::ExamRoom;
    return DatabaseRights::None;
}

std::optional<RoleKind> RoleKindNamed(const QString& word) {
    if (word == QLatin1String("room")) return RoleKind::ExamRoom;
    if (word == QLatin1String("staff")) return RoleKind::Staff;
    return std::nullopt;
}

QStringList GrantRole(const QSqlDatabase& db, const QString& role, RoleKind kind) {
    if (!IsServer(db))
        throw DbError(QStringLiteral("数据库文件没有角色: 能写这个文件的人可以读写其中的一切"));
    QStringList notes;
    ConnectionTransaction(db, [&] {
        const Ours o = FindOurs(db);
        CheckRole(db, role);
        CheckVersion(db);
        const QString to = Dq(role);
        RevokeObjects(db, o, role);
        if (!HoldsOnSchema(db, role, o.schemaName, "USAGE"))
            Run(db, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(o.schema, to));
        if (!o.database.isEmpty() && !HoldsOnDatabase(db, role, o.databaseName, "CONNECT"))
            Run(db, QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(o.database, to));
        if (kind == RoleKind::Staff) {
            Run(db, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE %1 TO %2")
                        .arg(o.tables.join(QStringLiteral(", ")), to));
            Run(db, QStringLiteral("GRANT SELECT ON TABLE %1 TO %2")
                        .arg(o.readOnly.join(QStringLiteral(", ")), to));
            // An auto-number given by hand moves its counter on (the trigger
            // that keeps it runs with the writer's rights).
            if (!o.sequences.isEmpty())
                Run(db, QStringLiteral("GRANT USAGE, SELECT, UPDATE ON SEQUENCE %1 TO %2")
                            .arg(o.sequences.join(QStringLiteral(", ")), to));
        } else {
            Run(db, QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2")
                        .arg(o.entries.join(QStringLiteral(", ")), to));
        }
        // Rights given to every role (PUBLIC) that no grant of ours takes
        // away: the owner is told.
        if (HoldsOnSchema(db, role, o.schemaName, "CREATE"))
            notes << QStringLiteral(
                         "注意: 角色 %1 仍可以在模式 %2 中建立对象 (多半是给 PUBLIC 的权限),"
                         "请执行 REVOKE CREATE ON SCHEMA %2 FROM PUBLIC")
                         .arg(role, o.schemaName);
        if (!o.database.isEmpty() && HoldsOnDatabase(db, role, o.databaseName, "CREATE"))
            notes << QStringLiteral(
                         "注意: 角色 %1 仍可以在数据库 %2 中建立模式,请收回它的 CREATE 权限")
                         .arg(role, o.databaseName);
    });
    return notes;
}

void RevokeRole(const QSqlDatabase& db, const QString& role) {
    if (!IsServer(db))
        throw DbError(QStringLiteral("数据库文件没有角色: 能写这个文件的人可以读写其中的一切"));
    ConnectionTransaction(db, [&] {
        const Ours o = FindOurs(db);
        CheckRole(db, role);
        // Only a database of this version can have given rights of ours.
        CheckVersion(db);
        const QString to = Dq(role);
        RevokeObjects(db, o, role);
        if (o.ownsSchema)
            Run(db, QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM %2").arg(o.schema, to));
        if (o.ownsDatabase && !o.database.isEmpty())
            Run(db, QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM %2").arg(o.database, to));
    });
}

namespace schema {

// An exam-room desktop signs a student in and gets a token for the session;
// every other function takes that token and works for that student only.
// The server keeps only the token's hash, for a day. The functions run with
// their owner's rights (SECURITY DEFINER) and a search path of their own
// schema alone, pg_temp last, so no object a caller makes stands in for
// ours. A text compare folds ASCII letters only, as every statement does.
const QStringList& ExamRoomStatements() {
    static const QStringList statements{
        QString::fromUtf8(R"sql(CREATE TABLE IF NOT EXISTS qorvel_room_sessions (
  token_hash text COLLATE "C" PRIMARY KEY,
  student text COLLATE "C" NOT NULL,
  signed_in timestamptz NOT NULL DEFAULT now()))sql"),
        QString::fromUtf8(R"sql(REVOKE ALL ON TABLE qorvel_room_sessions FROM PUBLIC)sql"),

        // The student a live session signed in, or null.
        QString::fromUtf8(R"sql(CREATE OR REPLACE FUNCTION qorvel_room_student(p_token text)
RETURNS text LANGUAGE sql STABLE AS $f$
  SELECT student FROM qorvel_room_sessions
  WHERE token_hash = encode(sha256(convert_to(p_token, 'UTF8')), 'hex')
    AND signed_in > now() - interval '1 day'
$f$)sql"),
        // A student's category, as the main list looks it up; empty is none.
        QString::fromUtf8(R"sql(CREATE OR REPLACE FUNCTION qorvel_room_category(p_student text)
RETURNS text LANGUAGE sql STABLE AS $f$
  SELECT nullif((SELECT "类型" FROM "学生"
                 WHERE lower("考号" COLLATE "C") = lower(p_student COLLATE "C")
                 ORDER BY "学生编号" LIMIT 1), '')
$f$)sql"),
        // A paper the main list offers the student: of the student's
        // category or of "全部". Never null.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_may_sit(p_student text, p_paper text)
RETURNS boolean LANGUAGE sql STABLE AS $f$
  SELECT p_student IS NOT NULL AND EXISTS (
    SELECT 1 FROM "试卷"
    WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
      AND (lower("类型" COLLATE "C") = lower(qorvel_room_category(p_student) COLLATE "C")
           OR lower("类型" COLLATE "C") = '全部'))
$f$)sql"),
        // A question's text, from the table its kind names exactly.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_question_text(p_kind text, p_id bigint)
RETURNS text LANGUAGE sql STABLE AS $f$
  SELECT CASE p_kind
    WHEN '选择题' THEN (SELECT "题目" FROM "选择题" WHERE "ID" = p_id)
    WHEN '填空题' THEN (SELECT "题目" FROM "填空题" WHERE "ID" = p_id)
    WHEN '设计题' THEN (SELECT "题目" FROM "设计题" WHERE "ID" = p_id)
    WHEN '简答题' THEN (SELECT "题目" FROM "简答题" WHERE "ID" = p_id)
    WHEN '计算题' THEN (SELECT "题目" FROM "计算题" WHERE "ID" = p_id)
  END
$f$)sql"),

        // The sign-in of the entry window: 0 no such exam number, 1 wrong
        // password (the exam number without its first four characters), 2
        // signed in, with the session's token and the stored exam number.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_sign_in(p_number text, p_password text)
RETURNS TABLE (o_outcome integer, o_token text, o_exam_number text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $f$
DECLARE
  stored text;
  made text;
BEGIN
  SELECT "考号" INTO stored FROM "学生"
  WHERE lower("考号" COLLATE "C") = lower(p_number COLLATE "C")
  ORDER BY "学生编号" LIMIT 1;
  IF coalesce(stored, '') = '' THEN
    RETURN QUERY SELECT 0, NULL::text, NULL::text;
    RETURN;
  END IF;
  IF char_length(stored) < 4 OR p_password IS DISTINCT FROM substr(stored, 5) THEN
    RETURN QUERY SELECT 1, NULL::text, NULL::text;
    RETURN;
  END IF;
  DELETE FROM qorvel_room_sessions WHERE signed_in < now() - interval '1 day';
  made := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
  INSERT INTO qorvel_room_sessions (token_hash, student)
  VALUES (encode(sha256(convert_to(made, 'UTF8')), 'hex'), stored);
  RETURN QUERY SELECT 2, made, stored;
END
$f$)sql"),
        // The main list of the signed-in student.
        QString::fromUtf8(R"sql(CREATE OR REPLACE FUNCTION qorvel_room_papers(p_token text)
RETURNS TABLE (o_name text, o_category text)
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $f$
DECLARE
  who text := qorvel_room_student(p_token);
  category text;
BEGIN
  IF who IS NULL THEN
    RETURN;
  END IF;
  category := qorvel_room_category(who);
  RETURN QUERY
    SELECT (array_agg("试卷名称" ORDER BY rowid))[1], (array_agg("类型" ORDER BY rowid))[1]
    FROM "试卷"
    WHERE lower("类型" COLLATE "C") = lower(category COLLATE "C") OR lower("类型" COLLATE "C") = '全部'
    GROUP BY lower("试卷名称" COLLATE "C"), lower("类型" COLLATE "C")
    ORDER BY lower("试卷名称" COLLATE "C") NULLS FIRST, lower("类型" COLLATE "C") NULLS FIRST;
END
$f$)sql"),
        // The kinds of a paper the student may sit, as qryExam gives them.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_paper_kinds(p_token text, p_paper text)
RETURNS TABLE (o_name text, o_kind text)
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $f$
BEGIN
  IF NOT qorvel_room_may_sit(qorvel_room_student(p_token), p_paper) THEN
    RETURN;
  END IF;
  RETURN QUERY
    SELECT "试卷名称", "题目类型" FROM "qryExam"
    WHERE "试卷名称键" = lower(p_paper COLLATE "C") ORDER BY rowid;
END
$f$)sql"),
        // The questions of a kind of such a paper: numbers in the paper's
        // order, each with its text (none for a row spelt otherwise).
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_paper_questions(p_token text, p_paper text, p_kind text)
RETURNS TABLE (o_number bigint, o_text text)
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $f$
BEGIN
  IF NOT qorvel_room_may_sit(qorvel_room_student(p_token), p_paper) THEN
    RETURN;
  END IF;
  RETURN QUERY
    SELECT p."题目编号",
           CASE WHEN p."题目类型" = p_kind THEN qorvel_room_question_text(p_kind, p."题目编号") END
    FROM "试卷" AS p
    WHERE lower(p."试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
      AND lower(p."题目类型" COLLATE "C") = lower(p_kind COLLATE "C")
    ORDER BY p.rowid;
END
$f$)sql"),
        // What the exam window shows of a question the paper holds: the kind
        // of the paper's first row of that kind, the text, a choice's four
        // options and a design question's document. No standard answer.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_question(p_token text, p_paper text, p_kind text, p_number bigint)
RETURNS TABLE (o_kind text, o_text text, o_a text, o_b text, o_c text, o_d text, o_document text)
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $f$
DECLARE
  kind text;
  held boolean;
BEGIN
  IF NOT qorvel_room_may_sit(qorvel_room_student(p_token), p_paper) THEN
    RETURN;
  END IF;
  SELECT "题目类型" INTO kind FROM "试卷"
  WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
    AND lower("题目类型" COLLATE "C") = lower(p_kind COLLATE "C")
  ORDER BY rowid LIMIT 1;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  held := EXISTS (SELECT 1 FROM "试卷"
                  WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
                    AND lower("题目类型" COLLATE "C") = lower(p_kind COLLATE "C")
                    AND "题目编号" = p_number);
  RETURN QUERY
    SELECT kind, CASE WHEN held THEN qorvel_room_question_text(kind, p_number) END,
           c."A", c."B", c."C", c."D", d."题目文档名"
    FROM (SELECT 1) AS one
    LEFT JOIN "选择题" AS c ON held AND kind = '选择题' AND c."ID" = p_number
    LEFT JOIN "设计题" AS d ON held AND kind = '设计题' AND d."ID" = p_number;
END
$f$)sql"),
        // The moment the student first opened the paper: recorded by the
        // first desktop to ask, then read.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_exam_start(p_token text, p_paper text, p_now bigint)
RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $f$
DECLARE
  who text := qorvel_room_student(p_token);
  started bigint;
BEGIN
  IF NOT qorvel_room_may_sit(who, p_paper) THEN
    RETURN NULL;
  END IF;
  INSERT INTO "考试计时" ("试卷名称", "学生ID", "开始时间") VALUES (p_paper, who, p_now)
  ON CONFLICT DO NOTHING;
  SELECT "开始时间" INTO started FROM "考试计时"
  WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
    AND lower("学生ID" COLLATE "C") = lower(who COLLATE "C");
  RETURN started;
END
$f$)sql"),
        // The student's answer to a question the paper holds, new or again;
        // points and category from the paper's first row of the kind. The
        // mark is never written. False when nothing was stored.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_store_answer(p_token text, p_paper text, p_kind text, p_number bigint, p_answer text)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $f$
DECLARE
  who text := qorvel_room_student(p_token);
  points bigint;
  category text;
BEGIN
  IF NOT qorvel_room_may_sit(who, p_paper) OR NOT EXISTS (
      SELECT 1 FROM "试卷"
      WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
        AND lower("题目类型" COLLATE "C") = lower(p_kind COLLATE "C") AND "题目编号" = p_number) THEN
    RETURN false;
  END IF;
  SELECT "题目分值", "类型" INTO points, category FROM "试卷"
  WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
    AND lower("题目类型" COLLATE "C") = lower(p_kind COLLATE "C")
  ORDER BY rowid LIMIT 1;
  INSERT INTO "试卷Log" ("试卷名称", "题目类型", "题目编号", "题目分值", "类型", "学生ID", "答案")
  VALUES (p_paper, p_kind, p_number, points, category, who, p_answer)
  ON CONFLICT (lower("试卷名称" COLLATE "C"), lower("学生ID" COLLATE "C"),
               lower("题目类型" COLLATE "C"), "题目编号")
  DO UPDATE SET "题目分值" = excluded."题目分值", "类型" = excluded."类型", "答案" = excluded."答案";
  RETURN true;
END
$f$)sql"),
        // The student's own record of a question: the answer, its points and
        // category; never the mark.
        QString::fromUtf8(
            R"sql(CREATE OR REPLACE FUNCTION qorvel_room_answer(p_token text, p_paper text, p_kind text, p_number bigint)
RETURNS TABLE (o_answer text, o_points bigint, o_category text)
LANGUAGE plpgsql STABLE SECURITY DEFINER AS $f$
DECLARE
  who text := qorvel_room_student(p_token);
BEGIN
  IF who IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY
    SELECT "答案", "题目分值", "类型" FROM "试卷Log"
    WHERE lower("试卷名称" COLLATE "C") = lower(p_paper COLLATE "C")
      AND lower("学生ID" COLLATE "C") = lower(who COLLATE "C")
      AND lower("题目类型" COLLATE "C") = lower(p_kind COLLATE "C") AND "题目编号" = p_number;
END
$f$)sql"),

        // Each function's search path is the schema it was made in; nobody
        // runs one unless given it (functions are everybody's by default).
        QString::fromUtf8(R"sql(DO $d$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_catalog.pg_proc AS p
           WHERE p.pronamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())
             AND p.proname LIKE 'qorvel\_room\_%'
  LOOP
    EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', f, current_schema());
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f);
  END LOOP;
END
$d$)sql"),
    };
    return statements;
}

void DropExamRoomObjects(const QSqlDatabase& db) {
    const auto drop = [&](const QString& sql) {
        try {
            if (pq::Usable(db)) {
                pq::Command(db, sql);
                return;
            }
            QSqlQuery q(db);
            q.exec(sql);
        } catch (const DbError&) {
        }
    };
    for (const QString& f : EntryFunctions() + HelperFunctions())
        drop(QStringLiteral("DROP FUNCTION IF EXISTS %1 CASCADE").arg(f));
    drop(QStringLiteral("DROP TABLE IF EXISTS %1").arg(kSessions));
}

} // namespace schema

} // namespace qorvel
