#pragma once
// Root may write any file, so a test about what an ordinary user may not do
// runs that part as nobody (the effective user only, given back at the end).
// Files the part reads must be readable by everyone.

#include <sys/types.h>
#include <unistd.h>

namespace qorvel::test {

class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() != 0) return;
        m_switched = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~Unprivileged() {
        if (!m_switched) return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0) _exit(99);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // False when the test runs as root and could not become nobody.
    [[nodiscard]] bool ok() const { return m_switched || ::geteuid() != 0; }

private:
    static constexpr uid_t kNobody = 65534;
    bool m_switched = false;
};

} // namespace qorvel::test
