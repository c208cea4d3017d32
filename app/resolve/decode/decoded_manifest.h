#pragma once
// The manifest "rs_<key>.json" of a decoded source: compact JSON of a
// DecodedSource, version 4.

#include <optional>

#include <QByteArray>

#include "resolve/decoded_source.h"

namespace zuvo::app {

inline constexpr int kDecodedManifestVersion = 4;

QByteArray encodeDecodedSource(const DecodedSource& source);
// Nothing when the bytes are not such a manifest (any version is read; the
// caller compares it).
std::optional<DecodedSource> decodeDecodedSource(const QByteArray& bytes);

} // namespace zuvo::app
