// The one file of a precompiled header's own library: the header is built
// beside it.
