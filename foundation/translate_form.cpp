// Translating whole forms and menus through the translation table.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <functional>
#include <set>

#include "foundation/translation.h"
#include "platform/ui/component.h"
#include "platform/base/text1252.h"
#include "platform/ui/translatable_control.h"

namespace foundation {
namespace {

using Translate = std::function<std::string(const std::string& caption, const std::string& hint)>;

// The caption of the Qt classes that stand for the platform's label, button,
// radio button, check box and group box; false for any other object.
bool readCaption(QObject* q, QString& caption) {
    if (auto* label = qobject_cast<QLabel*>(q)) {
        caption = label->text();
    } else if (qobject_cast<QPushButton*>(q) || qobject_cast<QRadioButton*>(q) || qobject_cast<QCheckBox*>(q)) {
        // QPushButton, QRadioButton and QCheckBox all derive from QAbstractButton, which makes the
        // cast valid. Other button classes, such as QToolButton, are not read.
        caption = static_cast<QAbstractButton*>(q)->text();
    } else if (auto* box = qobject_cast<QGroupBox*>(q)) {
        caption = box->title();
    } else {
        return false;
    }
    return true;
}

// Only reached after readCaption returned true, so the button branch never sees a button class
// readCaption skips.
void writeCaption(QObject* q, const QString& caption) {
    if (auto* label = qobject_cast<QLabel*>(q))
        label->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(q))
        button->setText(caption);
    else if (auto* box = qobject_cast<QGroupBox*>(q))
        box->setTitle(caption);
}

// Page names go through the table directly, whatever the mode, with no Hint involved. The whole
// list is written back in one call.
void translatePages(platform::TranslatableControl& tabs) {
    std::vector<std::string> names = tabs.pageNames();
    for (std::string& name : names) name = TranslateText(name);
    tabs.setPageNames(names);
}

// Shared walk of both form translations. `captioned` gives a control's new
// caption, or the caption itself to leave it; `speedButton` likewise for the
// framework's speed button.
void translateComponents(platform::Component& form, bool withComboItems, const Translate& captioned,
                         const Translate& speedButton) {
    for (platform::Component* c : form.components()) {
        // Controls of the platform's own kinds are handled here and never fall through to the Qt
        // classes below.
        if (auto* own = dynamic_cast<platform::TranslatableControl*>(c)) {
            switch (own->translationKind()) {
                case platform::TranslatableControl::Kind::Tabs:
                    translatePages(*own);
                    break;
                case platform::TranslatableControl::Kind::Captioned:
                    own->setCaptionText(captioned(own->captionText(), c->hint));
                    break;
                case platform::TranslatableControl::Kind::SpeedButton:
                    own->setCaptionText(speedButton(own->captionText(), c->hint));
                    break;
            }
            continue;
        }
        QObject* q = c->qobject();
        // A component with no Qt object has nothing to translate.
        if (!q) continue;
        QString caption;
        if (readCaption(q, caption)) {
            const std::string before = platform::fromQString(caption);
            const std::string after = captioned(before, c->hint);
            // The caption is written back only when it changed.
            if (after != before) writeCaption(q, platform::toQString(after));
        } else if (auto* combo = qobject_cast<QComboBox*>(q); combo && withComboItems) {
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, platform::toQString(TranslateText(platform::fromQString(combo->itemText(i)))));
        }
    }
}

void translateMenuItems(QWidget& menu, std::set<QWidget*>& seen) {
    // The set also keeps a sub-menu that is reached through two actions from being translated
    // twice.
    if (!seen.insert(&menu).second) return;  // a menu that holds itself
    for (QAction* action : menu.actions()) {
        action->setText(platform::toQString(TranslateText(platform::fromQString(action->text()))));
        if (QMenu* sub = action->menu()) translateMenuItems(*sub, seen);
    }
}

}  // namespace

// The window title is translated only when the form has a Hint. Each control with an empty Hint
// keeps its caption; otherwise TranslatePair chooses between the caption, the table's row and the
// Hint. Speed buttons follow the same rule.
void TranslateForm(platform::Component& form, bool withComboItems) {
    if (!TranslationTableLoaded()) return;
    QWidget* window = form.as<QWidget>();
    if (window && !form.hint.empty())
        window->setWindowTitle(platform::toQString(TranslatePair(platform::fromQString(window->windowTitle()), form.hint)));
    const Translate fromHint = [](const std::string& caption, const std::string& hint) {
        return hint.empty() ? caption : TranslatePair(caption, hint);
    };
    translateComponents(form, withComboItems, fromHint, fromHint);
}

// The window title becomes the Hint text itself, untranslated. Every captioned control goes
// through the table; a speed button does so only when it has a Hint.
void TranslateFormByTable(platform::Component& form, bool withComboItems) {
    if (!TranslationTableLoaded()) return;
    QWidget* window = form.as<QWidget>();
    if (window && !form.hint.empty()) window->setWindowTitle(platform::toQString(form.hint));
    const Translate always = [](const std::string& caption, const std::string&) { return TranslateText(caption); };
    const Translate withHint = [](const std::string& caption, const std::string& hint) {
        return hint.empty() ? caption : TranslateText(caption);
    };
    translateComponents(form, withComboItems, always, withHint);
}

void TranslateMenu(QWidget& menu) {
    // A new set for each call, so a menu translated earlier is translated again.
    std::set<QWidget*> seen;
    translateMenuItems(menu, seen);
}

}  // namespace foundation
