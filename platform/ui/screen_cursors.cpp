#include "platform/ui/screen_cursors.h"

#include <map>

namespace platform {

namespace {
std::map<int, QCursor>& table() {
    // Kept to the end of the process: a cursor's pixmap may not be freed
    // after the application object is gone.
    static auto* cursors = new std::map<int, QCursor>;
    return *cursors;
}
}  // namespace

void SetScreenCursor(int slot, const QCursor& cursor) { table()[slot] = cursor; }

QCursor ScreenCursor(int slot) {
    auto it = table().find(slot);
    return it == table().end() ? QCursor(Qt::ArrowCursor) : it->second;
}

bool HasScreenCursor(int slot) { return table().count(slot) != 0; }

}  // namespace platform
