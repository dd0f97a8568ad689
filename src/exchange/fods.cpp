/*
 * Turns one flat OpenDocument XML stream into a Workbook in a single forward pass. The pass notes
 * the table styles that hide their sheets and builds a sheet for each table, handing rows down to
 * cells and cells down to their paragraphs. Each step starts on the opening tag of its element and
 * stops on the matching closing tag, so the step above can go on from there. Runs of empty rows
 * and cells are held as counts and written out only when content follows them.
 */
#include "exchange/fods.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace qorvel::exchange {

namespace {

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kCalcExtNs =
    QStringLiteral("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");

// A missing, unreadable, zero or negative count gives 1, so an element that is present stands for
// at least one row or cell.
qint64 Repeat(const QXmlStreamAttributes& a, const QString& name) {
    bool ok = false;
    const qint64 n = a.value(kTableNs, name).toLongLong(&ok);
    return ok && n > 0 ? n : 1;
}

// "2009-03-01" stays; "2009-03-01T08:30:00" shows its time; a midnight time
// is no time.
QString DateText(const QString& value) {
    // 2009-03-01T08:30:00.500 is split at the T, loses its fraction and comes out as 2009-03-01
    // 08:30:00. The fraction goes before the midnight test, so 00:00:00.000 counts as midnight
    // too.
    const qsizetype t = value.indexOf(QLatin1Char('T'));
    if (t < 0) return value;
    QString time = value.mid(t + 1);
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    if (dot >= 0) time.truncate(dot);
    if (time == QLatin1String("00:00:00") || time == QLatin1String("00:00")) return value.left(t);
    return value.left(t) + QLatin1Char(' ') + time;
}

class Reader {
public:
    Reader(QIODevice& device, qint64 maxBytes) : m_xml(&device), m_maxBytes(maxBytes) {}

    // Goes down into elements it has no handler for, so styles and tables are found at whatever
    // depth they sit. A style has to come before the tables that use it, because table() looks up
    // the hidden styles on its own opening tag.
    Workbook read() {
        bool spreadsheet = false;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (!m_xml.isStartElement()) continue;
            if (m_xml.namespaceUri() == kStyleNs && m_xml.name() == QLatin1String("style"))
                style();
            else if (m_xml.namespaceUri() == kOfficeNs &&
                     m_xml.name() == QLatin1String("spreadsheet"))
                spreadsheet = true;
            else if (m_xml.namespaceUri() == kTableNs && m_xml.name() == QLatin1String("table"))
                table();
        }
        // An XML error anywhere, an early end of the stream included, refuses the whole file, even
        // if sheets were read before it.
        if (m_xml.hasError() || !spreadsheet)
            throw ExchangeError(QStringLiteral("无法读取该文件: 它不是表格文件,或已损坏"));
        return std::move(m_book);
    }

private:
    QXmlStreamReader m_xml;
    qint64 m_maxBytes;
    QSet<QString> m_hiddenStyles;
    Workbook m_book;

    // A table style with table:display="false" hides its sheets.
    void style() {
        const QString name = m_xml.attributes().value(kStyleNs, QStringLiteral("name")).toString();
        const bool table =
            m_xml.attributes().value(kStyleNs, QStringLiteral("family")) == QLatin1String("table");
        while (m_xml.readNextStartElement()) {
            if (table && m_xml.name() == QLatin1String("table-properties") &&
                m_xml.attributes().value(kTableNs, QStringLiteral("display")) ==
                    QLatin1String("false"))
                m_hiddenStyles.insert(name);
            m_xml.skipCurrentElement();
        }
    }

    // With a problem set, text stays empty and number false. With number set, text is the stored
    // value and not what the cell displays.
    struct Cell {
        QString text;
        bool number = false;
        QString problem;
    };

