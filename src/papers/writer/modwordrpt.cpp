#include "papers/writer/modwordrpt.h"

#include "base/desktop.h"
#include "app/hub.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/wordprocessor.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/dberror.h"
#include "data/papers.h"
#include "data/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QVariant>

#include <array>
#include <exception>
#include <limits>
#include <vector>

#ifndef QORVEL_AUTHOR_NAME
#define QORVEL_AUTHOR_NAME "Qorvel"
#endif

namespace qorvel {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

struct Section {
    const char* kind;
    const char* title;
    const char* closing;
};

// In the order they are written.
const std::array<Section, 5> kSections{{
    {"选择题", "一、单选题( 共", "分 )"},
    {"填空题", "二、填空题( 共", "分 )"},
    {"简答题", "三.简答题(共", "分)"},
    {"设计题", "四.设计题(共", "分)"},
    {"计算题", "五.计算题(共", "分)"},
}};

struct PaperRow {
    QString kind;
    QVariant questionId;
};

// Count and score per question of one kind. 32 bits: a paper of 200
// questions of 200 points (and far more) still gets its subtotal.
struct Figures {
    qint32 count = 0;
    qint32 score = 0;
};

[[noreturn]] void overflow() {
    throw WordProcessorError(QStringLiteral("溢出"));
}

qint32 Checked32(qint64 value) {
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        overflow();
    return static_cast<qint32>(value);
}

QString Text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// pB of the main window: from 0 to the number of questions, never past it.
class Progress {
public:
    void begin(int maximum) {
        if (MainHub* hub = MainWindow()) m_bar = hub->ProgressBar();
        m_max = maximum;
        m_value = 0;
        if (!m_bar) return;
        m_bar->setVisible(true);
        m_bar->setMinimum(0);
        m_bar->setValue(0);
        m_bar->setMaximum(maximum);
        m_bar->setValue(0);
    }
    void step() {
        if (m_value < m_max) ++m_value;
        if (m_bar) m_bar->setValue(m_value);
    }
    void end() {
        if (m_bar) m_bar->setVisible(false);
    }

private:
    QPointer<QProgressBar> m_bar;
    int m_max = 0;
    int m_value = 0;
};

// The question's values in the order the document shows them (the
// catalogue's statement of the kind names those columns); empty texts when
// it is gone.
QStringList Lookup(const QString& kind, const QStringList& columns, const QVariant& id) {
    // Only an exact kind name ever names a table.
    if (!IsKindName(kind)) return QStringList(columns.size(), QString());
    bool numeric = false;
    const qlonglong number = id.toLongLong(&numeric);
    const QVariant key = numeric ? QVariant(number) : id;
    auto rs = CurrentDb().OpenRecordset(ForKind(sql::QuestionForDocument, kind), {key},
                                        adOpenForwardOnly, adLockReadOnly);
    QStringList values;
    const bool found = !rs->Eof();
    for (int i = 0; i < columns.size(); ++i)
        values << (found ? Text(rs->Fields(columns.at(i))) : QString());
    rs->Close();
    return values;
}

class PaperWriter {
public:
    PaperWriter(WordProcessor& wp, Progress& progress) : m_wp(wp), m_progress(progress) {}

