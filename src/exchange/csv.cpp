#include "exchange/csv.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace qorvel::exchange {

namespace {

bool Decodes(QStringDecoder& decoder, const QByteArray& bytes, QString* out) {
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return false;
    *out = std::move(text);
    return true;
}

} // namespace

QString DecodeText(const QByteArray& bytes, QString* encoding) {
    auto found = [&](const char* name) {
        if (encoding) *encoding = QString::fromLatin1(name);
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text;
        if (!Decodes(utf8, bytes.mid(3), &text))
            throw ExchangeError(QStringLiteral("文件以 UTF-8 标记开头,但其中有不是 UTF-8 的字节"));
        found("UTF-8 BOM");
        return text;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                          : QStringDecoder::Utf16BE);
        QString text;
        if (!Decodes(utf16, bytes.mid(2), &text))
            throw ExchangeError(QStringLiteral("文件的 UTF-16 文本有误"));
        found("UTF-16");
        return text;
    }
    // Text files hold no NUL byte; a workbook or a picture named .csv does.
    if (bytes.contains('\0'))
        throw ExchangeError(QStringLiteral("该文件不是文本表格(CSV)文件"));
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text;
        if (Decodes(utf8, bytes, &text)) {
            found("UTF-8");
            return text;
        }
    }
    // Not UTF-8: Chinese desktops save GB18030 (a superset of GBK and GB2312).
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        QString text;
        if (Decodes(gb, bytes, &text)) {
            found("GB18030");
            return text;
        }
    }
    throw ExchangeError(QStringLiteral("无法识别文件的编码(支持 UTF-8 与 GB18030)"));
}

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
    while (i < n) {
        if (i >= nextReport) {
            Report(progress, i, n);
            nextReport = i + 0x10000;
        }
        const QChar c = s[i];
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // Quoted field: runs to the next quote not doubled.
            recordStart = static_cast<int>(rows.size()) + 1;
            ++i;
            qsizetype start = i;
            bool closed = false;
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
            if (!closed)
                throw ExchangeError(QStringLiteral("第 %1 行的引号没有结束").arg(recordStart));
            rowOpen = true;
            // Text after the closing quote is kept, as spreadsheets do.
            continue;
        }
        if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            rowOpen = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            rowOpen = false;
            if (c == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) ++i;
            ++i;
            continue;
        }
        // Plain run up to the next delimiter.
        const qsizetype from = i;
        while (i < n && s[i] != QLatin1Char(',') && s[i] != QLatin1Char('\r') &&
               s[i] != QLatin1Char('\n'))
            ++i;
        field.append(QStringView(s + from, s + i));
        rowOpen = true;
    }
    if (rowOpen) {
        row.append(field);
        rows.append(row);
    }
    Report(progress, n, n);
    return rows;
}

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

QByteArray WriteCsv(const QVector<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0) text += QLatin1Char(',');
            text += CsvField(row.at(c));
        }
        text += QLatin1String("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

Sheet ReadCsvFile(const QString& path, const Progress& progress) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExchangeError(QStringLiteral("无法打开文件 ") + path + QStringLiteral(": ") +
                            file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty() || bytes == QByteArray("\xEF\xBB\xBF"))
        throw ExchangeError(QStringLiteral("文件是空的: ") + path);
    Sheet sheet;
    sheet.name = QFileInfo(path).completeBaseName();
    sheet.rows = ParseCsv(DecodeText(bytes), progress);
    return sheet;
}

} // namespace qorvel::exchange
