// The plain Qt form of the framework's entry and list-choice boxes.
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/show_now.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace platform {
namespace {

// Builds one of four bodies from the request: a searchable list, a combo box, a line edit, or only
// the title (a question or a message). There is always an OK button, and a Cancel button unless
// the box is message-only.
class EntryBoxDialog : public QDialog {
public:
    explicit EntryBoxDialog(const EntryBoxRequest& request) : request_(request) {
        setWindowTitle(toQString(request.caption));
        // Closing this box, even as the last visible window, does not quit the application.
        setAttribute(Qt::WA_QuitOnClose, false);
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(toQString(request.title), this);
        title->setWordWrap(true);
        layout->addWidget(title);
        // listChoice is tested first, so a list is shown even when the request is also a question.
        const bool entry = !request.question && !request.messageOnly;
        if (request.listChoice) {
            search_ = new QLineEdit(this);
            list_ = new QListWidget(this);
            for (const std::string& item : request.items) list_->addItem(toQString(item));
            // An out-of-range selection leaves no current row, and confirm then refuses OK until
            // one is picked.
            if (request.selected >= 0 && request.selected < list_->count()) list_->setCurrentRow(request.selected);
            // textEdited fires only for the user's typing, not for text set by the program.
            QObject::connect(search_, &QLineEdit::textEdited, this, [this](const QString& typed) { selectByPrefix(typed); });
            QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [this] { confirm(); });
            layout->addWidget(search_);
            layout->addWidget(list_);
        } else if (entry && request.useCombo) {
            combo_ = new QComboBox(this);
            combo_->setEditable(request.comboEditable);
            for (const std::string& item : request.items) combo_->addItem(toQString(item));
            combo_->setCurrentIndex(request.selected);
            // An editable combo with no selected item starts with the request's text instead.
            if (request.comboEditable && request.selected < 0) combo_->setEditText(toQString(request.text));
            layout->addWidget(combo_);
        } else if (entry) {
            edit_ = new QLineEdit(toQString(request.text), this);
            if (request.passwordChar) edit_->setEchoMode(QLineEdit::Password);
            layout->addWidget(edit_);
        }
        auto* buttons = new QHBoxLayout;
        auto* ok = new QPushButton(toQString(request.okCaption), this);
        // As the default button, OK is what Enter clicks from the edit or combo.
        ok->setDefault(true);
        buttons->addStretch();
        buttons->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
        if (!request.messageOnly) {
            auto* cancel = new QPushButton(toQString(request.cancelCaption), this);
            buttons->addWidget(cancel);
            // Cancel rejects directly, without asking acceptEntry.
            QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        }
        buttons->addStretch();
        layout->addLayout(buttons);
    }

    EntryBoxAnswer answer() const {
        EntryBoxAnswer a;
        a.confirmed = result() == QDialog::Accepted;
        if (list_) {
            // Gives -1 when no row is current; text then stays empty.
            a.selected = list_->currentRow();
            if (QListWidgetItem* item = list_->currentItem()) a.text = fromQString(item->text());
        } else if (combo_) {
            a.selected = combo_->currentIndex();
            a.text = fromQString(combo_->currentText());
        } else if (edit_) {
            a.text = fromQString(edit_->text());
        }
        return a;
    }

private:
    // Selects the first item that starts with the trimmed text, ignoring case. Example: " ap" over
    // Banana, Apple, Apricot selects row 1. An empty key matches row 0.
    void selectByPrefix(const QString& typed) {
        const QString key = typed.trimmed();
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->text().startsWith(key, Qt::CaseInsensitive)) {
                list_->setCurrentRow(i);
                return;
            }
    }

    void confirm() {
        // A list, or a drop-down list, must have a choice.
        if (list_ && list_->currentRow() < 0) return;
        if (combo_ && !combo_->isEditable() && combo_->currentIndex() < 0) return;
        // The text handed to the validator: the combo's text, else the edit's text, else empty for
        // a list.
        const std::string entry = combo_ ? fromQString(combo_->currentText()) : edit_ ? fromQString(edit_->text()) : "";
        // The acceptEntry callback can veto the text and keep the dialog open; list choices are
        // never passed to it.
        if ((combo_ || edit_) && request_.acceptEntry && !request_.acceptEntry(entry)) return;
        accept();
    }

    EntryBoxRequest request_;
    QLineEdit* edit_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};

// Platforms without a window stack (the tests' offscreen one) cannot raise a
// window and only warn when asked to.
bool platformRaisesWindows() {
    // offscreen and minimal are the platform plugins without a window stack.
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

class DialogSession : public EntryBoxSession {
public:
    // The dialog has no Qt parent; the session owns it and deletes it in its destructor.
    explicit DialogSession(const EntryBoxRequest& request) : dialog_(new EntryBoxDialog(request)) {
        // Closing only hides the dialog, so its answer stays readable after it is finished.
        dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog_->show();
        if (platformRaisesWindows()) dialog_->raise();
        dialog_->activateWindow();
    }
    // If the dialog is already gone, the QPointer is null and the delete does nothing.
    ~DialogSession() override { delete dialog_.data(); }
    // accept and reject both hide the dialog, so a hidden dialog counts as done.
    bool finished() const override { return !dialog_ || !dialog_->isVisible(); }
    EntryBoxAnswer answer() const override { return dialog_ ? dialog_->answer() : EntryBoxAnswer{}; }
    void close() override {
        // A dialog that has already closed keeps its result; only an open one is rejected.
        if (dialog_ && dialog_->isVisible()) dialog_->reject();
    }

private:
    QPointer<EntryBoxDialog> dialog_;
};

}  // namespace

// Blocking form: the dialog lives on the stack and is read once execPainted returns.
EntryBoxAnswer QtUiService::entryBox(const EntryBoxRequest& request) {
    EntryBoxDialog dialog(request);
    execPainted(dialog);
    return dialog.answer();
}

// Non-blocking form: the caller polls finished() and then reads answer().
std::unique_ptr<EntryBoxSession> QtUiService::openEntryBox(const EntryBoxRequest& request) {
    return std::make_unique<DialogSession>(request);
}

}  // namespace platform
