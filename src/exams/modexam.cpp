#include "exams/modexam.h"

#include "base/signin.h"
#include "data/answers.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/room.h"
#include "data/schema.h"

#include <QHash>
#include <QListWidget>

namespace qorvel {

namespace {

// Values of one column of every row of a record set, as text, in row order.
QStringList ColumnTexts(const Statement& sql, const QVariantList& params, const QString& column) {
    QStringList out;
    auto rs = CurrentDb().OpenRecordset(sql, params);
    while (!rs->Eof() && !rs->Bof()) {
        out << rs->Fields(column).toString();
        rs->MoveNext();
    }
    rs->Close();
    return out;
}

void Append(QListWidget* list, const QStringList& items) {
    if (list != nullptr) list->addItems(items);
}

} // namespace

QStringList PaperStudents(const QString& paper) {
    return ColumnTexts(sql::PaperStudents, {paper}, QStringLiteral("学生ID"));
}

QStringList PaperKinds(const QString& paper) {
    // An exam-room desktop reads the papers of its signed-in student only.
    if (CurrentDb().examsOnly())
        return ColumnTexts(sql::RoomPaperKinds, {SignIn().roomToken, paper},
                           QStringLiteral("题目类型"));
    return ColumnTexts(sql::PaperKinds, {paper}, QStringLiteral("题目类型"));
}

QStringList PaperQuestionItems(const QString& paper, const QString& kind) {
    if (CurrentDb().examsOnly()) {
        QStringList items;
        auto rs =
            CurrentDb().OpenRecordset(sql::RoomPaperQuestions, {SignIn().roomToken, paper, kind},
                                      adOpenForwardOnly, adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext())
            items << QuestionItem(rs->Fields(0).toLongLong(), rs->Fields(1).toString());
        rs->Close();
        return items;
    }
    struct Row {
        qlonglong number;
        QString table;
    };
    QList<Row> rows;
    {
        auto rs = CurrentDb().OpenRecordset(sql::PaperRowsOfKind, {paper, kind});
        while (!rs->Eof() && !rs->Bof()) {
            rows.append({rs->Fields(QStringLiteral("题目编号")).toLongLong(),
                         rs->Fields(QStringLiteral("题目类型")).toString()});
            rs->MoveNext();
        }
        rs->Close();
    }
    if (rows.isEmpty()) return {};

    // One query for the texts of every question of the kind in this paper, in
    // place of a look-up per question; the items keep the paper rows' order.
    QHash<qlonglong, QString> texts;
    if (IsKindName(kind)) {
        auto rs =
            CurrentDb().OpenRecordset(ForKind(sql::QuestionTextsOfPaper, kind), {paper, kind});
        while (!rs->Eof() && !rs->Bof()) {
            texts.insert(rs->Fields(0).toLongLong(), rs->Fields(1).toString());
            rs->MoveNext();
        }
        rs->Close();
    }

    QStringList items;
    items.reserve(rows.size());
    for (const Row& row : rows) {
        // The row's own kind names the table; it equals the kind asked for.
        const QString text = row.table == kind ? texts.value(row.number) : QString();
        items << QuestionItem(row.number, text);
    }
    return items;
}

void LoadPaperStudents(const QString& paper, QListWidget* list) {
    Append(list, PaperStudents(paper));
}

void LoadPaperKinds(const QString& paper, QListWidget* list) {
    Append(list, PaperKinds(paper));
}

void LoadPaperQuestions(const QString& paper, const QString& kind, QListWidget* list) {
    Append(list, PaperQuestionItems(paper, kind));
}

QString QuestionItem(qlonglong number, const QString& text) {
    return QString::number(number) + ItemSeparator() + text;
}

qlonglong QuestionNumberOf(const QString& itemText) {
    const qsizetype at = itemText.indexOf(ItemSeparator());
    const QString head = (at < 0 ? itemText : itemText.left(at)).trimmed();
    bool ok = false;
    const qlonglong n = head.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace qorvel
