#pragma once
// What the exchange services pass around: sheets of text cells as read from a
// file, sheets of typed cells to be written, and the failure every reader and
// writer reports with a message fit to show.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <stdexcept>

namespace qorvel::exchange {

// A sheet as read: row 0 is the spreadsheet's first row.
struct Sheet {
    QString name;
    QVector<QStringList> rows;
    // The row number shown for each row when it is not its place + 1 (a text
    // format numbers its questions by the line they start on).
    QVector<int> rowNumbers;
    // Hidden in the workbook: its rows are not meant to be read.
    bool hidden = false;
    // Cells the spreadsheet holds as numbers, by CellKey.
    QSet<quint64> numbers;
    // A row that cannot be taken as read, by row index: why (a formula the
    // office could not evaluate, a question of a kind we do not have).
    QHash<int, QString> rowProblems;
    // Something to look at in a row that is read all the same, by row index.
    QHash<int, QString> rowWarnings;

    [[nodiscard]] int rowNumber(int index) const {
        return index < rowNumbers.size() ? rowNumbers.at(index) : index + 1;
    }
    static quint64 CellKey(int row, int column) {
        return (static_cast<quint64>(static_cast<quint32>(row)) << 32) |
               static_cast<quint32>(column);
    }
    [[nodiscard]] bool isNumber(int row, int column) const {
        return numbers.contains(CellKey(row, column));
    }
};
using Workbook = QVector<Sheet>;

// Data validation of an xlsx column: a drop-down list of values.
struct ListValidation {
    int column = 0;
    int firstRow = 0;
    int lastRow = 0;
    QStringList values;
};

// A sheet to write: a cell is a QString, a number (double or int) or null
// (empty). numberFormats gives an xlsx number format per column. The rest is
// the look of the xlsx sheet; a CSV file holds the rows alone.
struct OutSheet {
    QString name;
    QVector<QVariantList> rows;
    QHash<int, QString> numberFormats;
    // Written above the rows, merged over their width, in a larger font.
    QString title;
    // Row (of rows) in bold; -1 for none.
    int headerRow = 0;
    // Widths in characters by column; columns not named get the default.
    QHash<int, double> columnWidths;
    // Columns written as text even when they look like numbers.
    QSet<int> textColumns;
    // The rows down to the header and this many columns stay in view.
    bool freezeHeader = false;
    int frozenColumns = 0;
    // Filter buttons on the header.
    bool autoFilter = false;
    // Landscape, fitted to the page width, header repeated on every page.
    bool printReady = false;
    QString printHeader; // centred page header; the footer numbers the pages
    QVector<ListValidation> lists;
};
using OutBook = QVector<OutSheet>;

class ExchangeError : public std::runtime_error {
public:
    explicit ExchangeError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Reports how far a long step has come (done of total); may be empty.
using Progress = std::function<void(qint64 done, qint64 total)>;

inline void Report(const Progress& progress, qint64 done, qint64 total) {
    if (progress) progress(done, total);
}

// What a sheet read into memory may take at most: beyond it reading stops
// with a message instead of taking the desktop's memory.
inline constexpr qint64 kMaxSheetBytes = qint64(768) << 20;
// A text file (CSV, Aiken, GIFT) larger than this is not read.
inline constexpr qint64 kMaxTextFileBytes = qint64(256) << 20;

// Estimated memory of cells as kept in a Sheet.
inline qint64 CellBytes(qint64 cells, qint64 characters) {
    return cells * 24 + characters * 2;
}

} // namespace qorvel::exchange
