/*
 * Turns CSV files into rows of text and rows back into CSV bytes. ReadCsvFile loads the bytes
 * under a size limit, DecodeText finds their encoding by trying candidates in a fixed order, and
 * ParseCsv cuts the text into fields in one pass. WriteCsv goes the other way and quotes through
 * CsvField, but it does not call FormulaGuarded: a caller that wants the guard applies it to the
 * cells first. Reading failures are thrown as ExchangeError.
 */
#include "exchange/csv.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace qorvel::exchange {

namespace {

// Stateless: bytes left over at the end are an error, not kept for more.
bool Decodes(QStringDecoder& decoder, const QByteArray& bytes, QString* out) {
    // The decoder does its work when the result is converted to QString, so hasError() has a
    // meaning only after this line. On failure *out is left as it was.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return false;
    *out = std::move(text);
    return true;
}

// True when the bytes are UTF-8 but for a character begun in the last bytes
// and never finished: the file was cut short. Another encoding would take
// such bytes for text of its own.
bool CutUtf8(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<uchar>(bytes.at(n - back));
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        // The lead byte tells the character's length. For a file ending in E4 BD, the second step
        // back meets E4, which announces 3 bytes where only 2 are present; the file is cut if all
        // before them decodes.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The last character is whole, so the bad bytes lie elsewhere.
        if (length <= back) return false;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString unused;
        return Decodes(utf8, bytes.left(n - back), &unused);
    }
    return false;
}

const QString& CutMessage() {
    static const QString m =
        QStringLiteral("文件在一个字符的中间结束,不完整(可能没有复制或保存完),请检查文件");
    return m;
}

} // namespace

// The order of the tests matters: byte order marks first, then strict UTF-8, and GB18030 last,
// because it accepts many UTF-8 sequences as other characters. The encoding name is set only on
// success.
QString DecodeText(const QByteArray& bytes, QString* encoding) {
    auto found = [&](const char* name) {
        if (encoding) *encoding = QString::fromLatin1(name);
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text;
        if (!Decodes(utf8, bytes.mid(3), &text)) {
            if (CutUtf8(bytes.mid(3))) throw ExchangeError(CutMessage());
            throw ExchangeError(QStringLiteral("文件以 UTF-8 标记开头,但其中有不是 UTF-8 的字节"));
        }
        found("UTF-8 BOM");
        return text;
    }
    // Must come before the NUL test, since UTF-16 writes plain Latin letters with a zero byte
    // each.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                          : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        QString text;
        // UTF-16 units are two bytes, so an odd length means half a unit is missing.
        if (bytes.size() % 2 != 0) throw ExchangeError(CutMessage());
        if (!Decodes(utf16, bytes.mid(2), &text))
            throw ExchangeError(QStringLiteral("文件的 UTF-16 文本有误"));
        found("UTF-16");
        return text;
    }
    // Text files hold no NUL byte; a workbook or a picture named .csv does.
    if (bytes.contains('\0')) throw ExchangeError(QStringLiteral("该文件不是文本表格(CSV)文件"));
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text;
        if (Decodes(utf8, bytes, &text)) {
            found("UTF-8");
            return text;
        }
    }
    if (CutUtf8(bytes)) throw ExchangeError(CutMessage());
    // Not UTF-8: Chinese desktops save GB18030 (a superset of GBK and GB2312).
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    // Not valid when Qt has no converter for this name; the file is then reported as unrecognised.
    if (gb.isValid()) {
        QString text;
        if (Decodes(gb, bytes, &text)) {
            found("GB18030");
            return text;
        }
        // Whole but for its last character: cut short too.
        QStringDecoder shorter("GB18030", QStringDecoder::Flag::Stateless);
        // A GB18030 character has up to 4 bytes, so up to 3 may be left of a cut one. For a tail
        // of 81 30 81, dropping one byte leaves 81 30, still unfinished; 30 is no lead byte;
        // dropping all three leaves whole text.
        for (qsizetype back = 1; back <= 3 && back < bytes.size(); ++back)
            if (static_cast<uchar>(bytes.at(bytes.size() - back)) >= 0x81 &&
                Decodes(shorter, bytes.left(bytes.size() - back), &text))
                throw ExchangeError(CutMessage());
    }
    throw ExchangeError(QStringLiteral("无法识别文件的编码(支持 UTF-8 与 GB18030)"));
}

