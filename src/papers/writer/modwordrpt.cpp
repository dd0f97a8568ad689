#include "papers/writer/modwordrpt.h"

#include "app/hub.h"
#include "base/desktop.h"
#include "base/messages.h"
#include "base/settings.h"
#include "base/textforms.h"
#include "base/wordprocessor.h"
#include "data/answerkey.h"
#include "data/bank.h"
#include "data/currentdb.h"
#include "data/dberror.h"
#include "data/papers.h"
#include "data/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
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

// The letter of a choice question's standard answer with that option's
// text; an answer that names no option is printed as it is stored.
QString ChoiceAnswer(const QString& stored, const QStringList& options) {
    QString letter = FoldFullWidth(stored).trimmed();
    if (letter.size() == 1 && letter[0] >= QLatin1Char('a') && letter[0] <= QLatin1Char('d'))
        letter = QString(QChar(letter[0].unicode() - 'a' + 'A'));
    if (letter.size() != 1 || letter[0] < QLatin1Char('A') || letter[0] > QLatin1Char('D'))
        return stored;
    return letter + QStringLiteral(". ") + options.value(letter[0].unicode() - 'A');
}

// The blanks that hold an answer, each with its number: "(1) 北京  (3) 南京".
QString BlanksAnswer(const QStringList& blanks) {
    QStringList parts;
    for (int i = 0; i < blanks.size(); ++i)
        if (!blanks[i].trimmed().isEmpty())
            parts << QLatin1Char('(') + QString::number(i + 1) + QStringLiteral(") ") + blanks[i];
    return parts.join(QStringLiteral("  "));
}

class PaperWriter {
public:
    PaperWriter(WordProcessor& wp, Progress& progress, PaperContent content)
        : m_wp(wp), m_progress(progress), m_key(content == PaperContent::AnswerKey) {}

    // Writes the whole document; the caller shows or stores it. A stored
    // document needs a paper that has rows: a name typed wrong is no paper.
    void write(const QString& paperName, bool mustExist) {
        // One pass over the paper's rows in stored order; the sections are
        // written from it, so the counts always match what is written.
        std::array<Figures, kSections.size()> figures{};
        std::array<std::vector<QVariant>, kSections.size()> ids;
        bool anyRow = false;
        {
            auto rs = CurrentDb().OpenRecordset(sql::PaperDocumentRows, {paperName},
                                                adOpenForwardOnly, adLockReadOnly);
            for (; !rs->Eof(); rs->MoveNext()) {
                anyRow = true;
                const int s = sectionOf(Text(rs->Fields(0)));
                if (s < 0) continue;
                figures[s].count = Checked32(qint64(figures[s].count) + 1);
                const QVariant score = rs->Fields(1);
                figures[s].score = score.isNull() ? 0 : Checked32(score.toLongLong());
                ids[s].push_back(rs->Fields(2));
            }
            rs->Close();
        }
        if (mustExist && !anyRow)
            throw WordProcessorError(QStringLiteral("找不到试卷 ") + paperName);

        m_wp.newDocument();
        const QString rule(70, QLatin1Char('*'));
        const QString date =
            QLocale::system().toString(desktop().now().date(), QLocale::ShortFormat);
        m_wp.insertAfter(rule + kLineEnd);
        // The key says what it is where the paper names itself.
        m_wp.insertAfter(paperName + QLatin1Char(' ') +
                         (m_key ? QStringLiteral("答案 ") : QString()) + PaperAuthorName() +
                         QLatin1Char(' ') + date + kLineEnd);
        m_wp.insertAfter(rule + kLineEnd);
        m_wp.insertAfter(QStringLiteral("学校___________ 班级________  姓名___________ 得分_____") +
                         kLineEnd + kLineEnd + kLineEnd);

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

    // The key's answer paragraph: after the question, in place of the space
    // the paper leaves for the answer; one empty paragraph follows. A
    // question gone from the bank has no answer at all, not an empty one.
    void answerParagraph(const QString& kind, const QVariant& id, const QStringList& options) {
        const StandardAnswer a = ReadStandardAnswer(kind, id);
        if (a.found) {
            QString text = a.answer;
            if (kind == QStringLiteral("选择题")) text = ChoiceAnswer(a.answer, options);
            if (kind == QStringLiteral("填空题")) text = BlanksAnswer(a.blanks);
            m_wp.insertAfter(QStringLiteral("答案: ") + text);
            if (kind == QStringLiteral("设计题")) attach(a.document);
            lineEnds(1);
        }
        lineEnds(1);
    }

    // After a question's text (and attachment): the paper's answer space, or
    // in the key the answer.
    void questionEnd(const QString& kind, const QVariant& id, int paperLineEnds) {
        if (!m_key) {
            lineEnds(paperLineEnds);
            return;
        }
        lineEnds(1);
        answerParagraph(kind, id, {});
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
            if (m_key)
                answerParagraph(kind, id, v.mid(1));
            else
                lineEnds(1);
        } else if (kind == QStringLiteral("填空题")) {
            const QStringList v = Lookup(kind, {QStringLiteral("题目")}, id);
            m_wp.insertAfter(number + v[0]);
            questionEnd(kind, id, 2);
        } else if (kind == QStringLiteral("简答题")) {
            const QStringList v = Lookup(kind, {QStringLiteral("题目")}, id);
            m_wp.insertAfter(number + v[0]);
            questionEnd(kind, id, 6);
        } else {
            const QString document = kind == QStringLiteral("设计题")
                                         ? QStringLiteral("题目文档名")
                                         : QStringLiteral("公式文档名");
            const QStringList v = Lookup(kind, {QStringLiteral("题目"), document}, id);
            m_wp.insertAfter(number + v[0]);
            attach(v[1]);
            questionEnd(kind, id, 6);
        }
    }

