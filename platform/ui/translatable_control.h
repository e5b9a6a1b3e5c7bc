#pragma once
// What translating a form reads and writes of the framework's own controls
// that have no Qt class of their kind: the tab control (its page names), the
// custom-painted button and panel (their caption) and the speed button (its
// caption; only translated when it carries an English Hint). Those controls
// implement this next to platform::Component; the translation finds them
// among a form's components.
#include <string>
#include <vector>

namespace platform {

class TranslatableControl {
public:
    enum class Kind { Captioned, SpeedButton, Tabs };

    virtual ~TranslatableControl() = default;
    virtual Kind translationKind() const = 0;

    // Captioned and SpeedButton.
    virtual std::string captionText() const { return {}; }
    virtual void setCaptionText(const std::string& text) {}

    // Tabs: the page names, and their replacement, after which the control
    // redraws its tab strip with the new names.
    virtual std::vector<std::string> pageNames() const { return {}; }
    virtual void setPageNames(const std::vector<std::string>& names) {}
};

}  // namespace platform
