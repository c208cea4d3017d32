#include "cli/cli.h"

namespace zuvo {

// Not built yet: answers with an error line.
Status cmd_fixtures(const Args&) {
    return EngineError::make(ErrorCode::E_SPEC, "comanda fixtures nu este încă disponibilă");
}

} // namespace zuvo