    WordProcessor& m_wp;
    Progress& m_progress;
    const bool m_key;
};

// The name a document is stored under beside the chosen one until it is
// whole: hidden, and never one a person chose.
QString PartName(const QFileInfo& target) {
    return target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QLatin1Char('.') +
                                         QUuid::createUuid().toString(QUuid::Id128).left(12) +
                                         QStringLiteral(".part"));
}

// Why the file cannot be written there, before any office is started for
// it; empty when it can (a file of that name is made and removed again).
QString TargetProblem(const QString& file) {
    const QFileInfo target(file);
    if (target.fileName().isEmpty() || target.isDir())
        return QStringLiteral("无法保存文件 %1: 这是一个文件夹").arg(file);
    if (!target.absoluteDir().exists())
        return QStringLiteral("无法保存文件 %1: 文件夹不存在").arg(file);
    QFile probe(PartName(target));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("无法保存文件 %1: %2").arg(file, probe.errorString());
    probe.close();
    probe.remove();
    return {};
}

// Stores the document under a name of its own beside the chosen one and
// puts it in place only once it is whole: a failure at any point leaves
// the chosen name as it was (a file already there included).
void StoreInPlace(WordProcessor& wp, const QString& file, DocumentFormat format) {
    const QString problem = TargetProblem(file);
    if (!problem.isEmpty()) throw WordProcessorError(problem);
    const QFileInfo target(file);
    const QString part = PartName(target);
    try {
        wp.store(part, format);
    } catch (const WordProcessorError& e) {
        QFile::remove(part);
        // The reason is the office's; the file is the one the user chose.
        QString reason = e.description();
        reason.replace(QUrl::fromLocalFile(part).toString(QUrl::FullyEncoded), file);
        reason.replace(part, file);
        throw WordProcessorError(reason);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    const QFileInfo written(part);
    if (!written.isFile() || written.size() <= 0) {
        QFile::remove(part);
        throw WordProcessorError(QStringLiteral("无法保存文件 %1: 没有写出内容").arg(file));
    }
    // rename() puts it in place in one step, replacing what had the name.
    if (std::rename(QFile::encodeName(part).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        throw WordProcessorError(QStringLiteral("无法保存文件 %1: %2").arg(file, reason));
    }
}

// Writes the paper or its key and hands the document to finish (shown or
// stored). Every failure is shown in the plain box and ends the word
// processor; false then.
bool Run(const QString& paperName, PaperContent content, bool stored,
         const std::function<void(WordProcessor&, Progress&)>& finish) {
    std::unique_ptr<WordProcessor> wp;
    Progress progress;
    QString failure;
    try {
        wp = stored ? desktop().createHiddenWordProcessor() : desktop().createWordProcessor();
        if (!wp) throw WordProcessorError(QStringLiteral("没有安装 LibreOffice,无法生成试卷文档"));
        PaperWriter(*wp, progress, content).write(paperName, stored);
        finish(*wp, progress);
        return true;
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
    return false;
}

void Show(const QString& paperName, PaperContent content) {
    Run(paperName, content, false, [](WordProcessor& wp, Progress& progress) {
        progress.end();
        wp.show();
    });
}

} // namespace

QString PaperAuthorName() {
    return QString::fromUtf8(QORVEL_AUTHOR_NAME);
}

void WritePaperDocument(const QString& paperName) {
    Show(paperName, PaperContent::Paper);
}

void WriteAnswerKeyDocument(const QString& paperName) {
    Show(paperName, PaperContent::AnswerKey);
}

std::optional<DocumentFormat> DocumentFormatOf(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("pdf")) return DocumentFormat::Pdf;
    if (suffix == QLatin1String("odt")) return DocumentFormat::Odt;
    if (suffix == QLatin1String("docx")) return DocumentFormat::Docx;
    return std::nullopt;
}

bool ExportPaperDocument(const QString& paperName, const QString& file, PaperContent content) {
    const std::optional<DocumentFormat> format = DocumentFormatOf(file);
    if (!format) {
        PlainMessage(QStringLiteral("无法保存文件 %1: 只能保存为 .pdf、.odt 或 .docx").arg(file));
        return false;
    }
    // A place that cannot take the file is said before the office starts.
    const QString problem = TargetProblem(file);
    if (!problem.isEmpty()) {
        PlainMessage(problem);
        return false;
    }
    return Run(paperName, content, true, [&](WordProcessor& wp, Progress& progress) {
        wp.numberPages();
        StoreInPlace(wp, file, *format);
        progress.end();
        // The office was ours alone; the file is all that stays.
        try {
            wp.quit();
        } catch (...) {
        }
    });
}

} // namespace qorvel
