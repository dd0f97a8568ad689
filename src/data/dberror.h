#pragma once

#include <QString>

#include <stdexcept>

namespace qorvel {

// A database failure; description() is fit to show to the user.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& description, bool busy = false, bool lost = false,
                     bool timedOut = false)
        : std::runtime_error(description.toStdString()), m_description(description), m_busy(busy),
          m_lost(lost), m_timedOut(timedOut) {}
    [[nodiscard]] const QString& description() const { return m_description; }
    // The database stayed locked by another desktop past every retry.
    [[nodiscard]] bool busy() const { return m_busy; }
    // The connection to the server was lost; opening it again may help.
    [[nodiscard]] bool lost() const { return m_lost; }
    // Busy, after waiting the server's whole lock timeout for another
    // desktop: trying again at once would only wait as long again.
    [[nodiscard]] bool timedOut() const { return m_timedOut; }

private:
    QString m_description;
    bool m_busy;
    bool m_lost;
    bool m_timedOut;
};

} // namespace qorvel
