#include "shell/base/regular_file.h"

namespace zuvo::app {

QString regularFileRefusal(const struct stat& st, qint64 maxBytes) {
    if (!S_ISREG(st.st_mode)) return QStringLiteral("nu este un fișier obișnuit");
    if (st.st_size > maxBytes)
        return QStringLiteral("prea mare (%1 octeți, cel mult %2)").arg(qint64(st.st_size)).arg(maxBytes);
    return {};
}

} // namespace zuvo::app
