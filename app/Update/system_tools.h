// The system programs the updater starts, one small interface per tool.
// The real forms start the program at its fixed absolute path with an
// argument list (never through a shell); tests pass other forms where a
// tool must fail. No setting or environment variable can point them at
// another program.
#pragma once

#include <QString>
#include <QStringList>

#include "base/result.h"

namespace zuvo::app {

inline constexpr char kGpgvPath[] = "/usr/bin/gpgv";
inline constexpr char kBashPath[] = "/bin/bash";

// A finished tool: its exit status, standard output and standard error.
struct ToolRun {
    int status = 0;
    QString output;
    QString errors;
};

// The tool could not be started: "<path>: <reason>". Made by default (no
// answer yet) the text is empty.
struct ToolStartError {
    QString text;
};

using ToolResult = Result<ToolRun, ToolStartError>;
using ToolStart = Result<void, ToolStartError>;

// Starts `path` with `args` and waits for its end; both outputs decoded as
// UTF-8 (bad bytes replaced). Any thread.
ToolResult runTool(const QString& path, const QStringList& args);

// Checks a detached OpenPGP signature against a keyring.
class Gpgv {
public:
    virtual ~Gpgv() = default;
    // --status-fd 1 --keyring <keyring> <signature> <data>: the status
    // lines are the standard output.
    virtual ToolResult verify(const QString& keyring, const QString& signature, const QString& data) = 0;
};

// Starts a script that outlives the application.
class Bash {
public:
    virtual ~Bash() = default;
    // bash <script>, not waited for.
    virtual ToolStart startDetached(const QString& script) = 0;
};

class SystemGpgv final : public Gpgv {
public:
    ToolResult verify(const QString& keyring, const QString& signature, const QString& data) override;
};

class SystemBash final : public Bash {
public:
    ToolStart startDetached(const QString& script) override;
};

} // namespace zuvo::app
