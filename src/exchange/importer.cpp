#include "exchange/importer.h"

#include "base/password.h"
#include "base/textforms.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/people.h"
#include "data/schema.h"
#include "data/sqlutil.h"
#include "exchange/csv.h"
#include "exchange/office.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>

#include <optional>

namespace qorvel::exchange {

namespace {

// The database compares text with ASCII letters folded, nothing else.
QString Folded(const QString& s) {
    QString out = s.trimmed();
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return out;
}

qsizetype Characters(const QString& s) {
    return s.toUcs4().size();
}

bool BlankRow(const QStringList& row) {
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty()) return false;
    return true;
}

QString Quoted(const QString& s) {
    return QStringLiteral("「") + s + QStringLiteral("」");
}

// The header row of a sheet: which column holds which known name.
struct Header {
    QHash<QString, int> index; // canonical name -> column
    int width = 0;
    [[nodiscard]] bool has(const QString& name) const { return index.contains(name); }
};

// Reads row 1 against the known names; a refusal when it is no usable header.
std::optional<Header> ReadHeader(const Sheet& sheet, const QStringList& known,
                                 const QString& required, QVector<Refusal>& refused) {
    auto refuse = [&](const QString& reason) {
        refused.append({sheet.name, 1, reason + QStringLiteral(",整个工作表未导入")});
        return std::nullopt;
    };
    const QStringList& first = sheet.rows.first();
    Header header;
    header.width = static_cast<int>(first.size());
    QStringList unknown;
    QStringList twice;
    for (int c = 0; c < first.size(); ++c) {
        const QString name = first.at(c).trimmed();
        if (name.isEmpty()) continue;
        QString canonical;
        for (const QString& k : known)
            if (name.compare(k, Qt::CaseInsensitive) == 0) canonical = k;
        if (canonical.isEmpty()) {
            unknown.append(Quoted(name));
        } else if (header.index.contains(canonical)) {
            twice.append(Quoted(canonical));
        } else {
            header.index.insert(canonical, c);
        }
    }
    if (header.index.isEmpty())
        return refuse(QStringLiteral("第 1 行不是表头(没有可识别的列名)"));
    if (!unknown.isEmpty()) return refuse(QStringLiteral("未知的列") + unknown.join(QString()));
    if (!twice.isEmpty()) return refuse(QStringLiteral("列") + twice.join(QString()) +
                                        QStringLiteral("出现了不止一次"));
    if (!header.has(required))
        return refuse(QStringLiteral("缺少列") + Quoted(required));
    return header;
}

// A value in a column without a name would be lost without a word.
std::optional<QString> UnnamedValue(const Header& header, const QStringList& row) {
    for (int c = 0; c < row.size(); ++c) {
        if (row.at(c).trimmed().isEmpty()) continue;
        bool named = false;
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it)
            if (it.value() == c) named = true;
        if (!named) return QStringLiteral("第 %1 列有内容但没有列名").arg(c + 1);
    }
    return std::nullopt;
}

// The database takes no text holding U+0000.
std::optional<QString> NulValue(const Header& header, const QStringList& row) {
    for (int c = 0; c < row.size(); ++c) {
        if (!HoldsNul(row.at(c))) continue;
        QString name;
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it)
            if (it.value() == c) name = it.key();
        return QStringLiteral("第 %1 列%2含有空字符 (U+0000)")
            .arg(c + 1)
            .arg(name.isEmpty() ? QString() : Quoted(name));
    }
    return std::nullopt;
}

QString Cell(const Header& header, const QStringList& row, const QString& column) {
    const auto it = header.index.constFind(column);
    if (it == header.index.constEnd()) return {};
    return row.value(it.value());
}

QVariant Stored(const QString& value) {
    return value.isEmpty() ? QVariant() : QVariant(value);
}

class Planner {
public:
    Planner(Target target, const Existing& existing, const Progress& progress, qint64 total)
        : m_target(target), m_existing(existing), m_progress(progress), m_total(total) {
        m_plan.target = target;
    }

