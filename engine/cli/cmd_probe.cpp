#include "cli/cli.h"

namespace zuvo {

Status cmd_probe(const Args& args) {
    if (args.size() < 2) return EngineError::make(ErrorCode::E_SPEC, "lipsește fișierul");
    return EngineError::make(ErrorCode::E_SPEC, "comanda probe nu este încă disponibilă");
}

} // namespace zuvo
