#pragma once
// The placeholders of report texts, filled while a preview or a print draws
// a page: the date, the page and the page count, texts kept as written ("¤"),
// and the fields of a table's current record ("@TEXTO ", "@TEXTOV ",
// "@COND ", "@OPT ", names between "«" and »", or a bare field name).
#include <cstdint>
#include <string>

namespace database {
class TLbancox;
}

namespace reports {

struct PlaceholderPage {
    std::int32_t paginaAtual = 1;
    std::int32_t totalPaginas = 1;
    database::TLbancox* tabela = nullptr;  // the record the field names read
};

// Fills `texto` of an object of type `tipo` (2 a text) whose title is `titulo`.
void FillReportPlaceholders(const PlaceholderPage& page, std::int32_t tipo, std::string& texto,
                            const std::string& titulo);

// Each name between "«" and "»", left to right, replaced by its field's
// value; a blank name ends it. Values are not examined again, so a value
// that itself holds a «name» stays as it is. `anyValue` tells whether any
// replaced value was not blank.
std::string ReplaceFieldNames(database::TLbancox& tabela, std::string text, bool* anyValue = nullptr);

}  // namespace reports
