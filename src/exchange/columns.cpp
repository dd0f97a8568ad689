/*
 * Keeps the column lists as space-separated literals, split on first use into static lists.
 * Callers get references to these shared lists, in the order of the literals.
 */
#include "exchange/columns.h"

#include "data/schema.h"

#include <QHash>

namespace qorvel::exchange {

namespace {
// A single space separates names, so a name cannot contain one, and a doubled space would yield an
// empty column.
QStringList Split(const char* names) {
    return QString::fromUtf8(names).split(QLatin1Char(' '));
}
} // namespace

// The kind must match exactly. An unknown one gets the shared empty list, so the returned
// reference is valid either way.
const QStringList& KindColumns(const QString& kind) {
    static const QHash<QString, QStringList> columns{
        {QStringLiteral("选择题"), Split("题目 答案 A B C D 难易度 类型")},
        {QStringLiteral("填空题"), Split("题目 实际应填空数 K1 K2 K3 K4 K5 难易度 类型")},
        {QStringLiteral("设计题"), Split("题目 答案 答案文档名 题目文档名 难易度 类型")},
        {QStringLiteral("简答题"), Split("题目 答案 难易度 类型")},
        {QStringLiteral("计算题"), Split("题目 答案 公式文档名 难易度 类型")},
    };
    static const QStringList none;
    const auto it = columns.constFind(kind);
    return it == columns.constEnd() ? none : *it;
}

const QStringList& AllQuestionColumns() {
    // Written out by hand: a column added to a kind above must be added here as well.
    static const QStringList all = Split("题目 答案 A B C D 实际应填空数 K1 K2 K3 K4 K5 公式文档名 "
                                         "答案文档名 题目文档名 难易度 类型");
    return all;
}

const QStringList& StudentColumns() {
    static const QStringList columns = Split("班级 考号 名称 年龄 学校 类型");
    return columns;
}

const QStringList& TeacherColumns() {
    static const QStringList columns = Split("教师口令 教师名称 教师年龄 学校 班级");
    return columns;
}

QString AutoNumberColumn(Target target) {
    switch (target) {
    case Target::Questions:
        return QStringLiteral("ID");
    case Target::Students:
        return QStringLiteral("学生编号");
    case Target::Teachers:
        return QStringLiteral("教师编号");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString TargetName(Target target) {
    switch (target) {
    case Target::Questions:
        return QStringLiteral("试题");
    case Target::Students:
        return QStringLiteral("考生");
    case Target::Teachers:
        return QStringLiteral("教师");
    }
    return {};
}

} // namespace qorvel::exchange
