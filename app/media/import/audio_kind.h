#pragma once
// What the audio import can take, decided by a file's name, and the names of
// the float WAV working copies it makes of other files.

#include <optional>

#include <QString>

namespace zuvo::app {

enum class AudioKind { Wav, Aiff, Other };

// The text after the last dot of the file name, unless that dot starts the
// name (".wav" has none); empty when there is none. As written, not
// lower-cased.
QString fileExtension(const QString& path);
// The file name without that extension.
QString fileBase(const QString& path);

// "wav" → Wav; "aif", "aiff", "aifc" → Aiff; anything else → Other;
// extensions compared lower-cased.
AudioKind audioKindOf(const QString& path);

// The file opens, its first 12 bytes read, and they hold "RIFF" and "WAVE".
bool looksLikeWav(const QString& path);

// A path whose bytes were not UTF-8 text: Qt decoded each such byte as
// U+FFFD, so the decoded path names no file. Such a file cannot be read, nor
// its path written to the engine or the session.
bool undecodableName(const QString& path);

// The working copy of `source` made at `stamp` (empty when unknown):
// the first 4 bytes of SHA-256("<clean absolute path>|<stamp>") as 8 hex
// digits, "_", the source's base name (its first 200 bytes), ".wav". A
// changed file (other stamp) gets another name; symlinks are not resolved.
QString workingCopyName(const QString& source, const std::optional<QString>& stamp);

} // namespace zuvo::app