    void write(const QString& paperName) {
        m_wp.newDocument();

        const QString rule(70, QLatin1Char('*'));
        const QString date =
            QLocale::system().toString(desktop().now().date(), QLocale::ShortFormat);
        m_wp.insertAfter(rule + kLineEnd);
        m_wp.insertAfter(paperName + QLatin1Char(' ') + PaperAuthorName() + QLatin1Char(' ') +
                         date + kLineEnd);
        m_wp.insertAfter(rule + kLineEnd);
        m_wp.insertAfter(QStringLiteral("学校___________ 班级________  姓名___________ 得分_____") +
                         kLineEnd + kLineEnd + kLineEnd);

        // One pass over the paper's rows in stored order; the sections are
        // written from it, so the counts always match what is written.
        std::array<Figures, kSections.size()> figures{};
        std::array<std::vector<QVariant>, kSections.size()> ids;
        {
            auto rs = CurrentDb().OpenRecordset(sql::PaperDocumentRows, {paperName},
                                                adOpenForwardOnly, adLockReadOnly);
            for (; !rs->Eof(); rs->MoveNext()) {
                const int s = sectionOf(Text(rs->Fields(0)));
                if (s < 0) continue;
                figures[s].count = Checked32(qint64(figures[s].count) + 1);
                const QVariant score = rs->Fields(1);
                figures[s].score = score.isNull() ? 0 : Checked32(score.toLongLong());
                ids[s].push_back(rs->Fields(2));
            }
            rs->Close();
        }
        qint64 total = 0;
        for (const Figures& f : figures)
            total += f.count;
        m_progress.begin(Checked32(total));

        for (std::size_t s = 0; s < kSections.size(); ++s) {
            const Section& section = kSections[s];
            const Figures& f = figures[s];
            const qint32 subtotal = Checked32(qint64(f.count) * qint64(f.score));
            m_wp.insertAfter(QString::fromUtf8(section.title) + QString::number(f.count) +
                             QStringLiteral("小题每题") + QString::number(f.score) +
                             QStringLiteral("分, 小计") + QString::number(subtotal) +
                             QString::fromUtf8(section.closing) + kLineEnd);
            const QString kind = QString::fromUtf8(section.kind);
            int k = 0;
            for (const QVariant& id : ids[s]) {
                writeQuestion(kind, ++k, id);
                m_progress.step();
            }
            if (s + 1 < kSections.size()) m_wp.insertAfter(kLineEnd);
        }

        m_progress.end();
        m_wp.show();
    }

private:
    static int sectionOf(const QString& kind) {
        for (std::size_t s = 0; s < kSections.size(); ++s)
            if (kind == QString::fromUtf8(kSections[s].kind)) return static_cast<int>(s);
        return -1;
    }

    void lineEnds(int n) { m_wp.insertAfter(kLineEnd.repeated(n)); }

    void attach(const QString& name) {
        const QString path = AttachmentPath(name);
        if (path.isEmpty()) return;
        m_wp.collapseToEnd();
        m_wp.insertFile(path);
    }

    void writeQuestion(const QString& kind, int k, const QVariant& id) {
        const QString number = QString::number(k) + QStringLiteral(". ");
        if (kind == QStringLiteral("选择题")) {
            const QStringList v =
                Lookup(kind,
                       {QStringLiteral("题目"), QStringLiteral("A"), QStringLiteral("B"),
                        QStringLiteral("C"), QStringLiteral("D")},
                       id);
            m_wp.insertAfter(number + v[0] + kLineEnd);
            m_wp.insertAfter(QStringLiteral(" A. ") + v[1] + kLineEnd);
            m_wp.insertAfter(QStringLiteral(" B. ") + v[2] + kLineEnd);
            m_wp.insertAfter(QStringLiteral(" C. ") + v[3] + kLineEnd);
            m_wp.insertAfter(QStringLiteral(" D. ") + v[4] + kLineEnd);
            lineEnds(1);
        } else if (kind == QStringLiteral("填空题")) {
            const QStringList v = Lookup(kind, {QStringLiteral("题目")}, id);
            m_wp.insertAfter(number + v[0]);
            lineEnds(2);
        } else if (kind == QStringLiteral("简答题")) {
            const QStringList v = Lookup(kind, {QStringLiteral("题目")}, id);
            m_wp.insertAfter(number + v[0]);
            lineEnds(6);
        } else {
            const QString document = kind == QStringLiteral("设计题")
                                         ? QStringLiteral("题目文档名")
                                         : QStringLiteral("公式文档名");
            const QStringList v = Lookup(kind, {QStringLiteral("题目"), document}, id);
            m_wp.insertAfter(number + v[0]);
            attach(v[1]);
            lineEnds(6);
        }
    }

    WordProcessor& m_wp;
    Progress& m_progress;
};

} // namespace

QString PaperAuthorName() {
    return QString::fromUtf8(QORVEL_AUTHOR_NAME);
}

void WritePaperDocument(const QString& paperName) {
    std::unique_ptr<WordProcessor> wp;
    Progress progress;
    QString failure;
    try {
        wp = desktop().createWordProcessor();
        if (!wp) throw WordProcessorError(QStringLiteral("没有安装 LibreOffice,无法生成试卷文档"));
        PaperWriter(*wp, progress).write(paperName);
        return;
    } catch (const WordProcessorError& e) {
        failure = e.description();
    } catch (const DbError& e) {
        failure = e.description();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("生成试卷文档时出错");
    }
    progress.end();
    PlainMessage(failure);
    if (wp) {
        try {
            wp->quit();
        } catch (...) {
        }
    }
}

} // namespace qorvel
