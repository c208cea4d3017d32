/*
 * Keeps the current depth and the deepest seen in one pass over the bytes, so [{"a":[1]}] gives 3;
 * the brackets are not matched by kind.
 */
#include "shell/core/json_nesting.h"

#include <algorithm>

namespace zuvo::app {

int jsonNesting(QByteArrayView text) {
    int depth = 0;
    int deepest = 0;
    bool inText = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            // Skips the escaped byte, so that \" does not end the text.
            if (c == '\\') ++i;
            else if (c == '"') inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket leaves the depth at 0.
            --depth;
        }
    }
    return deepest;
}

} // namespace zuvo::app