    void sheet(const Sheet& sheet) {
        if (sheet.rows.isEmpty()) return;
        if (BlankRow(sheet.rows.first())) {
            bool data = false;
            for (const QStringList& row : sheet.rows)
                if (!BlankRow(row)) data = true;
            if (data)
                m_plan.refused.append({sheet.name, 1,
                                       QStringLiteral("缺少表头行(第 1 行是空的),整个工作表未导入")});
            step(sheet.rows.size());
            return;
        }
        const std::optional<Header> header = ReadHeader(sheet, known(), required(), m_plan.refused);
        if (!header) {
            step(sheet.rows.size());
            return;
        }
        for (int r = 1; r < sheet.rows.size(); ++r) {
            const QStringList& row = sheet.rows.at(r);
            step(1);
            if (BlankRow(row)) continue;
            const int number = r + 1;
            if (const auto unnamed = UnnamedValue(*header, row)) {
                m_plan.refused.append({sheet.name, number, *unnamed});
                continue;
            }
            if (const auto nul = NulValue(*header, row)) {
                m_plan.refused.append({sheet.name, number, *nul});
                continue;
            }
            const QString reason = this->row(sheet, *header, row, number);
            if (!reason.isEmpty()) m_plan.refused.append({sheet.name, number, reason});
        }
    }

    ImportPlan finish() {
        for (const QString& table : m_order) {
            TableRows& t = m_tables[table];
            if (!t.rows.isEmpty()) m_plan.tables.append(std::move(t));
        }
        return std::move(m_plan);
    }

private:
    Target m_target;
    const Existing& m_existing;
    const Progress& m_progress;
    qint64 m_total;
    qint64 m_done = 0;
    qint64 m_nextReport = 0;
    ImportPlan m_plan;
    QHash<QString, TableRows> m_tables;
    QStringList m_order;
    // Folded key -> where it was first seen in the file.
    QHash<QString, QString> m_seen;

    void step(qint64 n) {
        m_done += n;
        if (m_done >= m_nextReport || m_done >= m_total) {
            Report(m_progress, m_done, m_total);
            m_nextReport = m_done + 1024;
        }
    }

    QStringList known() const {
        QStringList k;
        switch (m_target) {
        case Target::Questions:
            k = AllQuestionColumns();
            k.append(KindColumn());
            break;
        case Target::Students:
            k = StudentColumns();
            break;
        case Target::Teachers:
            k = TeacherColumns();
            break;
        }
        k.append(AutoNumberColumn(m_target));
        return k;
    }

    QString required() const {
        switch (m_target) {
        case Target::Questions:
            return QStringLiteral("题目");
        case Target::Students:
            return QStringLiteral("考号");
        case Target::Teachers:
            return QStringLiteral("教师名称");
        }
        return {};
    }

    void accept(const QString& table, const QStringList& columns, QVariantList values) {
        auto it = m_tables.find(table);
        if (it == m_tables.end()) {
            it = m_tables.insert(table, TableRows{table, columns, {}});
            m_order.append(table);
        }
        it->rows.append(std::move(values));
    }

    // Empty text when the row is accepted, otherwise why not.
    QString row(const Sheet& sheet, const Header& header, const QStringList& row, int number) {
        switch (m_target) {
        case Target::Questions:
            return question(sheet, header, row);
        case Target::Students:
            return student(sheet, header, row, number);
        case Target::Teachers:
            return teacher(sheet, header, row, number);
        }
        return {};
    }

    QString question(const Sheet& sheet, const Header& header, const QStringList& row) {
        QString kind = header.has(KindColumn()) ? Cell(header, row, KindColumn()).trimmed()
                                                : QString();
        if (kind.isEmpty()) kind = sheet.name.trimmed();
        if (!IsKindName(kind)) {
            if (header.has(KindColumn()) && !Cell(header, row, KindColumn()).trimmed().isEmpty())
                return QStringLiteral("未知的题目类型") + Quoted(kind);
            return QStringLiteral("未知的题目类型: 工作表名") + Quoted(sheet.name) +
                   QStringLiteral("不是题目类型,行中也没有「题目类型」");
        }
        const QStringList& columns = KindColumns(kind);
        for (auto it = header.index.cbegin(); it != header.index.cend(); ++it) {
            if (it.key() == KindColumn() || it.key() == AutoNumberColumn(m_target)) continue;
            if (!columns.contains(it.key()) && !row.value(it.value()).trimmed().isEmpty())
                return QStringLiteral("列") + Quoted(it.key()) + QStringLiteral("不属于") + kind;
        }
        if (Cell(header, row, QStringLiteral("题目")).trimmed().isEmpty())
            return QStringLiteral("题目为空");
        QVariantList values;
        values.reserve(columns.size());
        for (const QString& c : columns)
            values.append(Stored(Cell(header, row, c)));
        accept(kind, columns, std::move(values));
        return {};
    }

