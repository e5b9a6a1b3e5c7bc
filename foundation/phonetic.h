#pragma once
// Fuzzy comparison of names and words: a Portuguese-flavoured phonetic key
// and a similarity score from 0 to 1 built on it.
#include <string>
#include <string_view>

namespace foundation {

// Accented letters of the DOS code page (texts typed in console tools) to
// plain letters; other bytes are kept.
std::string FoldDosAccents(std::string_view text);
// The phonetic key: "CHAVE" -> "SAUE", "QUEIJO" -> "KEIGO", "CARRO" -> "KARO".
std::string PhoneticKey(std::string_view text);
// 1.0 for texts equal after folding, 0.9 for equal phonetic keys, otherwise
// a share of matching characters, raised when the shorter text begins or
// occurs in the longer one. Two blank texts score 1, blank against non-blank 0.
double TextSimilarity(std::string_view text1, std::string_view text2);

}  // namespace foundation
