// The font dialog of the UI service: the platform's font choice with its
// effects, the colour among them as in the system's own dialog (a list of
// the sixteen basic colours).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "platform/canvas/graphics_objects.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace platform {

namespace {

// The colours the system's font dialog offers, with their names.
struct NamedColour {
    const char* name;
    std::uint32_t rgb;  // 0x00BBGGRR
};
constexpr NamedColour kFontColours[16] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},  {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},   {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},   {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

QColor qcolour(std::uint32_t rgb) { return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)); }

}  // namespace

bool UiService::chooseFont(FontChoice&) { return false; }

bool QtUiService::chooseFont(FontChoice& font) {
    QDialog dialog(boxOwner());
    dialog.setWindowTitle(QStringLiteral("Font"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* fonts = new QFontDialog(&dialog);
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    TFont start;
    start.Name = font.name;
    start.Style = font.style;
    QFont q = toQFont(start);
    q.setPointSize(font.size > 0 ? font.size : 8);
    fonts->setCurrentFont(q);
    layout->addWidget(fonts);

    auto* colourLabel = new QLabel(QStringLiteral("Color:"), &dialog);
    auto* colours = new QComboBox(&dialog);
    int current = -1;
    for (int i = 0; i < 16; ++i) {
        QPixmap sample(16, 12);
        sample.fill(qcolour(kFontColours[i].rgb));
        colours->addItem(QIcon(sample), QString::fromLatin1(kFontColours[i].name));
        if (kFontColours[i].rgb == (font.color & 0xFFFFFF)) current = i;
    }
    if (current < 0) {
        // A colour outside the list is offered as it is.
        QPixmap sample(16, 12);
        sample.fill(qcolour(font.color));
        colours->addItem(QIcon(sample), QStringLiteral("Custom"));
        current = 16;
    }
    colours->setCurrentIndex(current);
    layout->addWidget(colourLabel);
    layout->addWidget(colours);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;

    const QFont chosen = fonts->currentFont();
    const std::string family = fromQString(chosen.family());
    // The framework's names stand for the families they are drawn with: a
    // font left in its family keeps its own name.
    if (family != fontFamilyFor(font.name)) font.name = family;
    font.size = chosen.pointSize() > 0 ? chosen.pointSize() : font.size;
    font.style = (chosen.bold() ? fsBold : 0u) | (chosen.italic() ? fsItalic : 0u) |
                 (chosen.underline() ? fsUnderline : 0u) | (chosen.strikeOut() ? fsStrikeOut : 0u);
    const int c = colours->currentIndex();
    if (c >= 0 && c < 16) font.color = kFontColours[c].rgb;
    return true;
}

bool ScriptedUiService::chooseFont(FontChoice& font) {
    fontRequests.push_back(font);
    shown.push_back({"font", "", font.name});
    if (fontAnswers.empty()) return false;
    std::optional<FontChoice> answer = fontAnswers.front();
    fontAnswers.pop_front();
    if (!answer) return false;
    font = *answer;
    return true;
}

}  // namespace platform
