#pragma once
// The command browser as the forms that offer it use it: the sheet's script
// editor (F4 on the word at the caret) and the block-program editor and its
// conversions (command blocks, command names, group icons). TLSBrowserSeam
// puts the framework's TLSBrowser behind it; tests give fakes, which override
// only what their form asks.
#include <string>
#include <string_view>

namespace platform {
class Component;
class TBitmap;
}  // namespace platform

namespace controls {

class TLREdit;
class TLSBrowser;

class CommandBrowserSeam {
public:
    virtual ~CommandBrowserSeam() = default;
    // True when the command index knows the name.
    virtual bool LookupName(std::string_view /*name*/) { return false; }
    // Shows the browser searching for the word; true when the user chose.
    virtual bool ExecuteFor(std::string_view word) = 0;
    // Shows the browser at its start; true when the user chose.
    virtual bool Execute() { return false; }
    // The expression and kind of the last choice (a kind "#" marks commands
    // written with a leading "#").
    virtual std::string ChosenExpression() const { return {}; }
    virtual std::string ChosenKind() const { return {}; }
    // The icon of the group of a command name; nullptr when unknown.
    virtual platform::TBitmap* GroupIcon(std::string_view /*name*/) { return nullptr; }
    // The text editor a choice goes into (the browser's owner control); a
    // caller swaps it while it runs the browser.
    virtual TLREdit* Owner() const { return nullptr; }
    virtual void SetOwner(TLREdit* /*editor*/) {}
};

class TLSBrowserSeam : public CommandBrowserSeam {
public:
    // Makes its own browser, owned by `owner` (by this seam without one).
    explicit TLSBrowserSeam(platform::Component* owner);
    ~TLSBrowserSeam() override;
    TLSBrowserSeam(const TLSBrowserSeam&) = delete;
    TLSBrowserSeam& operator=(const TLSBrowserSeam&) = delete;

    bool LookupName(std::string_view name) override;
    bool ExecuteFor(std::string_view word) override;
    bool Execute() override;
    std::string ChosenExpression() const override;
    std::string ChosenKind() const override;
    platform::TBitmap* GroupIcon(std::string_view name) override;
    TLREdit* Owner() const override;
    void SetOwner(TLREdit* editor) override;
    TLSBrowser& Browser() { return *browser_; }

private:
    platform::Component* owner_;
    TLSBrowser* browser_;
    bool ownsBrowser_;
};

}  // namespace controls
