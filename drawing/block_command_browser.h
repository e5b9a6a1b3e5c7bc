#pragma once
// The command browser as the block-program editor and its conversions use
// it: whether a name is a command, the browser shown on a word and what the
// user chose, and the icon of a command's group. CommandBrowserLink puts the
// framework's TLSBrowser behind it; tests give a fake.
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Component;
class TBitmap;
}  // namespace platform
namespace controls {
class TLSBrowser;
}

namespace drawing {

class BlockCommandBrowser {
public:
    virtual ~BlockCommandBrowser() = default;
    // True when the command index knows the name.
    virtual bool LookupName(std::string_view name) = 0;
    // Shows the browser searching for the word; true when the user chose.
    virtual bool ExecuteFor(std::string_view word) = 0;
    // The expression and kind of the last choice (a kind "#" marks commands
    // written with a leading "#").
    virtual std::string ChosenExpression() const = 0;
    virtual std::string ChosenKind() const = 0;
    // The icon of the group of a command name; nullptr when unknown.
    virtual platform::TBitmap* GroupIcon(std::string_view name) = 0;
};

class CommandBrowserLink : public BlockCommandBrowser {
public:
    // Makes its own browser, owned by `owner` (by this link without one).
    explicit CommandBrowserLink(platform::Component* owner);
    ~CommandBrowserLink() override;
    bool LookupName(std::string_view name) override;
    bool ExecuteFor(std::string_view word) override;
    std::string ChosenExpression() const override;
    std::string ChosenKind() const override;
    platform::TBitmap* GroupIcon(std::string_view name) override;
    controls::TLSBrowser& Browser() { return *browser_; }

private:
    platform::Component* owner_;
    controls::TLSBrowser* browser_;
    bool ownsBrowser_;
};

}  // namespace drawing
