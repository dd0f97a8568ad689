#pragma once

#include <QString>

#include <stdexcept>

namespace qorvel {

// A database failure; description() is fit to show to the user.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& description, bool busy = false, bool lost = false)
        : std::runtime_error(description.toStdString()), m_description(description), m_busy(busy),
          m_lost(lost) {}
    [[nodiscard]] const QString& description() const { return m_description; }
    // The database stayed locked by another desktop past every retry.
    [[nodiscard]] bool busy() const { return m_busy; }
    // The connection to the server was lost; opening it again may help.
    [[nodiscard]] bool lost() const { return m_lost; }

private:
    QString m_description;
    bool m_busy;
    bool m_lost;
};

} // namespace qorvel
