#pragma once
// The border of a control: none or a single line.

namespace controls {

enum TBorderStyle { bsNone, bsSingle };

}  // namespace controls
