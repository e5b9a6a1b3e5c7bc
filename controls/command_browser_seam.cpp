// The framework's command browser behind the forms' interface: see
// command_browser_seam.h.
#include "controls/command_browser_seam.h"

#include "controls/command_browser.h"

namespace controls {

TLSBrowserSeam::TLSBrowserSeam(platform::Component* owner)
    : owner_(owner), browser_(new TLSBrowser(owner)), ownsBrowser_(owner == nullptr) {}

TLSBrowserSeam::~TLSBrowserSeam() {
    if (ownsBrowser_) delete browser_;
}

bool TLSBrowserSeam::LookupName(std::string_view name) { return browser_->LookupName(name); }
bool TLSBrowserSeam::ExecuteFor(std::string_view word) { return browser_->ExecuteFor(word); }
bool TLSBrowserSeam::Execute() { return browser_->Execute(); }
std::string TLSBrowserSeam::ChosenExpression() const { return browser_->ChosenExpression; }
std::string TLSBrowserSeam::ChosenKind() const { return browser_->ChosenKind; }
platform::TBitmap* TLSBrowserSeam::GroupIcon(std::string_view name) { return GetCommandGroupIcon(owner_, name); }
TLREdit* TLSBrowserSeam::Owner() const { return browser_->Editor; }
void TLSBrowserSeam::SetOwner(TLREdit* editor) { browser_->Editor = editor; }

}  // namespace controls
