#pragma once
// Caption rules the sorting and the field titles share.
#include <string>
#include <string_view>

#include "database/string_list.h"
#include "database/table_component.h"

namespace database {

// The caption at that position, upper-cased, holds "%DATA%".
bool IsDateCaption(int position, const TStringList& titulos);
// The name (upper-cased, cut before its first "[", trimmed) is a declared
// base name whose caption is a date caption.
bool IsDateKey(std::string_view name, const TStringList& nomes, const TStringList& titulos);
// The caption without its first "%DATA%", "%INC%nn" and "%ENC%nn" markers
// (found without regard to case).
std::string StripCaptionMarkers(std::string_view text);
// The caption a field shows: the virtual-field handler's valid answer (asked
// at position -1) when there is one, else the field's caption without its
// markers, cut before "^" and then before "#"; a blank caption gives the
// upper-cased name, a blank or undeclared name an empty text.
void CaptionText(TLbancox* table, std::string_view name, const TStringList& titulos, std::string& text,
                 const TOnLeCampoVirtual& onLeCampoVirtual, const TStringList& nomes);

}  // namespace database
