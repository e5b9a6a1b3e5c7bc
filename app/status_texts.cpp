/*
 * Fills a status's form with values in the order given, noting where each value begins, and names
 * a count of objects in words.
 */
#include "app/status_texts.h"

namespace app {

std::string StatusText(Status which, std::initializer_list<std::string_view> values,
                       std::vector<size_t>* valueStarts) {
    const std::string_view form = StatusForm(which);
    const std::string_view* value = values.begin();
    std::string text;
    text.reserve(form.size() + 64);
    for (size_t at = 0; at < form.size();) {
        const size_t open = form.find('{', at);
        const size_t close = open == std::string_view::npos ? open : form.find('}', open);
        // A part runs from the next "{" to the first "}" after it; once no part is left or the
        // values run out, the rest of the form is copied as it stands, braces included. For
        // example, Asking with the single value "5" gives "Asking device 5 at {address}:{port},
        // …", and `valueStarts` receives 14.
        if (close == std::string_view::npos || value == values.end()) {
            text.append(form.substr(at));
            break;
        }
        text.append(form.substr(at, open - at));
        if (valueStarts) valueStarts->push_back(text.size());
        text.append(*value++);
        at = close + 1;
    }
    return text;
}

std::string ObjectCount(long n) { return std::to_string(n) + (n == 1 ? " object" : " objects"); }

}  // namespace app
