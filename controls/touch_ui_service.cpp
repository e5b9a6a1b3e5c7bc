/*
 * Serves both entry-box paths. entryBox builds the form the request asks for (the list dialog or
 * TF_LBOX), runs it modally and returns its answer. openEntryBox shows the form without blocking
 * and wraps it in a FormSession, which the caller polls through finished and answer and can end
 * with close.
 */
#include "controls/touch_ui_service.h"

#include <QPointer>
#include <memory>

#include "controls/touch_entry_dialog.h"
#include "controls/touch_list_dialog.h"

namespace controls {

using namespace platform;

namespace {

// One of the two forms set up for a request.
template <class Form>
std::unique_ptr<Form> makeForm(const EntryBoxRequest& request) {
    auto form = std::make_unique<Form>();
    form->setUp(request);
    return form;
}

template <class Form>
class FormSession : public EntryBoxSession {
public:
    // The form is handed to a QPointer, so form_ turns null if the widget is deleted elsewhere;
    // finished then reports true and answer returns an empty answer.
    explicit FormSession(std::unique_ptr<Form> form) : form_(form.release()) {
        form_->show();
        form_->raise();
        form_->activateWindow();
    }
    ~FormSession() override { delete form_.data(); }
    bool finished() const override { return !form_ || form_->closed; }
    EntryBoxAnswer answer() const override { return form_ ? form_->answer() : EntryBoxAnswer{}; }
    void close() override {
        if (form_ && !form_->closed) form_->reject();
    }

private:
    QPointer<Form> form_;
};

std::unique_ptr<TouchUiService> gService;

}  // namespace

EntryBoxAnswer TouchUiService::entryBox(const EntryBoxRequest& request) {
    if (request.listChoice) {
        auto form = makeForm<TF_LBoxLista1>(request);
        form->exec();
        return form->answer();
    }
    auto form = makeForm<TF_LBOX>(request);
    form->exec();
    return form->answer();
}

std::unique_ptr<EntryBoxSession> TouchUiService::openEntryBox(const EntryBoxRequest& request) {
    if (request.listChoice) return std::make_unique<FormSession<TF_LBoxLista1>>(makeForm<TF_LBoxLista1>(request));
    return std::make_unique<FormSession<TF_LBOX>>(makeForm<TF_LBOX>(request));
}

void InitTouchDialogsUnit() {
    gService = std::make_unique<TouchUiService>();
    setUiService(gService.get());
}

void FinalizeTouchDialogsUnit() {
    // The service is uninstalled only while it is still the current one, so another service
    // installed later stays in place.
    if (gService && &ui() == gService.get()) setUiService(nullptr);
    gService.reset();
}

}  // namespace controls
