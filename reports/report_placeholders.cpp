/*
 * Fills the texts of report objects from the clock, the page numbers and the current record of a
 * table. FillReportPlaceholders tries the forms in a fixed order: date, page, page count, the
 * kKeep prefix, then the field forms, which need both a table and type 2. ReplaceFieldNames,
 * condText and optText read the record through field.
 */
#include "reports/report_placeholders.h"

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/translation.h"

namespace reports {

namespace {

constexpr char kKeep = '\xA4';         // "¤"
constexpr char kOpenName = '\xAB';     // "«"
constexpr char kCloseName = '\xBB';    // "»"

// An empty string counts as blank.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string field(database::TLbancox& t, const std::string& name) {
    std::string value;
    t.GetFieldText(name, value);
    return value;
}

// rest holds a field name and then two optional texts; when both texts are blank, the field's
// value itself is returned.
std::string condText(database::TLbancox& t, std::string rest) {
    std::string name, a, b;
    foundation::TakeNextListItem(rest, name);
    if (blank(name)) return {};
    const std::string value = field(t, name);
    if (blank(value)) return {};
    foundation::TakeNextListItem(rest, a);
    foundation::TakeNextListItem(rest, b);
    if (blank(a) && blank(b)) return value;
    // value is not blank here, so it has a first character. For example, a value starting with 'y'
    // returns a, and one starting with 'n' returns b.
    const char c = value[0];
    return (c == 'S' || c == 's' || c == 'Y' || c == 'y') ? a : b;
}

// rest holds a field name followed by texts chosen by the field's integer value: with value 1 the
// loop takes two items and returns the second, so "X,A,B,C" yields "B".
std::string optText(database::TLbancox& t, std::string rest) {
    std::string name, item;
    foundation::TakeNextListItem(rest, name);
    if (blank(name)) return {};
    const std::int32_t i = t.GetFieldInt(name);
    // Values outside 0 to 20 give an empty text.
    if (i < 0 || i > 20) return {};
    for (std::int32_t k = 0; k <= i; ++k) foundation::TakeNextListItem(rest, item);
    return item;
}

}  // namespace

std::string ReplaceFieldNames(database::TLbancox& tabela, std::string text, bool* anyValue) {
    if (anyValue) *anyValue = false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = text.find(kOpenName, from);
        if (open == std::string::npos) break;
        const std::size_t close = text.find(kCloseName, open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        // An unclosed name or a blank one stops the scan and leaves the rest of the text as it is.
        if (blank(name)) break;
        const std::string value = field(tabela, name);
        if (anyValue && !blank(value)) *anyValue = true;
        text.replace(open, close - open + 1, value);
        // E.g. "a«X»b" with X worth "12": open is 1 and close is 3, replacing three characters
        // gives "a12b", and the scan goes on from 3.
        from = open + value.size();  // scan on after the value: it may hold «» itself
    }
    return text;
}

void FillReportPlaceholders(const PlaceholderPage& page, std::int32_t tipo, std::string& texto,
                            const std::string& titulo) {
    // The date, page and page-count forms need type 2 but no table.
    if (tipo == 2 && (texto == "@DATAREL" || texto == "@HOJE")) {
        texto = foundation::FormatDateTime(foundation::GetDateFormatPattern() + " hh:nn", foundation::Now());
        return;
    }
    if (tipo == 2 && texto == "@P") {
        texto = std::to_string(page.paginaAtual);
        return;
    }
    if (tipo == 2 && texto == "@NP") {
        texto = std::to_string(page.totalPaginas);
        return;
    }
    // The kKeep mark is dropped and the rest kept verbatim, for an object of any type.
    if (!texto.empty() && texto[0] == kKeep) {
        texto.erase(0, 1);
        return;
    }
    if (!page.tabela || tipo != 2 || blank(texto)) return;
    database::TLbancox& t = *page.tabela;
    // With no '@' in either the text or the title, the whole text is a field name and is replaced
    // by that field's value.
    if (texto.find('@') == std::string::npos && titulo.find('@') == std::string::npos) {
        texto = field(t, texto);
        return;
    }
    if (startsWith(texto, "@TEXTO ")) {
        texto = ReplaceFieldNames(t, texto.substr(7));
    } else if (startsWith(texto, "@TEXTOV ")) {
        std::string text = texto.substr(8), alternative;
        const std::size_t vazio = text.find("@VAZIO ");
        if (vazio != std::string::npos) {
            if (vazio + 8 < text.size()) alternative = text.substr(vazio + 8);
            text.erase(vazio);
        }
        bool any = false;
        text = ReplaceFieldNames(t, text, &any);
        // The alternative after the @VAZIO marker is used when no replaced field had a non-blank
        // value. Texts starting with '@' that match none of these forms stay unchanged.
        texto = any ? text : alternative;
    } else if (startsWith(texto, "@COND ")) {
        texto = condText(t, texto.substr(6));
    } else if (startsWith(texto, "@OPT ")) {
        texto = optText(t, texto.substr(5));
    }
}

}  // namespace reports
