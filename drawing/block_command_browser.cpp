// The framework's command browser behind the block editor's interface.
#include "drawing/block_command_browser.h"

#include "controls/command_browser.h"

namespace drawing {

// The browser is created with the given owner. When there is none, this link owns the browser and
// deletes it when the link is destroyed.
CommandBrowserLink::CommandBrowserLink(platform::Component* owner)
    : owner_(owner), browser_(new controls::TLSBrowser(owner)), ownsBrowser_(owner == nullptr) {}

CommandBrowserLink::~CommandBrowserLink() {
    if (ownsBrowser_) delete browser_;
}

bool CommandBrowserLink::LookupName(std::string_view name) { return browser_->LookupName(name); }
bool CommandBrowserLink::ExecuteFor(std::string_view word) { return browser_->ExecuteFor(word); }
std::string CommandBrowserLink::ChosenExpression() const { return browser_->ChosenExpression; }
std::string CommandBrowserLink::ChosenKind() const { return browser_->ChosenKind; }
// The icon comes from the controls library for the owner, not from the browser object.
platform::TBitmap* CommandBrowserLink::GroupIcon(std::string_view name) {
    return controls::GetCommandGroupIcon(owner_, name);
}

}  // namespace drawing