    // Collects the rows of one sheet. depth counts the open elements this loop went into: 1 for
    // the table, 2 inside a row group, 1 again at the group's end, and 0 at the table's end, which
    // ends the loop. Rows and skipped elements don't count, as row() and skipCurrentElement() take
    // their closing tags with them.
    void table() {
        Sheet sheet;
        sheet.name = m_xml.attributes().value(kTableNs, QStringLiteral("name")).toString();
        sheet.hidden = m_hiddenStyles.contains(
            m_xml.attributes().value(kTableNs, QStringLiteral("style-name")).toString());
        qint64 pendingBlank = 0; // empty rows not yet known to lie between others
        qint64 bytes = 0;
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!m_xml.isStartElement()) continue;
            if (m_xml.namespaceUri() == kTableNs && m_xml.name() == QLatin1String("table-row")) {
                const qint64 repeat =
                    Repeat(m_xml.attributes(), QStringLiteral("number-rows-repeated"));
                QStringList cells;
                QHash<int, QString> problems;
                QSet<int> numbers;
                row(cells, problems, numbers);
                if (cells.isEmpty()) {
                    pendingBlank += repeat;
                    continue;
                }
                qint64 chars = 0;
                for (const QString& c : std::as_const(cells))
                    chars += c.size();
                // Adds the blank rows that turned out to lie between others, then the row itself
                // as often as it repeats. With 3 blank rows pending and a repeat of 2, turns 0 to
                // 2 add empty lists and turns 3 and 4 add the cells.
                for (qint64 r = 0; r < pendingBlank + repeat; ++r) {
                    const bool blank = r < pendingBlank;
                    // Blank rows are charged too, so a long run of them meets the limit as well:
                    // 1,048,576 of them come to 64 MB. The test stands before the append, so an
                    // oversized repeat count stops early.
                    bytes += 64 + (blank ? 0 : CellBytes(cells.size(), chars));
                    if (bytes > m_maxBytes || sheet.rows.size() >= (1 << 20))
                        throw ExchangeError(
                            QStringLiteral("工作表「%1」太大,读到第 %2 行时超出了能读取的范围"
                                           "(约 %3 MB),请把它分成几个文件")
                                .arg(sheet.name)
                                .arg(sheet.rows.size() + 1)
                                .arg(m_maxBytes >> 20));
                    const int index = static_cast<int>(sheet.rows.size());
                    if (blank) {
                        sheet.rows.append(QStringList());
                        continue;
                    }
                    sheet.rows.append(cells);
                    for (int c : std::as_const(numbers))
                        sheet.numbers.insert(Sheet::CellKey(index, c));
                    // The text from cell() begins in mid-sentence because the column goes in
                    // front: a problem at index 2 reads 第 3 列的公式无法计算. QHash has no fixed order, so
                    // the reasons are sorted.
                    if (!problems.isEmpty()) {
                        QStringList why;
                        for (auto it = problems.cbegin(); it != problems.cend(); ++it)
                            why.append(
                                QStringLiteral("第 %1 列%2").arg(it.key() + 1).arg(it.value()));
                        why.sort();
                        sheet.rowProblems.insert(index, why.join(QStringLiteral(";")));
                    }
                }
                pendingBlank = 0;
                continue;
            }
            // Rows may sit in header-rows, row-groups and the like.
            if (m_xml.namespaceUri() == kTableNs &&
                (m_xml.name() == QLatin1String("table-header-rows") ||
                 m_xml.name() == QLatin1String("table-rows") ||
                 m_xml.name() == QLatin1String("table-row-group"))) {
                ++depth;
                continue;
            }
            m_xml.skipCurrentElement();
        }
        m_book.append(std::move(sheet));
    }

    // The cells of one row; runs of empty cells stay counts until a cell with
    // content follows them, so trailing ones cost nothing.
    void row(QStringList& cells, QHash<int, QString>& problems, QSet<int>& numbers) {
        // For x, three empty cells and y, the count reaches 3 and is written out when y comes,
        // which puts y at index 4.
        qint64 pendingEmpty = 0;
        qint64 column = 0;
        while (m_xml.readNextStartElement()) {
            const bool covered = m_xml.name() == QLatin1String("covered-table-cell");
            if (m_xml.namespaceUri() != kTableNs ||
                (m_xml.name() != QLatin1String("table-cell") && !covered)) {
                m_xml.skipCurrentElement();
                continue;
            }
            const qint64 repeat =
                Repeat(m_xml.attributes(), QStringLiteral("number-columns-repeated"));
            // Called for a covered cell too, as it takes the reader to the cell's closing tag.
            Cell cell = this->cell();
            if (covered) cell = Cell{}; // merged: the value sits in the first cell
            if (cell.text.isEmpty() && cell.problem.isEmpty()) {
                pendingEmpty += repeat;
                column += repeat;
                continue;
            }
            // Stands before the two loops, so a huge repeat count can't fill the memory. After
            // 16380 empty cells a repeat of 4 just fits and one of 5 is refused.
            if (column + repeat > (1 << 14))
                throw ExchangeError(QStringLiteral("表格的列数超出了 16384 列,无法读取"));
            for (qint64 i = 0; i < pendingEmpty; ++i)
                cells.append(QString());
            pendingEmpty = 0;
            for (qint64 i = 0; i < repeat; ++i) {
                const int at = static_cast<int>(cells.size());
                cells.append(cell.text);
                if (cell.number) numbers.insert(at);
                if (!cell.problem.isEmpty()) problems.insert(at, cell.problem);
            }
            column += repeat;
        }
    }

    Cell cell() {
        const QXmlStreamAttributes a = m_xml.attributes();
        const QString type = a.value(kOfficeNs, QStringLiteral("value-type")).toString();
        const bool formula = a.hasAttribute(kTableNs, QStringLiteral("formula"));
        const bool error =
            a.value(kCalcExtNs, QStringLiteral("value-type")) == QLatin1String("error");
        Cell c;
        // Read even when an attribute supplies the value, since this brings the reader to the end
        // of the cell.
        const QString shown = paragraphs();
        // A formula without a value type counts as not evaluated; the text on display goes into
        // the problem.
        if (error || (formula && type.isEmpty())) {
            c.problem = QStringLiteral("的公式无法计算(") +
                        (shown.isEmpty() ? QStringLiteral("没有结果") : shown) + QLatin1Char(')');
            return c;
        }
        if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
            type == QLatin1String("currency")) {
            c.text = a.value(kOfficeNs, QStringLiteral("value")).toString();
            c.number = true;
        } else if (type == QLatin1String("date")) {
            c.text = DateText(a.value(kOfficeNs, QStringLiteral("date-value")).toString());
        } else if (type == QLatin1String("string") &&
                   a.hasAttribute(kOfficeNs, QStringLiteral("string-value"))) {
            c.text = a.value(kOfficeNs, QStringLiteral("string-value")).toString();
        } else {
            // Strings without the attribute end here, as do types with no branch of their own,
            // such as boolean and time.
            c.text = shown;
        }
        return c;
    }

    // The cell's paragraphs, one line each; a note (annotation) is not text.
    QString paragraphs() {
        QString out;
        bool first = true;
        while (m_xml.readNextStartElement()) {
            if (m_xml.namespaceUri() == kTextNs && m_xml.name() == QLatin1String("p")) {
                if (!first) out += QLatin1Char('\n');
                first = false;
                inlineText(out);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return out;
    }

    // Called just after an opening tag and returns at the matching closing tag. Nested elements
    // are skipped or read by recursion, so the first closing tag seen here is its own.
    void inlineText(QString& out) {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isCharacters()) {
                out += m_xml.text();
            } else if (m_xml.isEndElement()) {
                return;
            } else if (m_xml.isStartElement()) {
                const auto name = m_xml.name();
                if (m_xml.namespaceUri() == kTextNs && name == QLatin1String("s")) {
                    bool ok = false;
                    const int n = m_xml.attributes().value(kTextNs, QStringLiteral("c")).toInt(&ok);
                    // OpenDocument writes a run of spaces as an element with a count. A missing or
                    // bad count means one space, and one element adds 65,536 at most.
                    out += QString(ok && n > 0 ? std::min(n, 1 << 16) : 1, QLatin1Char(' '));
                    m_xml.skipCurrentElement();
                } else if (m_xml.namespaceUri() == kTextNs && name == QLatin1String("tab")) {
                    out += QLatin1Char('\t');
                    m_xml.skipCurrentElement();
                } else if (m_xml.namespaceUri() == kTextNs && name == QLatin1String("line-break")) {
                    out += QLatin1Char('\n');
                    m_xml.skipCurrentElement();
                } else if (m_xml.namespaceUri() == kOfficeNs &&
                           name == QLatin1String("annotation")) {
                    m_xml.skipCurrentElement();
                } else {
                    inlineText(out); // span, a, and the like: their text counts
                }
            }
        }
    }
};

} // namespace

Workbook ReadFlatOds(QIODevice& device, qint64 maxBytes) {
    return Reader(device, maxBytes).read();
}

} // namespace qorvel::exchange