    QString duplicate(const QString& what, const QString& value, const QString& key,
                      const Sheet& sheet, int number) {
        const auto it = m_seen.constFind(key);
        if (it != m_seen.constEnd())
            return what + Quoted(value) + QStringLiteral("与") + it.value() + QStringLiteral("重复");
        m_seen.insert(
            key, QStringLiteral("工作表 %1 第 %2 行").arg(sheet.name, QString::number(number)));
        return {};
    }

    QString student(const Sheet& sheet, const Header& header, const QStringList& row, int number) {
        // As the sign-in looks it up: full-width forms folded, no blanks around.
        const QString exam = NormalizeExamNumber(Cell(header, row, QStringLiteral("考号")));
        if (exam.isEmpty()) return QStringLiteral("考号为空");
        if (Characters(exam) != 12)
            return QStringLiteral("考号") + Quoted(exam) +
                   QStringLiteral("长度不是 12 个字符(例如 100120060001)");
        const QString key = Folded(exam);
        if (m_existing.examNumbers.contains(key))
            return QStringLiteral("考号") + Quoted(exam) + QStringLiteral("已存在");
        const QString twice = duplicate(QStringLiteral("考号"), exam, key, sheet, number);
        if (!twice.isEmpty()) return twice;
        QVariantList values;
        for (const QString& c : StudentColumns())
            values.append(c == QStringLiteral("考号") ? QVariant(exam)
                                                    : Stored(Cell(header, row, c)));
        accept(QStringLiteral("学生"), StudentColumns(), std::move(values));
        return {};
    }

    QString teacher(const Sheet& sheet, const Header& header, const QStringList& row, int number) {
        const QString name = Cell(header, row, QStringLiteral("教师名称")).trimmed();
        if (name.isEmpty()) return QStringLiteral("教师名称为空");
        const QString key = Folded(name);
        // Teachers sign in by name: a second teacher of one name could not.
        if (m_existing.teacherNames.contains(key))
            return QStringLiteral("教师") + Quoted(name) + QStringLiteral("已存在");
        const QString twice = duplicate(QStringLiteral("教师"), name, key, sheet, number);
        if (!twice.isEmpty()) return twice;
        QVariantList values;
        for (const QString& c : TeacherColumns()) {
            if (c == QStringLiteral("教师名称")) {
                values.append(name);
            } else if (c == QStringLiteral("教师口令")) {
                const QString password = Cell(header, row, c);
                // Only the hash is kept; an empty password stays empty, as in
                // the teacher editor.
                values.append(password.isEmpty() ? QVariant() : QVariant(HashPassword(password)));
            } else {
                values.append(Stored(Cell(header, row, c)));
            }
        }
        accept(QStringLiteral("教师"), TeacherColumns(), std::move(values));
        return {};
    }
};

// The statement that inserts rows of the table with the plan's columns.
const Statement& InsertInto(const QString& table) {
    if (table == QStringLiteral("学生")) return sql::InsertStudent;
    if (table == QStringLiteral("教师")) return sql::InsertTeacher;
    return ForKind(sql::InsertQuestion, table);
}

} // namespace

qint64 ImportPlan::accepted() const {
    qint64 n = 0;
    for (const TableRows& t : tables)
        n += t.rows.size();
    return n;
}

