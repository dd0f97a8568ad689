/*
 * Recognises two command shapes by word count and leading words, runs the one that fits and prints
 * its outcome. Results go to standard output and warnings about the marks to standard error;
 * exceptions pass through to the caller.
 */
#include "markcommands.h"

#include "base/settings.h"
#include "exams/marking.h"
#include "exams/statistics.h"
#include "exchange/exporter.h"
#include "exchange/statsbook.h"

#include <iostream>

namespace qorvel {

namespace {

void Out(const QString& s) {
    std::cout << s.toStdString() << std::endl;
}
void Err(const QString& s) {
    std::cerr << s.toStdString() << std::endl;
}

} // namespace

std::optional<int> RunMarkCommand(exchange::Connection& db, const QStringList& args) {
    if (args.size() == 2 && args.at(0) == QLatin1String("mark")) {
        const AutoMarkResult result = AutoMark(
            db.database(), [&](const std::function<void()>& work) { db.transaction(work); },
            args.at(1));
        Out(DescribeAutoMark(result));
        return 0;
    }
    if (args.size() == 4 && args.at(0) == QLatin1String("export") &&
        args.at(1) == QLatin1String("stats")) {
        const PaperStatistics stats = PaperStatisticsOf(db.database(), args.at(2), PassPercent());
        for (const QString& f : exchange::SaveBook(args.at(3), exchange::StatsBook(stats)))
            Out(QStringLiteral("已写入 ") + f);
        // Warnings come after the book is saved and leave the exit code at 0.
        if (stats.unmarked > 0)
            Err(QStringLiteral("有 %1 个答案尚未评分,按 0 分计").arg(stats.unmarked));
        for (const NotANumber& n : stats.notNumbers)
            Err(QStringLiteral("考号 %1 的 %2 得分「%3」不是数,该考生未计入统计")
                    .arg(n.student, n.label, n.mark));
        return 0;
    }
    // A wrong word count ends here too: "mark" without a paper has size 1, so it gives nullopt
    // just like an unknown command.
    return std::nullopt;
}

} // namespace qorvel
