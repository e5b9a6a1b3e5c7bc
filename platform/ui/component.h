#pragma once
// The component layer: what the framework reads of its components besides the
// Qt object tree. An owner keeps the components it created in creation order
// (the order in which a form's resource lists them) and frees them with itself;
// this is distinct from the Qt parent, which only decides where a widget shows.
#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Component {
public:
    explicit Component(Component* owner = nullptr);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Component* owner() const { return owner_; }
    // Owned components in creation order.
    const std::vector<Component*>& components() const { return owned_; }
    int componentCount() const { return static_cast<int>(owned_.size()); }
    Component* component(int index) const { return owned_.at(static_cast<size_t>(index)); }
    // The owned component with this name (case-insensitive), or nullptr.
    Component* findComponent(std::string_view name) const;

    const std::string& name() const { return name_; }
    // Also becomes the Qt object name when the component is a QObject.
    void setName(const std::string& name);

    // The Qt object behind the component, when there is one.
    virtual QObject* qobject() { return nullptr; }
    template <class T>
    T* as() {
        return dynamic_cast<T*>(qobject());
    }

    int helpContext = 0;
    std::string hint;
    std::intptr_t tag = 0;

private:
    Component* owner_;
    std::vector<Component*> owned_;
    std::string name_;
    bool freeing_ = false;
};

// A Qt object that is also a component: Control<QLineEdit>, Control<QTimer>...
// `parent` is the Qt parent (where it shows); `owner` the component owner.
template <class W>
class Control : public W, public Component {
public:
    template <class P>
    Control(Component* owner, P* parent) : W(parent), Component(owner) {}
    explicit Control(Component* owner) : W(), Component(owner) {}
    QObject* qobject() override { return this; }
};

}  // namespace platform
