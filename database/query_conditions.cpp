// Query conditions: the operator vocabulary, the comparison of one field value
// with one query value by the field's class, the "*" pattern, dates at the
// granularity of the query value, assignment operators and expression lines,
// and the rule that combines the lines of a query for the current record.
#include "database/query_conditions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/field_text.h"
#include "database/table_component.h"
#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/phonetic.h"
#include "foundation/tolerant_number.h"
#include "platform/base/text1252.h"
#include "script/formula_engine.h"

namespace database {

namespace {

// Lines of the query in SQL are checked against the current record by EvaluateQueryConditions:
// every non-blank line must pass. A line starting with the expression mark has its field names
// replaced by their values and is run by the formula engine. Other lines are split once by
// queryItems into field, operator and value items, and an item that passes makes its line pass.
// Each item is compared by CompareQueryValueByCode through the class its field type maps to;
// LONGINT and STRING fields have fast paths that read the record buffer directly, dated items go
// through NormalizeDatePair, and assignment items change fields and end their line.
// CheckQueryColumns and loadQueryColumns let a query whose every field has a loaded column fill
// only those fields of the buffer instead of reading whole records.
constexpr char kExpressionMark = '\xB6';  // a line evaluated as an expression
// Field names inside an expression line sit between this and kReferenceClose; a double quote or
// the expression mark also serve as delimiters.
constexpr char kReferenceOpen = '\xAB';
constexpr char kReferenceClose = '\xBB';

enum class ValueClass { Text, Whole, Real, YesNo, Character, Never };

// Maps a field type code to the comparison family used by CompareQueryValueByCode. DATADBF counts
// as whole even though its text is a date, and any unlisted type maps to Never, whose comparisons
// return false without signalling an error.
ValueClass classOf(int type) {
    switch (type) {
        case kFieldString:
        case kFieldStrig:
        case kFieldStrig0:
            return ValueClass::Text;
        case kFieldLongint:
        case kFieldSmallint:
        case kFieldInteger:
        case kFieldWord:
        case kFieldByte:
        case kFieldDataDbf:
            return ValueClass::Whole;
        case kFieldDouble:
        case kFieldSingle:
        case kFieldReal:
            return ValueClass::Real;
        case kFieldBoolean:
            return ValueClass::YesNo;
        case kFieldChar:
            return ValueClass::Character;
        default:
            return ValueClass::Never;
    }
}

// Answers the six ordering operators for any type that has comparison operators. For any other
// code it sets known to false and returns false, so the caller can try further tests or signal its
// own error code.
template <class T>
bool orderTest(int code, const T& a, const T& b, bool& known) {
    known = true;
    switch (code) {
        case kOpEqual:
            return a == b;
        case kOpGreater:
            return a > b;
        case kOpLess:
            return a < b;
        case kOpGreaterEqual:
            return a >= b;
        case kOpLessEqual:
            return a <= b;
        case kOpDifferent:
            return a != b;
        default:
            known = false;
            return false;
    }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A DATADBF value as its yyyymmdd number: typed dates go through the field's
// own text rule, so "05/03/2024" and a stored 20240305 meet.
std::int32_t dataDbfNumber(std::string_view text) {
    std::string digits = text.find('/') != std::string_view::npos ? DataDbfFromText(text) : std::string(text);
    return foundation::StrToIntDef(digits, 0);
}

// Text-field tests on the trimmed field text f and the upper-cased value v. Ordering is tried
// first, then similarity with 0.5 as the cut, substring, prefix, blank, suffix and "*" pattern
// tests. Any other code signals errorCode and fails. A value longer than the field never begins
// it, and an empty value begins nothing.
bool textTest(TLbancox& table, int code, const std::string& f, const std::string& v, int errorCode) {
    bool known = false;
    bool r = orderTest(code, f, v, known);
    if (known) return r;
    switch (code) {
        case kOpSimilar:
            return foundation::TextSimilarity(f, v) >= 0.5;
        case kOpNotSimilar:
            return foundation::TextSimilarity(f, v) < 0.5;
        case kOpContains:
            return contains(f, v);
        case kOpNotContains:
            return !contains(f, v);
        case kOpBegins:
            return !f.empty() && !v.empty() && f.size() >= v.size() && f.compare(0, v.size(), v) == 0;
        case kOpNotBegins:
            return !(!f.empty() && !v.empty() && f.size() >= v.size() && f.compare(0, v.size(), v) == 0);
        case kOpBlank:
            return foundation::IsBlank(f);
        case kOpNotBlank:
            return foundation::IsNotBlank(f);
        case kOpEnds:
            return foundation::CopyLastChars(f, static_cast<int>(v.size())) == v;
        case kOpNotEnds:
            return foundation::CopyLastChars(f, static_cast<int>(v.size())) != v;
        case kOpPattern:
            // The query value is the pattern and the field text the subject, so value "AB*"
            // matches field "ABC".
            return MatchStarPattern(v, f);
        default:
            table.SinalizaErro(errorCode);
            return false;
    }
}

// A STRING field's bytes against the upper-cased query value by the tests
// that need nothing but the texts, without making strings: the text is
// upper-cased and then trimmed of blanks (a blank one reads " "), as
// CompareQueryValueByCode does. `answered` is false for the other tests.
bool stringFieldTest(int code, const std::uint8_t* bytes, std::size_t size, std::string_view v, bool& answered) {
    answered = true;
    // Upper-casing makes no blank and turns none into another character, so
    // the raw bytes are trimmed first and only what a test reads is
    // upper-cased.
    const char* raw = reinterpret_cast<const char*>(bytes + 1);
    // The first byte holds the stored length, clipped to the bytes the field has after it: a size
    // of 11 with a length byte of 20 reads 10 characters.
    std::string_view r(raw, std::min<std::size_t>(bytes[0], size - 1));
    const std::size_t first = r.find_first_not_of(' ');
    const bool blank = first == std::string_view::npos;
    if (!blank) r = r.substr(first, r.find_last_not_of(' ') - first + 1);
    if (code == kOpBegins || code == kOpNotBegins) {
        bool begins = false;
        if (blank) {
            // A blank field stands for " ", so only the value " " begins it.
            begins = !v.empty() && v == " ";
        } else if (!v.empty() && r.size() >= v.size()) {
            begins = true;
            for (std::size_t i = 0; i < v.size() && begins; ++i)
                begins = static_cast<char>(platform::upperChar(static_cast<unsigned char>(r[i]))) == v[i];
        }
        return code == kOpBegins ? begins : !begins;
    }
    // 256 bytes suffice because the length byte caps r at 255 characters.
    char chars[256];
    for (std::size_t i = 0; i < r.size(); ++i) chars[i] = static_cast<char>(platform::upperChar(static_cast<unsigned char>(r[i])));
    const std::string_view f = blank ? std::string_view(" ") : std::string_view(chars, r.size());
    switch (code) {
        case kOpEqual: return f == v;
        case kOpGreater: return f > v;
        case kOpLess: return f < v;
        case kOpGreaterEqual: return f >= v;
        case kOpLessEqual: return f <= v;
        case kOpDifferent: return f != v;
        case kOpContains: return contains(f, v);
        case kOpNotContains: return !contains(f, v);
        default: answered = false; return false;
    }
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string dateText(foundation::TDateTime x) {
    return foundation::FormatDateTime(foundation::formatSettings().shortDateFormat, x);
}

int countChar(std::string_view s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

}  // namespace

// Exact, case-sensitive lookup, so callers upper-case first. Negated comparisons share the code of
// their complement: "N>" yields the code of "<=" and "N>=" that of "<", so one test serves both.
// Unlisted text gives kOpNone.
int QueryOperatorCode(std::string_view op) {
    static const std::pair<std::string_view, int> kCodes[] = {
        {"=", 1},   {">", 2},   {"<", 3},   {"~", 4},    {"C", 5},   {">=", 6},  {"<=", 7},  {"<>", 8},
        {"I", 9},   {"NI", 10}, {"N=", 8},  {"N>", 7},   {"N<", 6},  {"N~", 11}, {"NC", 12}, {"N>=", 3},
        {"N<=", 2}, {"V", 15},  {"NV", 16}, {"T", 17},   {"NT", 18}, {"->", 19}, {"<-", 20}, {"<->", 21},
        {"+>", 22}, {"<+", 23}, {"<$", 24}, {"L", 103},
    };
    for (const auto& [text, code] : kCodes)
        if (op == text) return code;
    return kOpNone;
}

// Both sides are folded first, and an empty pattern never matches. Without a star the texts must
// be equal. With stars, the text before the first star must start the text, and each middle part
// is found leftmost after the previous one. The part after the last star must then end the text
// without overlapping what was matched. "AB*CD*EF" against "ABXCDYEF": CD is found at 3, so at
// becomes 5, and EF is the last two of eight characters, so it matches. "A*A" against "A" fails
// because 1 < 1 + 1.
bool MatchStarPattern(std::string_view pattern, std::string_view text) {
    std::string p = foundation::FoldUpper(pattern);
    std::string t = foundation::FoldUpper(text);
    if (p.empty()) return false;
    std::size_t star = p.find('*');
    if (star == std::string::npos) return p == t;
    if (t.compare(0, star, p, 0, star) != 0 || t.size() < star) return false;
    std::size_t at = star;  // where the next search starts in t
    std::size_t from = star + 1;
    for (;;) {
        std::size_t next = p.find('*', from);
        if (next == std::string::npos) break;
        std::string_view part = std::string_view(p).substr(from, next - from);
        std::size_t found = t.find(part, at);
        if (found == std::string::npos) return false;
        at = found + part.size();
        from = next + 1;
    }
    std::string_view last = std::string_view(p).substr(from);
    if (last.empty()) return true;  // the pattern ends with "*"
    return t.size() >= at + last.size() && std::string_view(t).substr(t.size() - last.size()) == last;
}

bool StartsWithFolded(std::string_view prefix, std::string_view text) {
    // Folding is upper-casing and trimming blanks; upper-casing makes no
    // blank, so both are trimmed first and compared a character at a time.
    auto trim = [](std::string_view s) {
        std::size_t first = s.find_first_not_of(' ');
        if (first == std::string_view::npos) return std::string_view();
        return s.substr(first, s.find_last_not_of(' ') - first + 1);
    };
    std::string_view p = trim(prefix), t = trim(text);
    // An all-blank prefix or text never matches, nor does a text shorter than the prefix.
    if (p.empty() || t.empty() || t.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (platform::upperChar(static_cast<unsigned char>(p[i])) != platform::upperChar(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

// Tries the text as a date and time, then as a date, then as a tolerant number. A 0 from one parse
// counts as failure and moves on, so text that reads as none of them gives 0.
double DateTextNumber(std::string_view text) {
    double x = foundation::TextToDateTime(text);
    if (x == 0) x = foundation::TextToDate(text);
    if (x == 0) x = foundation::ParseTolerantFloat(text);
    return x;
}

// Brings the field text and the query value to the value's granularity, then to date numbers
// written as text. Without ":" in the value, anything after the first space is dropped from both.
// No slash in the value means a year: with a day/month/year format, field "15/03/2024" and value
// "2024" both become "01/01/2024".
void NormalizeDatePair(std::string& fieldText, std::string& value) {
    if (value.find(':') == std::string::npos) {
        fieldText = fieldText.substr(0, fieldText.find(' '));
        value = value.substr(0, value.find(' '));
    }
    int slashes = countChar(value, '/');
    if (slashes == 0) {
        for (int i = 0; i < 2; ++i) {
            std::size_t s = fieldText.find('/');
            fieldText = s == std::string::npos ? std::string() : fieldText.substr(s + 1);
        }
        if (foundation::IsNotBlank(fieldText)) fieldText = "01/01/" + fieldText;
        if (foundation::IsNotBlank(value)) value = "01/01/" + value;
    } else if (slashes == 1) {
        // One slash in the value means month/year, and the field's day becomes 01: "15/03/2024"
        // and "03/2024" both become "01/03/2024".
        int fieldSlashes = countChar(fieldText, '/');
        if (fieldSlashes == 2) {
            fieldText = "01/" + fieldText.substr(fieldText.find('/') + 1);
        } else if (fieldSlashes == 0) {
            // A field holding only a year is widened to its first day; a blank field or "0" stays
            // unprefixed.
            if (foundation::IsNotBlank(fieldText) && fieldText != "0") fieldText = "01/01/" + fieldText;
        } else {
            // A field with one slash is already month/year and gets the same first day.
            fieldText = "01/" + fieldText;
        }
        value = "01/" + value;
    }
    // Both sides end as numbers, which the caller compares as DOUBLE values.
    fieldText = foundation::FloatToStr(DateTextNumber(fieldText));
    value = foundation::FloatToStr(DateTextNumber(value));
}

bool CompareQueryValue(TLbancox& table, std::string_view fieldValue, std::string_view op, int fieldType,
                       std::string_view value) {
    // An unknown operator text becomes kOpNone, which CompareQueryValueByCode reports with
    // kErrQueryFirst.
    return CompareQueryValueByCode(table, fieldValue, QueryOperatorCode(op), fieldType, value);
}

// Only the field text is trimmed here and only the query value is upper-cased; callers pass field
// texts already upper-cased. The field's class picks the comparison, and a class that cannot
// answer the operator signals its own error code and fails.
bool CompareQueryValueByCode(TLbancox& table, std::string_view fieldValue, int code, int fieldType,
                             std::string_view value) {
    if (code == kOpNone) {
        table.SinalizaErro(kErrQueryFirst);
        return false;
    }
    std::string f = foundation::TrimBlanks(fieldValue);
    std::string v = platform::upperText(value);
    bool known = false;
    bool r = false;
    switch (classOf(fieldType)) {
        case ValueClass::Text:
            return textTest(table, code, f, v, 21);
        case ValueClass::Whole:
            // Other whole fields read text that is not a whole number as 0, so value "ABC" equals
            // a stored 0.
            if (fieldType == kFieldDataDbf)
                r = orderTest(code, dataDbfNumber(trimmed(f)), dataDbfNumber(trimmed(v)), known);
            else
                r = orderTest(code, foundation::StrToIntDef(f, 0), foundation::StrToIntDef(v, 0), known);
            if (!known) table.SinalizaErro(23);
            return r;
        case ValueClass::Real:
            r = orderTest(code, foundation::ParseTolerantFloat(f), foundation::ParseTolerantFloat(v), known);
            if (!known) table.SinalizaErro(24);
            return r;
        case ValueClass::YesNo: {
            // Only the first character decides yes or no, and an empty text counts as no. Only
            // equality and difference are allowed.
            bool a = !f.empty() && foundation::IsYesChar(f[0]);
            bool b = !v.empty() && foundation::IsYesChar(v[0]);
            if (code == kOpEqual) return a == b;
            if (code == kOpDifferent) return a != b;
            table.SinalizaErro(25);
            return false;
        }
        case ValueClass::Character:
            // Blank tests go to the text rules with error 22, so both paths for a character field
            // report the same code.
            if (code == kOpBlank || code == kOpNotBlank) return textTest(table, code, f, v, 22);
            r = orderTest(code, f, v, known);
            if (!known) table.SinalizaErro(22);
            return r;
        case ValueClass::Never:
            return false;
    }
    return false;
}

// ---- The whole query against the current record -------------------------------------

namespace {

// Thrown out of a condition to fail its line with an error code.
struct ConditionFailure {
    // The error code passed to SinalizaErro when EvaluateQueryConditions catches this; the line
    // then fails and later lines are not evaluated.
    int code;
};

}  // namespace

// Drops the leading expression mark, replaces each delimited field name with its numeric value,
// and runs the result through the formula engine. The line passes when the result is finite and
// its whole part is non-zero, so 0.7 fails and -1.2 passes.
bool TLbancox::evaluateExpressionLine(std::string line) {
    line.erase(0, 1);
    for (;;) {
        // The opening delimiter is looked for in a fixed order of preference, and the closing one
        // likewise after the opening has been erased. Whichever two are found bound the name, with
        // min and max keeping the slice in order.
        std::size_t open = line.find(kReferenceOpen);
        if (open == std::string::npos) open = line.find('"');
        if (open == std::string::npos) open = line.find(kExpressionMark);
        if (open == std::string::npos) break;
        line.erase(open, 1);
        std::size_t close = line.find(kReferenceClose);
        if (close == std::string::npos) close = line.find('"');
        if (close == std::string::npos) close = line.find(kExpressionMark);
        // An opening delimiter without a closing one ends the rewrite, with that delimiter already
        // removed.
        if (close == std::string::npos) break;
        std::size_t from = std::min(open, close);
        std::size_t to = std::max(open, close);
        std::string name = line.substr(from, to - from);
        std::string number;
        if (foundation::FoldUpper(name) == "@IND") {
            // @IND, in any letter case, stands for the current record position.
            number = std::to_string(Posicao);
        } else {
            std::string text;
            GetFieldText(name, text);
            // The value goes in as a number, never as its text: a record's
            // content must not change what the expression does.
            number = foundation::IsBlank(text) ? "0" : foundation::FormatFloatDot(foundation::ParseTolerantFloat(text));
            // The non-finite forms are written as 0.
            if (number == "NAN" || number == "INF" || number == "-INF") number = "0";
        }
        // The name and its closing delimiter are replaced together, since the opening one was
        // erased above.
        line.replace(from, to - from + 1, number);
    }
    // The engine is created on first use and kept for later lines and records.
    if (!expressionEngine_) expressionEngine_ = std::make_unique<script::smpl>();
    // Nothing of one line's evaluation (a target name, values) reaches the next.
    expressionEngine_->LightReset();
    expressionEngine_->target.clear();
    expressionEngine_->result = 0;
    expressionEngine_->EvaluateStatements(line);
    double x = expressionEngine_->result;
    return std::isfinite(x) && std::trunc(x) != 0;
}

// Lines are ANDed: the first failing line ends the loop, and a query with no non-blank line fails.
// Exceptions from a line become errors through SinalizaErro and fail that line. If any line met an
// unknown field, stop is set and the result is false whatever the other lines gave.
bool TLbancox::EvaluateQueryConditions(bool& stop) {
    unusableQuery_ = false;
    if (SQL.Empty()) return false;
    bool noneSeen = true;
    bool modified = false;
    bool passed = true;
    for (std::size_t index = 0; index < SQL.lines.size(); ++index) {
        const std::string& rawLine = SQL.lines[index];
        if (foundation::IsBlank(rawLine)) continue;
        noneSeen = false;
        bool linePassed = false;
        try {
            if (rawLine[0] == kExpressionMark) {
                linePassed = evaluateExpressionLine(rawLine);
            } else {
                linePassed = evaluateConditionLine(queryItems(index), modified);
            }
        } catch (const ConditionFailure& failure) {
            SinalizaErro(failure.code);
            linePassed = false;
        } catch (...) {
            SinalizaErro(28);
            linePassed = false;
        }
        if (!linePassed) {
            passed = false;
            break;
        }
    }
    if (unusableQuery_) {
        stop = true;
        return false;
    }
    bool result = !noneSeen && passed;
    // Assignments change the buffer while lines run, but the record is written only when every
    // line passed and LiberaTroca is set.
    if (result && modified && LiberaTroca) Grava();
    return result;
}

// Splits each line into field, operator and value items, upper-cases the field and operator, and
// precomputes the operator code, the upper-cased and whole forms of the value, and flags for "*"
// dated fields and @IND. The cache is keyed by a copy of all lines, so editing any one line
// rebuilds the items of every line.
const std::vector<TLbancox::QueryItem>& TLbancox::queryItems(std::size_t line) {
    if (queryItemsOf_ != SQL.lines) {
        // Kept only once every line is split: a split that throws leaves
        // nothing half-made behind.
        queryItemsOf_.clear();
        queryItems_.assign(SQL.lines.size(), {});
        for (std::size_t i = 0; i < SQL.lines.size(); ++i) {
            std::string rest = SQL.lines[i];
            while (!foundation::IsBlank(rest)) {
                QueryItem item;
                foundation::TakeNextListItem(rest, item.field);
                foundation::TakeNextListItem(rest, item.op);
                item.field = platform::upperText(item.field);
                item.op = platform::upperText(item.op);
                // Operators containing V take no value, so the next list item starts the following
                // condition.
                if (item.op.find('V') == std::string::npos) foundation::TakeNextListItem(rest, item.value);
                item.code = QueryOperatorCode(item.op);
                item.dated = !item.field.empty() && item.field[0] == '*';
                item.upperValue = platform::upperText(item.value);
                // A value that is not a whole number is stored as 0 for the LONGINT fast path.
                item.wholeValue = foundation::StrToIntDef(item.upperValue, 0);
                item.recordNumber = item.field == "@IND";
                queryItems_[i].push_back(std::move(item));
            }
        }
        queryItemsOf_ = SQL.lines;
    }
    return queryItems_[line];
}

// Caches the field number in the item together with the layout version it was found under, so a
// changed layout forces a fresh lookup.
int TLbancox::queryItemField(const QueryItem& item) {
    if (item.numberLayout == layoutVersion_) return item.number;
    const int n = IndicedoCampo(item.field);
    // An unknown name is looked up each time: the lookup also registers a
    // name with "(" as an extra column.
    if (n > 0) {
        item.number = n;
        item.numberLayout = layoutVersion_;
    }
    return n;
}

// Items of one line are ORed: the first item that passes, or any assignment item, returns true,
// and the line fails only if none passes. An unknown field sets unusableQuery_ and fails the line
// at once. Other failures are rethrown as ConditionFailure carrying the error code of their kind.
bool TLbancox::evaluateConditionLine(const std::vector<QueryItem>& items, bool& modified) {
    for (const QueryItem& item : items) {
        const std::string& field = item.field;
        const std::string& value = item.value;
        const int code = item.code;
        const bool dated = item.dated;

        // These assignments apply only to non-dated fields, and they end the line as passed. In
        // the paired cases value names the other field; in the default case it is the literal new
        // text.
        if (IsAssignmentOperator(code) && foundation::IsNotBlank(field) && !dated) {
            std::string a, b;
            try {
                switch (code) {
                    // Moves the field's text into the field named by value and empties the source.
                    case kOpMove:
                        GetFieldText(field, a);
                        SetFieldText(value, a);
                        SetFieldText(field, "");
                        break;
                    case kOpMoveBack:
                        GetFieldText(value, b);
                        SetFieldText(field, b);
                        SetFieldText(value, "");
                        break;
                    // Both texts are read before either is written.
                    case kOpSwap:
                        GetFieldText(field, a);
                        GetFieldText(value, b);
                        SetFieldText(field, b);
                        SetFieldText(value, a);
                        break;
                    case kOpCopy:
                        GetFieldText(field, a);
                        SetFieldText(value, a);
                        break;
                    case kOpCopyBack:
                        GetFieldText(value, b);
                        SetFieldText(field, b);
                        break;
                    default:
                        SetFieldText(field, value);
                        break;
                }
            } catch (...) {
                throw ConditionFailure{28};
            }
            modified = true;
            return true;
        }

        bool pass = false;
        // A "*" field is compared as a date at the granularity of the query value.
        if (dated) {
            std::string name = field.substr(1);
            int n = IndicedoCampo(name);
            if (n == 0) {
                unusableQuery_ = true;
                return false;
            }
            try {
                const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
                std::string fieldText;
                // DOUBLE fields are read from the buffer as date numbers, with NaN read as 0. With
                // ":" in the value the time is kept in the text; otherwise only the date part is
                // formatted.
                if (f.type == kFieldDouble) {
                    double x = 0;
                    if (buffer_) std::memcpy(&x, buffer_ + f.offset, 8);
                    if (std::isnan(x)) x = 0;
                    fieldText = value.find(':') != std::string::npos
                                    ? foundation::FormatDateTime(foundation::formatSettings().shortDateFormat + " hh:nn:ss", x)
                                    : dateText(std::trunc(x));
                } else {
                    GetFieldText(name, fieldText);
                    fieldText = platform::upperText(fieldText);
                }
                std::string wanted = value;
                std::string upperValue = platform::upperText(trimmed(value));
                // HOJE becomes today's date text. MES becomes month/year with one slash: with
                // today in March 2024 it is "3/2024", and NormalizeDatePair turns it and field
                // "15/03/2024" into the first of March.
                if (upperValue == "HOJE") {
                    wanted = dateText(std::trunc(foundation::ApplyYearWindow(foundation::Now())));
                } else if (upperValue == "MES") {
                    const auto& today = foundation::Startup().today;
                    wanted = std::to_string(today.month) + "/" + std::to_string(today.year);
                }
                // The unnormalized text is kept for fields that take a date as text.
                std::string valueText = wanted;
                NormalizeDatePair(fieldText, wanted);
                // These codes write the date instead of comparing it. Numeric and boolean fields
                // get the normalized number text; other fields get the typed text, falling back to
                // the number text if that set throws.
                if (code == kOpMoveBack || code == kOpCopyBack || code == kOpSet) {
                    if (f.type == kFieldDouble || f.type == kFieldSingle || f.type == kFieldBoolean) {
                        SetFieldByIndex(n, wanted);
                    } else {
                        try {
                            SetFieldText(name, valueText);
                        } catch (...) {
                            SetFieldText(name, wanted);
                        }
                    }
                    modified = true;
                    return true;
                }
                // Both sides are numbers now and are compared as DOUBLE.
                pass = CompareQueryValueByCode(*this, fieldText, code, kFieldDouble, wanted);
            } catch (...) {
                throw ConditionFailure{26};
            }
        } else if (item.recordNumber) {
            try {
                // @IND compares the record position as a whole number.
                pass = CompareQueryValueByCode(*this, std::to_string(Posicao), code, kFieldLongint, value);
            } catch (...) {
                throw ConditionFailure{27};
            }
        } else {
            try {
                bool answered = false;
                // A virtual-field handler is asked first; when it answers, its text is compared as
                // a STRING field.
                if (OnLeCampoVirtual) {
                    std::string text;
                    std::int32_t width = 0;
                    OnLeCampoVirtual(this, field, text, width, answered, Posicao);
                    if (answered) pass = CompareQueryValueByCode(*this, platform::upperText(text), code, kFieldString, value);
                }
                if (!answered) {
                    int n = queryItemField(item);
                    if (n == 0) {
                        unusableQuery_ = true;
                        return false;
                    }
                    const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
                    // LONGINT fast path: the raw 4 bytes are compared with the value's precomputed
                    // whole number, so value "ABC" compares as 0.
                    if (f.type == kFieldLongint && f.size >= 4 && buffer_ && code != kOpNone) {
                        // The number its text would read back as, compared
                        // without the round trip through text.
                        std::int32_t x;
                        std::memcpy(&x, buffer_ + f.offset, 4);
                        bool known = false;
                        pass = orderTest(code, x, item.wholeValue, known);
                        if (!known) SinalizaErro(23);
                        // On failure the next item of the line is tried, as at the end of the
                        // loop.
                        if (pass) return true;
                        continue;
                    }
                    // STRING fast path for the tests stringFieldTest answers; other tests fall
                    // through to the text path below.
                    if (f.type == kFieldString && f.size >= 1 && buffer_) {
                        bool answeredHere = false;
                        pass = stringFieldTest(code, buffer_ + f.offset, f.size, item.upperValue, answeredHere);
                        if (answeredHere) {
                            if (pass) return true;
                            continue;
                        }
                    }
                    std::string text;
                    GetFieldByIndex(n, text);
                    std::string compared = value;
                    // A DOUBLE field with a date or time typed in the value is compared by date
                    // number. The value is tried as a date, a date-time, then a time, and an
                    // unreadable one becomes "0".
                    if (!OnLeCampoVirtual && f.type == kFieldDouble &&
                        (value.find('/') != std::string::npos || value.find(':') != std::string::npos)) {
                        foundation::TDateTime x = 0;
                        if (!foundation::TryStrToDate(value, x) && !foundation::TryStrToDateTime(value, x) &&
                            !foundation::TryStrToTime(value, x))
                            x = 0;
                        compared = x == 0 ? "0" : foundation::FloatToStr(x);
                    }
                    pass = CompareQueryValueByCode(*this, platform::upperText(text), code, f.type, compared);
                }
            } catch (const ConditionFailure&) {
                throw;
            } catch (...) {
                throw ConditionFailure{28};
            }
        }
        if (pass) return true;
    }
    return false;
}

// ---- Which fields a query reads ------------------------------------------------------

void TLbancox::CheckQueryColumns() {
    // Collects, for each condition item, the column and field number it reads. queryUsesColumns_
    // is set only when every item's field has a loaded column, no line is an expression or an
    // assignment, and no virtual-field handler is set. Without manterindiceporcodigo nothing is
    // collected and it stays false.
    queryColumns_.clear();
    queryColumnFields_.clear();
    queryUsesColumns_ = false;
    if (!manterindiceporcodigo) return;
    bool all = true;
    for (const std::string& line : SQL.lines) {
        if (foundation::IsBlank(line)) continue;
        // Expression lines read fields by name from whole records.
        if (line[0] == kExpressionMark) {
            all = false;
            continue;
        }
        std::string rest = line;
        while (!foundation::IsBlank(rest)) {
            std::string field, op, value;
            foundation::TakeNextListItem(rest, field);
            foundation::TakeNextListItem(rest, op);
            op = platform::upperText(op);
            if (op.find('V') == std::string::npos) foundation::TakeNextListItem(rest, value);
            // A record changed by an assignment is written whole: it must be
            // read whole.
            if (IsAssignmentOperator(QueryOperatorCode(op))) all = false;
            field = platform::upperText(field);
            // A dated item reads the same field as an undated one, and @IND reads no field, so it
            // needs no column.
            if (!field.empty() && field[0] == '*') field.erase(0, 1);
            if (field == "@IND") continue;
            int k = CodeColumnOf(field);
            if (k < 0 || !columns_[static_cast<std::size_t>(k)]) {
                all = false;
                continue;
            }
            queryColumns_.push_back(k);
            queryColumnFields_.push_back(codeFieldNumber(k));
        }
    }
    // A virtual-field handler may read any field of the record.
    queryUsesColumns_ = all && !OnLeCampoVirtual;
}

// Remote tables never use columns; for others the lines are checked anew on each call.
bool TLbancox::checaqueryviaindice() {
    if (IsRemote()) return false;
    CheckQueryColumns();
    return queryUsesColumns_;
}

// Copies each query column's value for the current record position into its field's place in the
// buffer, up to the smaller of the field and column sizes, so conditions read it as they would
// from a full record. Missing columns and out-of-range field numbers are skipped.
bool TLbancox::loadQueryColumns() {
    if (!buffer_) return false;
    for (std::size_t c = 0; c < queryColumns_.size(); ++c) {
        const int k = queryColumns_[c];
        foundation::TIArqMem* slot = columns_[static_cast<std::size_t>(k)].get();
        const int n = queryColumnFields_[c];
        if (!slot || n < 1 || n > fieldCount_) continue;
        // A row the column does not hold would leave the previous record's value.
        if (Posicao < 0 || Posicao >= slot->count) return false;
        const FieldInfo& f = fields_[static_cast<std::size_t>(n - 1)];
        std::memcpy(buffer_ + f.offset, slot->RecordAt(Posicao),
                    static_cast<std::size_t>(std::min<std::int32_t>(f.size, slot->recordSize)));
    }
    // The buffer has been partly overwritten from the columns, so ultimoregistrolido is set to -1.
    ultimoregistrolido = -1;
    return true;
}

}  // namespace database
