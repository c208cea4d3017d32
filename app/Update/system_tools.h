// The system programs the updater starts, one small interface per tool.
// The real forms start the program at its fixed absolute path with an
// argument list (never through a shell); tests pass fakes. No setting or
// environment variable can point them at another program.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zuvo::app {

inline constexpr char kPkgutilPath[] = "/usr/sbin/pkgutil";
inline constexpr char kCodesignPath[] = "/usr/bin/codesign";
inline constexpr char kOsascriptPath[] = "/usr/bin/osascript";

// A finished tool: exit status and its standard output and error, merged.
struct ToolRun {
    int status = 0;
    QString output;
};

// The tool could not be started: "<path>: <reason>".
struct ToolStartError : std::runtime_error {
    explicit ToolStartError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Starts `path` with `args`, reads the merged output to its end, then waits
// for the exit. Output is decoded as UTF-8 (bad bytes replaced). Any thread.
ToolRun runTool(const QString& path, const QStringList& args);

class Pkgutil {
public:
    virtual ~Pkgutil() = default;
    // --check-signature <pkg>
    virtual ToolRun checkSignature(const QString& pkg) = 0;
    // --expand-full <pkg> <dir>
    virtual ToolRun expandFull(const QString& pkg, const QString& dir) = 0;
};

class Codesign {
public:
    virtual ~Codesign() = default;
    // --verify --strict --deep -R=<requirement> <app>
    virtual ToolRun verify(const QString& requirement, const QString& app) = 0;
};

class Osascript {
public:
    virtual ~Osascript() = default;
    // Starts `-e <command>` and does not wait; throws ToolStartError.
    virtual void start(const QString& command) = 0;
};

class SystemPkgutil final : public Pkgutil {
public:
    ToolRun checkSignature(const QString& pkg) override;
    ToolRun expandFull(const QString& pkg, const QString& dir) override;
};

class SystemCodesign final : public Codesign {
public:
    ToolRun verify(const QString& requirement, const QString& app) override;
};

class SystemOsascript final : public Osascript {
public:
    void start(const QString& command) override;
};

} // namespace zuvo::app
