#pragma once
// A socket between the program and the test server that can lose one COMMIT
// on its way, or the server's answer to it, as a network or a desktop losing
// its connection at that very moment does. Everything else passes as it is;
// connections made after the loss pass untouched.

#include <QString>

#include <memory>

namespace qorvel::test {

class PgProxy {
public:
    enum class Loss {
        Answer,        // the COMMIT reaches the server, its answer does not come back
        Commit,        // the COMMIT never reaches the server; its session ends
        CommitHeld,    // the COMMIT never reaches the server; its session stays open
        AnswerAndGone, // as Answer, and no connection is taken any more
    };

    // Forwards to the server that conninfo (a libpq connection string)
    // reaches through the socket folder named by its host and its port.
    explicit PgProxy(const QString& conninfo);
    ~PgProxy();
    PgProxy(const PgProxy&) = delete;
    PgProxy& operator=(const PgProxy&) = delete;

    // conninfo reaching the server through the proxy instead.
    [[nodiscard]] QString through(const QString& conninfo) const;
    // What happens to the next simple-query COMMIT.
    void arm(Loss loss);
    // True once the armed loss has happened.
    [[nodiscard]] bool happened() const;
    // Connections are taken again (after AnswerAndGone).
    void reopen();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qorvel::test