// Splits on commas and line breaks, with row and field holding what is unfinished. Rows may differ
// in length. For example a,"b ""c""" gives the two fields a and b "c".
QVector<QStringList> ParseCsv(const QString& text, const Progress& progress) {
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype i = 0;
    bool rowOpen = false; // something of the current record has been read
    int recordStart = 1;  // record number where an open quote began
    qsizetype nextReport = 0;
    // Running memory estimate: two bytes for each character of the text, then 64 per row and 24
    // per cell as rows are completed, so a row of three cells adds 136.
    qint64 kept = CellBytes(0, n);
    while (i < n) {
        if (i >= nextReport) {
            Report(progress, i, n);
            nextReport = i + 0x10000;
        }
        const QChar c = s[i];
        // A quote opens a quoted field only while the field is empty; in a"b it is an ordinary
        // character, taken by the plain run below.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // Quoted field: runs to the next quote not doubled.
            recordStart = static_cast<int>(rows.size()) + 1;
            ++i;
            qsizetype start = i;
            bool closed = false;
            // Commas and line breaks are content in here. start marks the text not yet copied: a
            // doubled quote copies the run, adds one quote and starts a new run after the pair.
            while (i < n) {
                if (s[i] == QLatin1Char('"')) {
                    field.append(QStringView(s + start, s + i));
                    if (i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                        field.append(QLatin1Char('"'));
                        i += 2;
                        start = i;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                ++i;
            }
            // The number counts records, not lines of the file, as quoted fields may span several
            // lines.
            if (!closed)
                throw ExchangeError(QStringLiteral("第 %1 行的引号没有结束").arg(recordStart));
            rowOpen = true;
            // Text after the closing quote is kept, as spreadsheets do.
            continue;
        }
        if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            // Keeps the empty last cell of a text ending in a comma: "a," gives two fields.
            rowOpen = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A blank line becomes a row with one empty field, so row indexes stay in step with
            // the records.
            row.append(field);
            field.clear();
            // A file of nothing but commas would make cells without end.
            kept += 64 + CellBytes(row.size(), 0);
            if (kept > kMaxSheetBytes)
                throw ExchangeError(QStringLiteral("文件太大: 读到第 %1 行时超出了能读取的范围"
                                                   "(约 %2 MB),请把它分成几个文件")
                                        .arg(rows.size() + 1)
                                        .arg(kMaxSheetBytes >> 20));
            rows.append(row);
            row.clear();
            rowOpen = false;
            // CR LF is one line end; a lone CR or LF ends a row too.
            if (c == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) ++i;
            ++i;
            continue;
        }
        // Plain run up to the next delimiter.
        const qsizetype from = i;
        // The first character is no delimiter, so each run moves i forward by at least one.
        while (i < n && s[i] != QLatin1Char(',') && s[i] != QLatin1Char('\r') &&
               s[i] != QLatin1Char('\n'))
            ++i;
        field.append(QStringView(s + from, s + i));
        rowOpen = true;
    }
    // The last record may lack a line end. After a final line end rowOpen is false and no extra
    // row appears.
    if (rowOpen) {
        row.append(field);
        rows.append(row);
    }
    Report(progress, n, n);
    return rows;
}

// Quotes only where the parser needs it: a"b becomes "a""b", while plain text passes unchanged.
QString CsvField(const QString& value) {
    bool quote = false;
    for (const QChar c : value)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    if (!quote) return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A leading apostrophe keeps a spreadsheet from evaluating the text: =1+1 becomes '=1+1. It
// applies to -5 as well, and ParseCsv does not take it off again.
QString FormulaGuarded(const QString& text) {
    if (text.isEmpty()) return text;
    const QChar c = text.at(0);
    if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
        c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
        return QLatin1Char('\'') + text;
    return text;
}

// Every row ends in CR LF, the last included.
QByteArray WriteCsv(const QVector<QStringList>& rows, CsvEncoding encoding) {
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0) text += QLatin1Char(',');
            text += CsvField(row.at(c));
        }
        text += QLatin1String("\r\n");
    }
    if (encoding == CsvEncoding::Gb18030) {
        QStringEncoder gb("GB18030");
        return gb.encode(text);
    }
    // The mark lets spreadsheets recognise UTF-8; DecodeText strips it on reading. The GB18030
    // output carries none.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray ReadTextFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExchangeError(QStringLiteral("无法打开文件 ") + path + QStringLiteral(": ") +
                            file.errorString());
    // Tested before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxTextFileBytes)
        throw ExchangeError(QStringLiteral("文件太大(超过 %1 MB): ").arg(kMaxTextFileBytes >> 20) +
                            path);
    return file.readAll();
}

Sheet ReadCsvFile(const QString& path, const Progress& progress) {
    const QByteArray bytes = ReadTextFileBytes(path);
    // Nothing but whitespace, or a bare UTF-8 mark, counts as empty.
    if (bytes.trimmed().isEmpty() || bytes == QByteArray("\xEF\xBB\xBF"))
        throw ExchangeError(QStringLiteral("文件是空的: ") + path);
    // numbers and rowNumbers stay empty: every cell is text, and a row's number is its index + 1.
    Sheet sheet;
    sheet.name = QFileInfo(path).completeBaseName();
    sheet.rows = ParseCsv(DecodeText(bytes), progress);
    return sheet;
}

} // namespace qorvel::exchange
