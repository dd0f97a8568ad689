#include "main/paperlist.h"

#include "app/services.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/papers.h"
#include "data/people.h"
#include "data/room.h"
#include "data/schema.h"

namespace qorvel {

namespace {

// Whether the connection's file has the (name, category) index the jumps
// need; without it each jump would read the table. Asked at each listing, as
// the catalogue is: a file changed meanwhile (an index or a table dropped)
// is listed the way it now allows, or its error is shown.
bool HasListIndex() {
    auto rs = CurrentDb().OpenRecordset(
        sql::PaperListIndex, {QStringLiteral("试卷_名称类型"), QStringLiteral("试卷_名称类型")},
        adOpenForwardOnly, adLockReadOnly);
    const bool has = !rs->Eof() && rs->Fields(0).toString() == QStringLiteral("试卷") &&
                     rs->Fields(1).toString() == QStringLiteral("试卷名称|类型");
    rs->Close();
    return has;
}

QList<PaperRow> ListedRows(RecordSet& rs) {
    QList<PaperRow> rows;
    while (!rs.Eof()) {
        try {
            rows.append({rs.Fields(0).toString(), rs.Fields(1).toString()});
        } catch (const DbError&) {
            // One unreadable row does not cost the rest of the list.
        }
        rs.MoveNext();
    }
    rs.Close();
    return rows;
}

} // namespace

const Statement& PaperCatalogueSql(bool student) {
    return student ? sql::CatalogueStudentPaperList : sql::CataloguePaperList;
}

bool PaperListReadsCatalogue() {
    return FileKeepsPaperCatalogue(CurrentDb().connection());
}

const Statement& PaperListSql(bool student, bool skipScan) {
    if (!skipScan) return student ? sql::StudentPaperList : sql::PaperList;
    return student ? sql::JumpingStudentPaperList() : sql::JumpingPaperList();
}

bool PaperListSkipsThroughIndex() {
    const QSqlDatabase db = CurrentDb().connection();
    // The server groups; the catalogue and the index are the file's.
    return !IsServer(db) && HasListIndex();
}

QList<PaperRow> PaperRowsFor(const QString& roleCode, const QString& signedInKey) {
    std::unique_ptr<RecordSet> rs;
    if (CurrentDb().examsOnly()) {
        // The server lists the papers of the student its session signed in;
        // before a student signs in there is nothing to list.
        if (roleCode != QLatin1String(kRoleStudent) || SignIn().roomToken.isEmpty()) return {};
        return ListedRows(*CurrentDb().OpenRecordset(sql::RoomPapers, {SignIn().roomToken},
                                                     adOpenForwardOnly, adLockReadOnly));
    }
    const bool catalogue = PaperListReadsCatalogue();
    const bool skip = !catalogue && PaperListSkipsThroughIndex();
    const auto statement = [&](bool student) -> const Statement& {
        return catalogue ? PaperCatalogueSql(student) : PaperListSql(student, skip);
    };
    if (roleCode == QLatin1String(kRoleStudent)) {
        const QString category = LookupValue(sql::StudentCategory, {signedInKey});
        // Empty text and null both mean no category: only the "全部" papers,
        // not those stored with an empty category.
        rs = CurrentDb().OpenRecordset(statement(true),
                                       {category.isEmpty() ? QVariant() : QVariant(category)});
    } else {
        // Teachers mark and administrators print or delete papers of every
        // category, so they see them all.
        rs = CurrentDb().OpenRecordset(statement(false));
    }
    return ListedRows(*rs);
}

} // namespace qorvel
