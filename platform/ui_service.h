#pragma once
// Every modal box of the framework (warnings, confirmations, input boxes) goes
// through one service, so tests can answer them without a blocking dialog.
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UiService {
public:
    virtual ~UiService() = default;
    // A message box with an OK button.
    virtual void warning(const std::string& caption, const std::string& text) = 0;
    // A Yes/No box; true for Yes.
    virtual bool confirm(const std::string& caption, const std::string& text) = 0;
    // An input box; true when confirmed, `value` then holds the answer
    // (it holds the default on entry).
    virtual bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) = 0;
};

// The service in force: the Qt one unless a test installed another.
UiService& ui();
// Installs `service` (not owned); nullptr restores the Qt service.
void setUiService(UiService* service);

// Modal Qt boxes; texts are Windows-1252.
class QtUiService : public UiService {
public:
    void warning(const std::string& caption, const std::string& text) override;
    bool confirm(const std::string& caption, const std::string& text) override;
    bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
};

// Canned answers for tests: records every box and answers from queues
// (confirm: false, input: cancelled, when the queue is empty).
class ScriptedUiService : public UiService {
public:
    struct Shown {
        std::string kind;  // "warning", "confirm" or "input"
        std::string caption;
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;
    std::deque<std::string> inputAnswers;  // each confirms with this text

    void warning(const std::string& caption, const std::string& text) override;
    bool confirm(const std::string& caption, const std::string& text) override;
    bool inputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
};

// Installs a service for the lifetime of the object, then restores the previous one.
class ScopedUiService {
public:
    explicit ScopedUiService(UiService* service);
    ~ScopedUiService();
    ScopedUiService(const ScopedUiService&) = delete;
    ScopedUiService& operator=(const ScopedUiService&) = delete;

private:
    UiService* previous_;
};

}  // namespace platform
