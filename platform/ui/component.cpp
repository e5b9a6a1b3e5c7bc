#include "platform/ui/component.h"

#include <algorithm>

#include "platform/ui/button_keys.h"
#include "platform/base/text1252.h"

namespace platform {

Component::Component(Component* owner) : owner_(owner) {
    if (owner_)
        owner_->owned_.push_back(this);
    else
        installEnterClicksFocusedButton();  // a form, or another component of its own
}

Component::~Component() {
    // Owned components go first, newest first, while this object still stands.
    freeing_ = true;
    while (!owned_.empty()) {
        Component* last = owned_.back();
        owned_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_ && !owner_->freeing_) {
        auto& list = owner_->owned_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

Component* Component::findComponent(std::string_view name) const {
    for (Component* c : owned_)
        if (sameTextNoCase(c->name_, name)) return c;
    return nullptr;
}

void Component::setName(const std::string& name) {
    name_ = name;
    if (QObject* q = qobject()) q->setObjectName(toQString(name));
}

}  // namespace platform
