#include "exchange/exporter.h"

#include "data/answers.h"
#include "data/bank.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/schema.h"
#include "data/sqlutil.h"
#include "exchange/columns.h"
#include "exchange/csv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSqlQuery>

#include <xlsxwriter.h>

#include <cmath>
#include <optional>

namespace qorvel::exchange {

namespace {

// Runs a read with bound values, calling row for each result row.
void Select(Connection& db, const Statement& statement, const QVariantList& params,
            const std::function<void(const QSqlQuery&)>& row) {
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    if (!q.prepare(statement.text(db.database())))
        ThrowSqlError(q.lastError());
    ExecBound(q, params);
    while (q.next())
        row(q);
    q.finish();
}

QVariantList Header(const QStringList& names) {
    QVariantList row;
    for (const QString& n : names)
        row.append(n);
    return row;
}

// Longest text an xlsx cell holds.
constexpr qsizetype kMaxXlsxString = 32767;

struct PaperQuestion {
    QString kind;
    qlonglong id = 0;
    double points = 0;
    QString label; // 选择题1
};

} // namespace

std::optional<double> MarkValue(const QVariant& stored) {
    if (stored.isNull()) return std::nullopt;
    bool ok = false;
    // Digits as typed, the way the grading window totals them.
    const double v = stored.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString CellText(const QVariant& cell) {
    if (cell.isNull()) return {};
    if (cell.typeId() == QMetaType::Double) {
        const double v = cell.toDouble();
        return v == 0 ? QStringLiteral("0") : QString::number(v, 'g', 15);
    }
    return cell.toString();
}

OutBook BankBook(Connection& db, bool flat) {
    OutBook book;
    if (flat) {
        OutSheet sheet;
        sheet.name = QStringLiteral("试题");
        QStringList header{KindColumn()};
        header += AllQuestionColumns();
        sheet.rows.append(Header(header));
        for (const QString& kind : KindNames()) {
            // The statement lists the kind's columns in this order.
            const QStringList& columns = KindColumns(kind);
            Select(db, ForKind(sql::ExportQuestions, kind), {}, [&](const QSqlQuery& q) {
                       QVariantList row(header.size());
                       row[0] = kind;
                       for (int c = 0; c < columns.size(); ++c)
                           row[static_cast<int>(header.indexOf(columns.at(c)))] =
                               q.value(c).isNull() ? QVariant() : QVariant(q.value(c).toString());
                       sheet.rows.append(row);
                   });
        }
        book.append(sheet);
        return book;
    }
    for (const QString& kind : KindNames()) {
        const QStringList& columns = KindColumns(kind);
        OutSheet sheet;
        sheet.name = kind;
        sheet.rows.append(Header(columns));
        Select(db, ForKind(sql::ExportQuestions, kind), {}, [&](const QSqlQuery& q) {
                   QVariantList row;
                   for (int c = 0; c < columns.size(); ++c)
                       row.append(q.value(c).isNull() ? QVariant() : QVariant(q.value(c).toString()));
                   sheet.rows.append(row);
               });
        book.append(sheet);
    }
    return book;
}

OutBook MarkBook(Connection& db, const QString& paper) {
    // Kinds in the paper's kind order, questions in paper order within a kind.
    QStringList kinds;
    Select(db, sql::PaperKinds, {paper},
           [&](const QSqlQuery& q) { kinds.append(q.value(1).toString()); });
    QHash<QString, QVector<PaperQuestion>> byKind;
    // 题目类型, 题目分值, 题目编号 in stored order.
    Select(db, sql::PaperDocumentRows, {paper}, [&](const QSqlQuery& q) {
               PaperQuestion pq;
               pq.kind = q.value(0).toString();
               pq.id = q.value(2).toLongLong();
               pq.points = q.value(1).toDouble();
               auto& list = byKind[pq.kind];
               for (const PaperQuestion& seen : list)
                   if (seen.id == pq.id) return; // placed twice: one column
               pq.label = pq.kind + QString::number(list.size() + 1);
               list.append(pq);
           });
    if (byKind.isEmpty())
        throw ExchangeError(QStringLiteral("库中没有名为「") + paper + QStringLiteral("」的试卷"));
    QVector<PaperQuestion> questions;
    for (const QString& kind : kinds)
        questions += byKind.value(kind);
    QHash<QString, int> column; // kind + "\n" + id -> index in questions
    for (int i = 0; i < questions.size(); ++i)
        column.insert(questions.at(i).kind + QLatin1Char('\n') + QString::number(questions.at(i).id), i);

    QStringList students;
    Select(db, sql::PaperStudents, {paper},
           [&](const QSqlQuery& q) { students.append(q.value(1).toString()); });
    QHash<QString, int> studentRow;
    for (int i = 0; i < students.size(); ++i)
        studentRow.insert(students.at(i), i);

    // marks[student][question]
    QVector<QVector<QVariant>> marks(students.size(), QVector<QVariant>(questions.size()));
    Select(db, sql::PaperMarks, {paper}, [&](const QSqlQuery& q) {
               const auto s = studentRow.constFind(q.value(0).toString());
               const auto c = column.constFind(q.value(1).toString() + QLatin1Char('\n') +
                                               QString::number(q.value(2).toLongLong()));
               if (s == studentRow.constEnd() || c == column.constEnd()) return;
               marks[s.value()][c.value()] = q.value(3);
           });

    OutSheet sheet;
    sheet.name = QStringLiteral("成绩");
    QStringList header{QStringLiteral("考号"), QStringLiteral("名称"), QStringLiteral("班级")};
    header += kinds;
    header.append(QStringLiteral("总分"));
    for (const PaperQuestion& pq : questions)
        header.append(pq.label);
    sheet.rows.append(Header(header));

    QSqlQuery who(db.database());
    if (!who.prepare(sql::StudentOfExamNumber.text(db.database())))
        ThrowSqlError(who.lastError());
    for (int s = 0; s < students.size(); ++s) {
        ExecBound(who, {students.at(s)});
        const bool found = who.next();
        QVariantList row{students.at(s), found ? who.value(0) : QVariant(),
                         found ? who.value(1) : QVariant()};
        who.finish();
        double total = 0;
        QVector<double> kindTotal(kinds.size(), 0);
        QVariantList cells;
        for (int c = 0; c < questions.size(); ++c) {
            const QVariant& stored = marks.at(s).at(c);
            if (const auto v = MarkValue(stored)) {
                kindTotal[static_cast<int>(kinds.indexOf(questions.at(c).kind))] += *v;
                total += *v;
                cells.append(*v);
            } else {
                // Unmarked stays empty; a mark that is no number shows as typed.
                cells.append(stored.isNull() ? QVariant() : QVariant(stored.toString()));
            }
        }
        for (double k : kindTotal)
            row.append(k);
        row.append(total);
        row += cells;
        sheet.rows.append(row);
    }

    OutSheet stats;
    stats.name = QStringLiteral("题目统计");
    stats.rows.append(Header({QStringLiteral("题目"), QStringLiteral("题目类型"),
                              QStringLiteral("题目编号"), QStringLiteral("分值"),
                              QStringLiteral("已评分人数"), QStringLiteral("平均分"),
                              QStringLiteral("满分率")}));
    stats.numberFormats.insert(5, QStringLiteral("0.00"));
    stats.numberFormats.insert(6, QStringLiteral("0.0%"));
    for (int c = 0; c < questions.size(); ++c) {
        const PaperQuestion& pq = questions.at(c);
        int marked = 0;
        int full = 0;
        double sum = 0;
        for (int s = 0; s < students.size(); ++s)
            if (const auto v = MarkValue(marks.at(s).at(c))) {
                ++marked;
                sum += *v;
                if (*v >= pq.points) ++full;
            }
        stats.rows.append({pq.label, pq.kind, pq.id, pq.points, marked,
                           marked ? QVariant(sum / marked) : QVariant(),
                           marked ? QVariant(double(full) / marked) : QVariant()});
    }
    return {sheet, stats};
}

void WriteXlsx(const QString& path, const OutBook& book, const Progress& progress) {
    qint64 total = 0, done = 0;
    for (const OutSheet& s : book)
        total += s.rows.size();
    // Written beside the target and renamed, so a failure leaves no half file.
    const QString temp = path + QStringLiteral(".part");
    QFile::remove(temp);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as written
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(temp).constData(), &options);
    if (!wb) throw ExchangeError(QStringLiteral("无法创建文件: ") + path);
    QString failure;
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    for (const OutSheet& s : book) {
        QString name = s.name.left(31);
        for (const char bad : {'[', ']', ':', '*', '?', '/', '\\'})
            name.replace(QLatin1Char(bad), QLatin1Char('_'));
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.toUtf8().constData());
        if (!ws) {
            failure = QStringLiteral("无法添加工作表 ") + name;
            break;
        }
        QHash<int, lxw_format*> formats;
        for (auto it = s.numberFormats.cbegin(); it != s.numberFormats.cend(); ++it) {
            lxw_format* f = workbook_add_format(wb);
            format_set_num_format(f, it.value().toUtf8().constData());
            formats.insert(it.key(), f);
        }
        for (int r = 0; r < s.rows.size() && failure.isEmpty(); ++r) {
            const QVariantList& row = s.rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const QVariant& v = row.at(c);
                if (v.isNull()) continue;
                lxw_error e = LXW_NO_ERROR;
                const auto rr = static_cast<lxw_row_t>(r);
                const auto cc = static_cast<lxw_col_t>(c);
                const int type = v.typeId();
                if (type == QMetaType::Double || type == QMetaType::Int ||
                    type == QMetaType::LongLong) {
                    e = worksheet_write_number(ws, rr, cc, v.toDouble(), formats.value(c));
                } else {
                    const QString text = v.toString();
                    if (text.size() > kMaxXlsxString) {
                        failure = QStringLiteral("工作表 %1 第 %2 行有超过 32767 个字符的单元格,"
                                                 "xlsx 文件容纳不下,请导出为 CSV")
                                      .arg(s.name)
                                      .arg(r + 1);
                        break;
                    }
                    e = worksheet_write_string(ws, rr, cc, text.toUtf8().constData(),
                                               r == 0 ? bold : nullptr);
                }
                if (e != LXW_NO_ERROR) {
                    failure = QStringLiteral("写入 xlsx 失败: ") +
                              QString::fromUtf8(lxw_strerror(e));
                    break;
                }
            }
            if ((++done & 0xFF) == 0) Report(progress, done, total);
        }
        if (!failure.isEmpty()) break;
    }
    const lxw_error closed = workbook_close(wb);
    if (failure.isEmpty() && closed != LXW_NO_ERROR)
        failure = QStringLiteral("无法写入文件 ") + path + QStringLiteral(": ") +
                  QString::fromUtf8(lxw_strerror(closed));
    if (!failure.isEmpty()) {
        QFile::remove(temp);
        throw ExchangeError(failure);
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw ExchangeError(QStringLiteral("无法写入文件: ") + path);
    }
    Report(progress, total, total);
}

QStringList SaveBook(const QString& path, const OutBook& book, const Progress& progress) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx")) {
        WriteXlsx(path, book, progress);
        return {path};
    }
    if (suffix != QLatin1String("csv"))
        throw ExchangeError(QStringLiteral("不支持的文件类型「.") + suffix +
                            QStringLiteral("」,请使用 .xlsx 或 .csv"));
    QStringList written;
    for (int i = 0; i < book.size(); ++i) {
        const OutSheet& s = book.at(i);
        const QString file = i == 0 ? path
                                    : info.dir().filePath(info.completeBaseName() +
                                                          QLatin1Char('-') + s.name +
                                                          QStringLiteral(".csv"));
        QVector<QStringList> rows;
        rows.reserve(s.rows.size());
        for (const QVariantList& row : s.rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells.append(CellText(v));
            rows.append(cells);
        }
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(WriteCsv(rows)) < 0 || !out.commit())
            throw ExchangeError(QStringLiteral("无法写入文件 ") + file + QStringLiteral(": ") +
                                out.errorString());
        written.append(file);
        Report(progress, i + 1, book.size());
    }
    return written;
}

} // namespace qorvel::exchange
