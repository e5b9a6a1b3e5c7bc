#pragma once
// File masks: a mask list text ("*.txt;*.doc", "," also separates) parsed into
// a sorted list without duplicates, and wildcard matching of names against it
// ("*" any run of characters, "?" exactly one; texts are Windows-1252).
#include <string>
#include <string_view>
#include <vector>

namespace controls {

// Clears `masks` and fills it from `text`: an empty text gives "*"; each piece
// is trimmed and, unless caseSensitive, lower-cased. withStars: a piece with a
// wildcard but no "." gets a final "*" (when it lacks one); a piece without
// "*", "?" or "." becomes "*" + piece + "*". The result is sorted, duplicates
// dropped.
void ParseMaskList(std::string_view text, std::vector<std::string>& masks, bool withStars, bool caseSensitive);

// True when `name` matches one of `masks` (an empty name always does; no
// masks, never). The name is lower-cased unless caseSensitive; the masks are
// taken as they are.
bool MatchesMaskList(std::string_view name, const std::vector<std::string>& masks, bool strict, bool caseSensitive);

// "*" matches everything, "*.*" every name with a "."; a mask without
// wildcards matches, when strict, only the equal name, else any name holding
// it. Otherwise the wildcards match as in a shell, trying every place a "*"
// can end ("*.txt" matches "a.txt.txt").
bool MatchMask(std::string_view name, std::string_view mask, bool strict);

}  // namespace controls
