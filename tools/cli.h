#pragma once
// What every command-line tool of Qorvel does alike: --help and -h print the
// usage on standard output and end with 0, --version prints the version, an
// option nobody knows is named in the error, errors go to standard error and
// end with a non-zero status. A tool lists its options once; a new command
// adds its own and the rest follows.

#include <QString>
#include <QStringList>

#include <iostream>
#include <optional>

#ifndef QORVEL_VERSION
#define QORVEL_VERSION "0"
#endif

namespace qorvel::cli {

inline void Out(const QString& s) {
    std::cout << s.toStdString() << std::endl;
}
inline void Err(const QString& s) {
    std::cerr << s.toStdString() << std::endl;
}

// The arguments of one run, taken apart as the tool asks for its options.
class Arguments {
public:
    explicit Arguments(QStringList args) : m_args(std::move(args)) {}

    // --help, -h or --version anywhere: the answer to print and end with.
    [[nodiscard]] bool wantsHelp() const {
        return m_args.contains(QStringLiteral("--help")) || m_args.contains(QStringLiteral("-h"));
    }
    [[nodiscard]] bool wantsVersion() const { return m_args.contains(QStringLiteral("--version")); }

    // A flag; taken out of the arguments.
    bool flag(const QString& name) { return m_args.removeAll(name) > 0; }
    // An option with a value (--db PATH); taken out. Sets the error when the
    // value is missing.
    std::optional<QString> value(const QString& name) {
        const qsizetype at = m_args.indexOf(name);
        if (at < 0) return std::nullopt;
        if (at + 1 >= m_args.size() || m_args.at(at + 1).startsWith(QLatin1String("--"))) {
            if (m_error.isEmpty()) m_error = QStringLiteral("选项 %1 后面缺少值").arg(name);
            m_args.remove(at);
            return std::nullopt;
        }
        QString v = m_args.at(at + 1);
        m_args.remove(at, 2);
        return v;
    }
    // What is left once every known option is taken: the words of the
    // command. An option left over is one the tool does not know.
    [[nodiscard]] QStringList words() const {
        QStringList out;
        for (const QString& a : m_args)
            if (!IsOption(a)) out.append(a);
        return out;
    }
    [[nodiscard]] QString error() const {
        if (!m_error.isEmpty()) return m_error;
        for (const QString& a : m_args)
            if (IsOption(a)) return QStringLiteral("未知的选项: ") + a;
        return {};
    }

private:
    // "-" alone is no option; a negative number is none either.
    static bool IsOption(const QString& a) {
        return a.size() > 1 && a.startsWith(QLatin1Char('-')) && !a.at(1).isDigit();
    }
    QStringList m_args;
    QString m_error;
};

// --help / --version answered, or a usage error reported: the exit status;
// nullopt when the tool goes on.
inline std::optional<int> Standard(const Arguments& args, const char* tool, const QString& usage) {
    if (args.wantsHelp()) {
        Out(usage);
        return 0;
    }
    if (args.wantsVersion()) {
        Out(QString::fromUtf8(tool) + QStringLiteral(" ") + QStringLiteral(QORVEL_VERSION));
        return 0;
    }
    return std::nullopt;
}

// A usage error: what was wrong, and where the usage is.
inline int UsageError(const char* tool, const QString& what) {
    Err(what);
    Err(QStringLiteral("用法见 %1 --help").arg(QString::fromUtf8(tool)));
    return 1;
}

} // namespace qorvel::cli
