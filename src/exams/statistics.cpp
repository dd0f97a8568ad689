/*
 * Turns the stored marks of one paper into figures for the whole group, the classes, the questions
 * and the kinds, plus a histogram of totals. PaperStatisticsOf reads the rows, builds a matrix of
 * students by questions and passes it to ComputeStatistics, which works on the matrix alone. The
 * cells lie student after student, question i of student s at s * k + i for k questions, so
 * students, classes, marks and answered flags must keep the same order. Figures that need more
 * data than there is stay unset and are shown as a dash. A student with a mark that is not a
 * number is left out of the matrix and listed in notNumbers.
 */
#include "exams/statistics.h"

#include "data/marks.h"
#include "exams/marking.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qorvel {

namespace {

// A name of its own is needed because GroupName shows an empty name as the whole paper.
const QString kNoClass = QStringLiteral("(未登记班级)");

double Mean(const QVector<double>& v) {
    // Zero stands for no values, so a caller that must tell the two apart checks the count itself,
    // as the facility does.
    if (v.isEmpty()) return 0;
    return std::accumulate(v.cbegin(), v.cend(), 0.0) / static_cast<double>(v.size());
}

// Sample variance; nullopt below two values.
std::optional<double> Variance(const QVector<double>& v) {
    if (v.size() < 2) return std::nullopt;
    const double m = Mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    // Divides by one less than the count. Marks 2, 4, 6 have mean 4 and squares summing to 8, so
    // the variance is 8 / 2 = 4 and Sd gives 2.
    return sum / static_cast<double>(v.size() - 1);
}

std::optional<double> Sd(const QVector<double>& v) {
    const auto var = Variance(v);
    if (!var) return std::nullopt;
    return std::sqrt(*var);
}

// A variance this small is marks that do not vary, up to rounding.
bool Varies(double variance, double scale) {
    // The limit grows with the square of the marks: for marks up to 100 it is 1e-12 * 10000 =
    // 1e-8. Below a scale of 1 it stays at 1e-12.
    return variance > 1e-12 * std::max(1.0, scale * scale);
}

// Pearson correlation of two equally long lists. It is unset when either list does not vary, which
// also keeps the division below from being by zero.
std::optional<double> Correlation(const QVector<double>& x, const QVector<double>& y) {
    if (x.size() < 2 || x.size() != y.size()) return std::nullopt;
    const double mx = Mean(x), my = Mean(y);
    double sxy = 0, sxx = 0, syy = 0, scale = 0;
    for (int i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
        scale = std::max({scale, std::abs(x[i]), std::abs(y[i])});
    }
    const double n = static_cast<double>(x.size() - 1);
    if (!Varies(sxx / n, scale) || !Varies(syy / n, scale)) return std::nullopt;
    // The n - 1 of covariance and variances cancels out, so the plain sums are enough.
    return sxy / std::sqrt(sxx * syy);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 3, 4, 10 gives 3.5.
double Median(QVector<double> v) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    const qsizetype mid = v.size() / 2;
    return v.size() % 2 == 1 ? v.at(mid) : (v.at(mid - 1) + v.at(mid)) / 2;
}

// Lowers ASCII letters only, and leaves every other character as it is. The result serves as the
// lookup key for exam numbers, so "ab01" and "AB01" are one student.
QString Folded(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

// The figures of the students listed (indices into the matrix).
GroupFigures Group(const MarkMatrix& m, const QVector<int>& who, const QVector<double>& totals,
                   double passMark, const QString& name) {
    GroupFigures g;
    g.name = name;
    g.students = static_cast<int>(who.size());
    // Returning here keeps the minimum, the maximum and the pass rate below from working on an
    // empty list.
    if (who.isEmpty()) return g;
    QVector<double> t;
    t.reserve(who.size());
    int passed = 0;
    for (int s : who) {
        t.append(totals.at(s));
        // A total at the pass mark passes, whatever rounding made of it.
        if (totals.at(s) >= passMark - 1e-9) ++passed;
    }
    g.mean = Mean(t);
    g.median = Median(t);
    g.lowest = *std::min_element(t.cbegin(), t.cend());
    g.highest = *std::max_element(t.cbegin(), t.cend());
    g.passRate = static_cast<double>(passed) / static_cast<double>(who.size());
    const auto totalVar = Variance(t);
    if (totalVar) g.sd = std::sqrt(*totalVar);
    const int k = static_cast<int>(m.items.size());
    // Alpha divides by k - 1 and by the variance of the totals, so it needs two questions and
    // totals that differ. Otherwise alpha and sem stay unset.
    if (k >= 2 && totalVar &&
        Varies(*totalVar, std::max(std::abs(g.lowest), std::abs(g.highest)))) {
        double itemVars = 0;
        QVector<double> x(who.size());
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < who.size(); ++j)
                x[j] = m.mark(who.at(j), i);
            // Variance has a value here: totalVar being set means there are at least two students.
            itemVars += *Variance(x);
        }
        // Cronbach's alpha. Three questions with variance 1 each and a total variance of 6 give
        // 1.5 * (1 - 3 / 6) = 0.75. It turns negative when the question variances add up to more
        // than the total variance.
        const double alpha = (k / (k - 1.0)) * (1.0 - itemVars / *totalVar);
        g.alpha = alpha;
        // The max keeps rounding that lifts alpha just above 1 from putting a negative number
        // under the root.
        g.sem = *g.sd * std::sqrt(std::max(0.0, 1.0 - alpha));
    }
    return g;
}

} // namespace

