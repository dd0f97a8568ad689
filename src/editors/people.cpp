#include "editors/people.h"

#include "base/textforms.h"
#include "data/currentdb.h"
#include "data/dberror.h"
#include "data/people.h"

namespace qorvel {

bool ExamNumberLengthOk(const QString& text) {
    return NormalizeExamNumber(text).size() == 12;
}

void CheckExamNumberFree(const QString& number, const QVariant& ownKey) {
    const QString trimmed = NormalizeExamNumber(number);
    if (trimmed.isEmpty()) return;
    // Two students with one number would share their answers in 试卷Log and
    // the first of them would take the other's sign-in.
    auto rs = CurrentDb().OpenRecordset(sql::ExamNumberHolders, {trimmed, ownKey, ownKey});
    const int held = rs->RecordCount() > 0 ? rs->Fields(0).toInt() : 0;
    rs->Close();
    if (held > 0)
        throw DbError(QStringLiteral("考号 ") + trimmed +
                      QStringLiteral(" 已被其他考生使用,不能重复,请改用别的考号"));
}

} // namespace qorvel
