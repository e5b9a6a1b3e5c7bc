#pragma once
// TF_Acha: the editor's find and replace dialog: the find and replace texts,
// a whole-word box, and Find, Replace and Cancel. It keeps the chosen action
// (0 cancel, 1 find, 2 replace) and the whole-word choice.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "platform/ui/component.h"

namespace controls {

class TF_Acha : public QDialog, public platform::Component {
public:
    explicit TF_Acha(platform::Component* owner, QWidget* parent = nullptr);
    QObject* qobject() override { return this; }

    platform::Control<QGroupBox>* GroupBox1;
    platform::Control<QLabel>* Label1;
    platform::Control<QLineEdit>* EL;
    platform::Control<QLabel>* Label2;
    platform::Control<QLineEdit>* ES;
    platform::Control<QCheckBox>* CPalavraInteira;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    platform::Control<QPushButton>* Button3;

    std::int32_t Action() const { return action_; }
    bool WholeWord() const { return wholeWord_; }

    void FormCreate();
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::int32_t action_ = 0;
    bool wholeWord_ = false;
};

// The dialog while it is open; nullptr otherwise.
extern TF_Acha* F_Acha;

}  // namespace controls