namespace {

// The two overloads let PlainNumber read UTF-16 and UTF-8 text with the same code.
char16_t CodeOf(QChar c) {
    return c.unicode();
}
char16_t CodeOf(char c) {
    return static_cast<unsigned char>(c); // a byte of UTF-8: never a digit past 0x7f
}

// Plain digits with at most one point, the usual case, read without making
// a string; nullopt for anything else. Exact for what a person types: the
// digits make whole numbers, divided once.
template <class View> std::optional<double> PlainNumber(View t) {
    // At most 15 digits fit a qint64 and stay below 2^53, so the conversions to double are exact.
    if (t.isEmpty() || t.size() > 15) return std::nullopt;
    qint64 whole = 0;
    qint64 fraction = 0;
    qint64 scale = 1;
    bool point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = CodeOf(t.at(i));
        if (c >= u'0' && c <= u'9') {
            if (point) {
                fraction = fraction * 10 + (c - u'0');
                scale *= 10;
            } else {
                whole = whole * 10 + (c - u'0');
            }
        } else if (c == u'.' && !point && i > 0 && i + 1 < t.size()) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // "12.50" gives whole 12, fraction 50 and scale 100, so 12 + 50 / 100 = 12.5.
    return static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
}

// Anything else the way the grading window's totals read it.
std::optional<double> AsTheTotalsRead(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

std::optional<double> StoredMarkValue(QStringView text) {
    // Blank text fails both readings and comes back unset, not as 0.
    const QStringView t = text.trimmed();
    if (const auto v = PlainNumber(t)) return v;
    return AsTheTotalsRead(t.toString());
}

std::optional<double> StoredMarkValue(QByteArrayView utf8) {
    if (const auto v = PlainNumber(utf8.trimmed())) return v;
    // Gets the untrimmed bytes, since the trimming done there on the decoded text also removes
    // Unicode spaces that the byte trim leaves.
    return AsTheTotalsRead(QString::fromUtf8(utf8));
}

const QStringList& GroupColumns() {
    static const QStringList columns{QStringLiteral("范围"),   QStringLiteral("人数"),
                                     QStringLiteral("平均分"), QStringLiteral("中位数"),
                                     QStringLiteral("标准差"), QStringLiteral("最低分"),
                                     QStringLiteral("最高分"), QStringLiteral("及格率"),
                                     QStringLiteral("α系数"),  QStringLiteral("测量标准误")};
    return columns;
}

const QStringList& QuestionColumns() {
    static const QStringList columns{
        QStringLiteral("题目"),   QStringLiteral("题目类型"), QStringLiteral("题目编号"),
        QStringLiteral("分值"),   QStringLiteral("答题人数"), QStringLiteral("难度(得分率)"),
        QStringLiteral("标准差"), QStringLiteral("区分度"),   QStringLiteral("题目-其余相关"),
        QStringLiteral("提示")};
    return columns;
}

QString GroupName(const GroupFigures& group) {
    return group.name.isEmpty() ? QStringLiteral("全卷") : group.name;
}

QString FigureText(const std::optional<double>& value, int decimals) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("—");
    // A value that would round to zero is made a plain zero, so no minus sign is left before it.
    // With 2 decimals, -0.004 is below 0.005 in size and shows as 0.00, not -0.00.
    const double v = std::abs(*value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : *value;
    return QString::number(v, 'f', decimals);
}

QString PercentText(const std::optional<double>& share) {
    // Checked here as well as in FigureText, so that the dash gets no percent sign.
    if (!share || !std::isfinite(*share)) return QStringLiteral("—");
    return FigureText(*share * 100, 1) + QLatin1Char('%');
}

// Works out all figures from the matrix. An empty matrix is allowed: means are then 0 and shares,
// deviations and correlations stay unset.
PaperStatistics ComputeStatistics(const MarkMatrix& m, double passPercent) {
    PaperStatistics out;
    const int n = static_cast<int>(m.students.size());
    const int k = static_cast<int>(m.items.size());
    for (const StatsItem& item : m.items)
        out.fullMarks += item.points;
    out.passPercent = passPercent;
    out.passMark = out.fullMarks * passPercent / 100.0;
    // Counts only the students in the matrix; PaperStatisticsOf replaces it with the number who
    // have records.
    out.sat = n;

    QVector<double> totals(n, 0.0);
    for (int s = 0; s < n; ++s)
        for (int i = 0; i < k; ++i)
            totals[s] += m.mark(s, i);

    QVector<int> everyone(n);
    std::iota(everyone.begin(), everyone.end(), 0);
    out.whole = Group(m, everyone, totals, out.passMark, QString());

    // Classes by name; students of no known class last.
    QMap<QString, QVector<int>> byClass;
    QVector<int> noClass;
    for (int s = 0; s < n; ++s) {
        // The class list may be shorter than the student list; those beyond its end count as
        // having no class.
        const QString c = s < m.classes.size() ? m.classes.at(s) : QString();
        if (c.isEmpty())
            noClass.append(s);
        else
            byClass[c].append(s);
    }
    for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
        out.classes.append(Group(m, it.value(), totals, out.passMark, it.key()));
    if (!noClass.isEmpty()) out.classes.append(Group(m, noClass, totals, out.passMark, kNoClass));

    // Best first; equal totals by exam number, so the groups do not depend
    // on the order the rows came in.
    QVector<int> ranked = everyone;
    std::sort(ranked.begin(), ranked.end(), [&](int a, int b) {
        if (totals.at(a) != totals.at(b)) return totals.at(a) > totals.at(b);
        return m.students.at(a) < m.students.at(b);
    });
    // Size of the top and of the bottom group, at least one student each. A single student cannot
    // be split, so the size is 0 and the discrimination stays unset.
    const int group = n >= 2 ? std::max(1, static_cast<int>(std::lround(kTopShare * n))) : 0;

    QVector<double> x(n), rest(n);
    for (int i = 0; i < k; ++i) {
        QuestionFigures q;
        q.item = m.items.at(i);
        for (int s = 0; s < n; ++s) {
            x[s] = m.mark(s, i);
            // The question's own mark is taken out of the total; otherwise it would correlate with
            // itself and look better than it is.
            rest[s] = totals.at(s) - x.at(s);
            if (m.answered.at(s * k + i)) ++q.answered;
        }
        const double points = q.item.points;
        // A question worth 0 points, as when its points could not be read, gets no facility
        // instead of a division by zero.
        if (n > 0 && points > 0) q.facility = Mean(x) / points;
        q.sd = Sd(x);
        if (group > 0 && points > 0) {
            double top = 0, bottom = 0;
            for (int j = 0; j < group; ++j) {
                top += x.at(ranked.at(j));
                // Counts from the end of the ranking, weakest student first.
                bottom += x.at(ranked.at(n - 1 - j));
            }
            // Difference of the group means as a share of the points: groups of 3 with sums 24 and
            // 12 on a 10-point question give 12 / 3 / 10 = 0.4.
            q.discrimination = (top - bottom) / group / points;
        }
        q.itemRest = Correlation(x, rest);
        if (q.facility && *q.facility < kHardFacility) q.flags << QStringLiteral("过难");
        if (q.facility && *q.facility > kEasyFacility) q.flags << QStringLiteral("过易");
        // Marks that do not vary tell the students apart no better.
        if ((q.itemRest && *q.itemRest < kLowItemRest) || (!q.itemRest && n >= 2))
            q.flags << QStringLiteral("区分度低");
        out.questions.append(q);
    }

    for (const QString& kind : m.kinds) {
        KindFigures f;
        f.kind = kind;
        QVector<double> kindTotals(n, 0.0);
        for (int i = 0; i < k; ++i) {
            if (m.items.at(i).kind != kind) continue;
            f.fullMarks += m.items.at(i).points;
            for (int s = 0; s < n; ++s)
                kindTotals[s] += m.mark(s, i);
        }
        f.mean = Mean(kindTotals);
        // Mean as a share of the kind's full marks; unset when the kind carries no points.
        if (n > 0 && f.fullMarks > 0) f.share = f.mean / f.fullMarks;
        out.kinds.append(f);
    }

    // With no full marks the width is 0 and every total goes into the first bin.
    const double width = out.fullMarks > 0 ? out.fullMarks / kHistogramBins : 0;
    for (int b = 0; b < kHistogramBins; ++b)
        out.histogram.append({b * width, (b + 1) * width, 0});
    for (double t : totals) {
        // The small addition keeps a total on a bin's lower edge in that bin when rounding left it
        // just short.
        int b = width > 0 ? static_cast<int>(std::floor(t / width + 1e-9)) : 0;
        // A total equal to the full marks would land one past the end and joins the last bin; a
        // negative one joins the first.
        b = std::clamp(b, 0, kHistogramBins - 1);
        ++out.histogram[b].students;
    }
    return out;
}

PaperStatistics PaperStatisticsOf(const QSqlDatabase& db, const QString& paper,
                                  double passPercent) {
    const QList<PaperQuestionRow> rows = PaperQuestionRows(db, paper);
    // A paper without question rows is an error to the caller, not an empty result.
    if (rows.isEmpty()) throw PaperNotFound(paper);

    // The questions by kind in the order the kinds first appear, each once.
    MarkMatrix m;
    QHash<QString, QList<PaperQuestionRow>> byKind;
    for (const PaperQuestionRow& r : rows) {
        if (!byKind.contains(r.kind)) m.kinds.append(r.kind);
        QList<PaperQuestionRow>& list = byKind[r.kind];
        // A number repeated within a kind keeps its first row and that row's points, so the full
        // marks do not count it twice.
        if (std::none_of(list.cbegin(), list.cend(),
                         [&](const PaperQuestionRow& seen) { return seen.number == r.number; }))
            list.append(r);
    }
    // Kind, then question number, to the question's place in m.items. The number alone is not
    // enough, as two kinds may use the same one.
    QHash<QString, QHash<qlonglong, int>> column;
    for (const QString& kind : std::as_const(m.kinds)) {
        int place = 0;
        for (const PaperQuestionRow& r : byKind.value(kind)) {
            column[kind].insert(r.number, static_cast<int>(m.items.size()));
            // The label numbers the questions within their kind, from 1. Points that cannot be
            // read count as 0.
            m.items.append({kind, r.number, PointsOf(r.points).value_or(0.0),
                            kind + QString::number(++place)});
        }
    }
    const int k = static_cast<int>(m.items.size());

    // Every answer record, one student after another.
    struct Student {
        QString id;
        QString key;
        // An offset, not a count of students: with 20 questions the third student starts at 40.
        qsizetype row = 0; // into marks
        bool hasText = false;
        int unmarked = 0;
    };
    QList<Student> students;
    QHash<QString, int> studentAt; // by exam number, ASCII letters folded
    QVector<double> marks;
    QVector<bool> answered;
    QList<NotANumber> notNumbers;
    QByteArray lastStudent;
    int current = -1;
    QByteArray lastKind;
    const QHash<qlonglong, int>* kindColumns = nullptr;
    const QHash<qlonglong, int> none;
    ForEachPaperMark(db, paper, [&](const PaperMarkRow& r) {
        // The rows come a student at a time: a new one is looked up once.
        if (current < 0 || r.student != QByteArrayView(lastStudent)) {
            lastStudent = r.student.toByteArray();
            const QString id = QString::fromUtf8(r.student);
            const QString key = Folded(id);
            const auto found = studentAt.constFind(key);
            // Exam numbers that differ only in ASCII case share one row, and a student who turns
            // up again later gets the row already made.
            if (found != studentAt.constEnd()) {
                current = found.value();
            } else {
                current = static_cast<int>(students.size());
                studentAt.insert(key, current);
                // The row offset is the size before the arrays grow, so this must come before the
                // two resizes. New cells start at 0 and unanswered, which is what a question
                // without a record keeps.
                students.append({id, key, marks.size()});
                marks.resize(marks.size() + k, 0.0);
                answered.resize(answered.size() + k, false);
            }
        }
        // The column lookup is repeated only when the kind changes. The pointer stays valid
        // because column is no longer altered, and an unknown kind gets the empty table, so its
        // rows are skipped below.
        if (kindColumns == nullptr || r.kind != QByteArrayView(lastKind)) {
            lastKind = r.kind.toByteArray();
            const auto it = column.constFind(QString::fromUtf8(r.kind));
            kindColumns = it == column.constEnd() ? &none : &it.value();
        }
        const int item = kindColumns->value(r.number, -1);
        if (item < 0) return; // not (or no longer) a question of the paper
        Student& s = students[current];
        const qsizetype cell = s.row + item;
        answered[cell] = r.answered;
        switch (r.mark) {
        case PaperMarkRow::Mark::None:
            // The cell keeps its 0, so an unmarked answer lowers the total; the count makes that
            // visible.
            ++s.unmarked;
            break;
        case PaperMarkRow::Mark::Number:
            // An infinite or NaN number is handled like a text that is no number.
            if (std::isfinite(r.markValue)) {
                marks[cell] = r.markValue;
                break;
            }
            s.hasText = true;
            notNumbers.append({s.id, m.items.at(item).label, QString::number(r.markValue), item});
            break;
        case PaperMarkRow::Mark::Text:
            if (const auto v = StoredMarkValue(r.markText)) {
                marks[cell] = *v;
            } else {
                s.hasText = true;
                notNumbers.append(
                    {s.id, m.items.at(item).label, QString::fromUtf8(r.markText), item});
            }
            break;
        }
    });

    QStringList ids;
    for (const Student& st : std::as_const(students))
        ids.append(st.id);
    QHash<QString, QString> classOf;
    // Folded like the students' keys, so a class is found even if the case of the exam number
    // differs.
    for (const StudentClass& c : StudentClasses(db, ids))
        classOf.insert(Folded(c.student), c.className);

    // In exam-number order, whatever order the engine gave the rows in.
    QVector<int> order(students.size());
    std::iota(order.begin(), order.end(), 0);
    // The keys are unique, since studentAt gave each one a single student, so the order is fully
    // determined.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return students.at(a).key < students.at(b).key; });
    int unmarked = 0;
    for (int i : order) {
        const Student& s = students.at(i);
        // One unreadable mark makes the total unknown, so the student is left out of all the
        // figures. With 30 students and 2 such cases, sat is 30 and the figures cover 28.
        if (s.hasText) continue;
        m.students.append(s.id);
        m.classes.append(classOf.value(s.key));
        // Copies the k cells in the same pass as the name and class, which keeps the matrix rows
        // in step with them.
        m.marks.append(marks.mid(s.row, k));
        m.answered.append(answered.mid(s.row, k));
        unmarked += s.unmarked;
    }

    PaperStatistics out = ComputeStatistics(m, passPercent);
    out.paper = paper;
    out.sat = static_cast<int>(students.size());
    // Covers only the students in the matrix, unlike sat.
    out.unmarked = unmarked;
    // By student, then in the question order of the matrix.
    std::sort(notNumbers.begin(), notNumbers.end(), [](const NotANumber& a, const NotANumber& b) {
        return a.student != b.student ? a.student < b.student : a.item < b.item;
    });
    out.notNumbers = notNumbers;
    return out;
}

} // namespace qorvel
