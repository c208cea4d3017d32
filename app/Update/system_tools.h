// The system programs the updater starts, one small interface per tool.
// The real forms start the program at its fixed absolute path with an
// argument list (never through a shell); tests pass other forms where a
// tool must fail. No setting or environment variable can point them at
// another program.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zuvo::app {

inline constexpr char kGpgvPath[] = "/usr/bin/gpgv";
inline constexpr char kBashPath[] = "/bin/bash";

// A finished tool: its exit status, standard output and standard error.
struct ToolRun {
    int status = 0;
    QString output;
    QString errors;
};

// The tool could not be started: "<path>: <reason>".
struct ToolStartError : std::runtime_error {
    explicit ToolStartError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Starts `path` with `args` and waits for its end; both outputs decoded as
// UTF-8 (bad bytes replaced). Throws ToolStartError. Any thread.
ToolRun runTool(const QString& path, const QStringList& args);

// Checks a detached OpenPGP signature against a keyring.
class Gpgv {
public:
    virtual ~Gpgv() = default;
    // --status-fd 1 --keyring <keyring> <signature> <data>: the status
    // lines are the standard output. Throws ToolStartError.
    virtual ToolRun verify(const QString& keyring, const QString& signature, const QString& data) = 0;
};

// Starts a script that outlives the application.
class Bash {
public:
    virtual ~Bash() = default;
    // bash <script>, not waited for. Throws ToolStartError.
    virtual void startDetached(const QString& script) = 0;
};

class SystemGpgv final : public Gpgv {
public:
    ToolRun verify(const QString& keyring, const QString& signature, const QString& data) override;
};

class SystemBash final : public Bash {
public:
    void startDetached(const QString& script) override;
};

} // namespace zuvo::app
