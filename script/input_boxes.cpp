/*
 * Holds the one process-wide box service in a function-local static; SetInputBoxService replaces
 * it and InputBoxes reads it.
 */
#include "script/input_boxes.h"

namespace script {
namespace {
InputBoxService& current() {
    static InputBoxService service;
    return service;
}
}  // namespace

void SetInputBoxService(InputBoxService service) { current() = std::move(service); }

const InputBoxService& InputBoxes() { return current(); }

}  // namespace script