Existing LoadExisting(Connection& db, Target target) {
    Existing existing;
    auto load = [&](const Statement& names, QSet<QString>& into) {
        RetryWhileBusy([&] {
            into.clear();
            QSqlQuery q(db.database());
            q.setForwardOnly(true);
            if (!q.exec(names.text(db.database()))) ThrowSqlError(q.lastError());
            while (q.next())
                into.insert(Folded(q.value(0).toString()));
        });
    };
    if (target == Target::Students)
        load(sql::ExamNumbers, existing.examNumbers);
    if (target == Target::Teachers)
        load(sql::TeacherNames, existing.teacherNames);
    return existing;
}

Workbook ReadWorkbook(const QString& path, const Progress& progress) {
    const QFileInfo info(path);
    if (!info.isFile()) throw ExchangeError(QStringLiteral("文件不存在: ") + path);
    if (info.size() == 0) throw ExchangeError(QStringLiteral("文件是空的: ") + path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("csv")) return {ReadCsvFile(path, progress)};
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") ||
        suffix == QLatin1String("ods"))
        return ReadSpreadsheet(path, progress);
    throw ExchangeError(QStringLiteral("不支持的文件类型") + Quoted(QLatin1Char('.') + suffix) +
                        QStringLiteral(",请使用 .xlsx、.xls、.ods 或 .csv 文件"));
}

ImportPlan PlanImport(Target target, const Workbook& book, const Existing& existing,
                      const Progress& progress) {
    qint64 total = 0;
    for (const Sheet& s : book)
        total += s.rows.size();
    if (total == 0) throw ExchangeError(QStringLiteral("文件中没有任何内容"));
    Planner planner(target, existing, progress, total);
    for (const Sheet& s : book)
        planner.sheet(s);
    return planner.finish();
}

namespace {

// The rows were checked against the database when the file was read; a
// student or teacher added since (another window, another desktop) is found
// here, under the write lock, before anything is written.
void RefuseAddedSinceReading(Connection& db, const ImportPlan& plan) {
    if (plan.target == Target::Questions) return;
    const bool students = plan.target == Target::Students;
    const Existing now = LoadExisting(db, plan.target);
    const QSet<QString>& present = students ? now.examNumbers : now.teacherNames;
    const QString key = students ? QStringLiteral("考号") : QStringLiteral("教师名称");
    for (const TableRows& t : plan.tables) {
        const qsizetype at = t.columns.indexOf(key);
        if (at < 0) continue;
        for (const QVariantList& row : t.rows) {
            const QString value = row.value(at).toString();
            if (present.contains(Folded(value)))
                throw DbError((students ? QStringLiteral("考号") : QStringLiteral("教师")) +
                              Quoted(value) +
                              QStringLiteral("已存在(读取文件之后才加入),请重新读取文件"));
        }
    }
}

} // namespace

void WritePlan(Connection& db, const ImportPlan& plan, const Progress& progress) {
    const qint64 total = plan.accepted();
    qint64 done = 0;
    db.transaction([&] {
        RefuseAddedSinceReading(db, plan);
        const QSqlDatabase connection = db.database();
        for (const TableRows& t : plan.tables) {
            // Its columns are the exchange's column lists of the table, in order.
            QSqlQuery q(connection);
            if (!q.prepare(InsertInto(t.table).text(connection))) ThrowSqlError(q.lastError());
            for (const QVariantList& row : t.rows) {
                ExecBound(q, row);
                if ((++done & 0x1FF) == 0) Report(progress, done, total);
            }
            q.finish();
        }
    });
    Report(progress, total, total);
}

QString DescribeRefusal(const Refusal& r) {
    // One pass: a sheet name or a cell holding "%1" stays as written.
    return QStringLiteral("工作表 %1 第 %2 行: %3").arg(r.sheet, QString::number(r.row), r.reason);
}

QString DescribeAccepted(const ImportPlan& plan) {
    QStringList parts;
    for (const TableRows& t : plan.tables)
        parts.append(QStringLiteral("%1 %2 行").arg(t.table).arg(t.rows.size()));
    return parts.isEmpty() ? QStringLiteral("没有可导入的行") : parts.join(QStringLiteral(", "));
}

} // namespace qorvel::exchange
