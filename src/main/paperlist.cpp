#include "main/paperlist.h"

#include "app/services.h"
#include "base/signin.h"
#include "data/currentdb.h"
#include "data/schema.h"

namespace qorvel {

QList<PaperRow> PaperRowsFor(const QString& roleCode, const QString& signedInKey) {
    std::unique_ptr<RecordSet> rs;
    if (roleCode == QLatin1String(kRoleStudent)) {
        const QString category = LookupValue(QStringLiteral("类型"), QStringLiteral("学生"),
                                              QStringLiteral("考号=?"), {signedInKey});
        // Empty text and null both mean no category: only the "全部" papers,
        // not those stored with an empty category.
        rs = CurrentDb().OpenRecordset(
            QStringLiteral("SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型 "
                           "HAVING (类型=? OR 类型='全部')"),
            {category.isEmpty() ? QVariant() : QVariant(category)});
    } else {
        // Teachers mark and administrators print or delete papers of every
        // category, so they see them all.
        rs = CurrentDb().OpenRecordset(
            QStringLiteral("SELECT 试卷名称, 类型 From 试卷 GROUP BY 试卷名称, 类型"));
    }
    QList<PaperRow> rows;
    while (!rs->Eof()) {
        try {
            rows.append({rs->Fields(0).toString(), rs->Fields(1).toString()});
        } catch (const DbError&) {
            // One unreadable row does not cost the rest of the list.
        }
        rs->MoveNext();
    }
    rs->Close();
    return rows;
}

} // namespace qorvel
