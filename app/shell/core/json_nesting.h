// How deep lists and objects lie within one another in a JSON text, counted
// without parsing it: a reader proves its bound before a parser builds
// anything, since a value's parsing costs memory by its depth (about forty
// times the text), and its copying, comparing and writing stack by it.
#pragma once

#include <QByteArrayView>

namespace zuvo::app {

// The deepest nesting of lists and objects in `text`, 0 for a plain value;
// what stands inside quoted texts does not count.
int jsonNesting(QByteArrayView text);

} // namespace zuvo::app
