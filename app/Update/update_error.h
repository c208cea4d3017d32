// Why an update was not carried out, as the self-updater and the dry run
// report it.
#pragma once

#include <QString>

#include "Update/update_verifier.h"
#include "shell/core/lang.h"

namespace zuvo::app {

struct UpdateError {
    enum class Kind {
        downloadFailed,      // text: the transport's text or "HTTP <status>"
        installScriptFailed, // text: the system's text
        rejected,            // failure: the address or the package was refused
        system,              // text: a file or folder error, shown as it is
    };

    UpdateError(Kind k, QString t) : kind(k), text(std::move(t)) {}
    explicit UpdateError(UpdateVerifier::Failure f) : kind(Kind::rejected), failure(std::move(f)) {}

    QString describe(Lang lang) const;
    // The text of a verification failure.
    static QString describe(const UpdateVerifier::Failure& failure, Lang lang) { return failure.describe(lang); }

    Kind kind;
    QString text;
    int httpStatus = 0; // downloadFailed by an HTTP status
    UpdateVerifier::Failure failure{};
};

} // namespace zuvo::app
