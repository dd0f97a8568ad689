#pragma once
// What the exchange services pass around: sheets of text cells as read from a
// file, sheets of typed cells to be written, and the failure every reader and
// writer reports with a message fit to show.

#include <QHash>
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
};
using Workbook = QVector<Sheet>;

// A sheet to write: a cell is a QString, a number (double or int) or null
// (empty). numberFormats gives an xlsx number format per column.
struct OutSheet {
    QString name;
    QVector<QVariantList> rows;
    QHash<int, QString> numberFormats;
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

} // namespace qorvel::exchange
