/*
 * Creates and destroys the sheet widget and holds the helpers around its cell attributes. Text
 * fields such as Fonte and Formato are guest addresses of text blocks. StoreTextAt, CopyTextAt and
 * FreeTextAt work on the block and leave the field holding its resulting address, or 0 after
 * freeing. SameAttribute compares the attribute bytes directly but compares those two texts by
 * content. The constructor creates the growable lists and two hidden scroll bars, and the
 * destructor frees scripts, charts and the sheet's contents before the lists; the client size
 * leaves out any scroll bar that is set to show.
 */
#include "spreadsheet/sheet_model.h"

#include <QMenu>
#include <QResizeEvent>
#include <QStyle>
#include <cstring>

#include "platform/canvas/bitmap.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "script/event_scripts.h"
#include "script/formula_component.h"

namespace spreadsheet {

const TATRIBUTO kDefaultAttribute = {
    0, 1, 0, 4,                   // Borda, Cabecalho, Bloqueado, Alinhamento (left, vertically centred)
    -1, -1, -1, -1,               // no area
    0, 0,                         // Arial, no format
    10, platform::clWindowText,   // size, font colour
    0, platform::clWindow,        // style, background
    0, 0, 0, 0,                   // one-pixel lines
    platform::clBtnFace, platform::clBtnFace, platform::clBtnFace, platform::clBtnFace,
};

// The field is rewritten from the block after the store, so callers pass the field itself.
void StoreTextAt(platform::GuestAddress& address, std::string_view text) {
    foundation::TextBlock* block = TextBlockAt(address);
    foundation::SetTextBlock(block, text);
    address = TextBlockAddress(block);
}

// A zero address copies to 0; otherwise the text is stored starting from an empty address.
platform::GuestAddress CopyTextAt(platform::GuestAddress address) {
    platform::GuestAddress copy = 0;
    if (address) StoreTextAt(copy, TextAt(address));
    return copy;
}

void FreeTextAt(platform::GuestAddress& address) {
    foundation::TextBlock* block = TextBlockAt(address);
    foundation::FreeTextBlock(block);
    address = 0;
}

// Bytes before Fonte, and from TamanhoFonte on, are compared raw. The span from Fonte up to
// TamanhoFonte is covered instead by comparing Fonte and Formato as text, so equal font names held
// in different blocks count as the same. Equal addresses match at once, and two empty texts match.
bool SameAttribute(const TATRIBUTO& a, const TATRIBUTO& b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    constexpr std::size_t textsAt = offsetof(TATRIBUTO, Fonte);
    constexpr std::size_t afterTexts = offsetof(TATRIBUTO, TamanhoFonte);
    if (std::memcmp(pa, pb, textsAt) != 0) return false;
    if (std::memcmp(pa + afterTexts, pb + afterTexts, sizeof(TATRIBUTO) - afterTexts) != 0) return false;
    auto sameText = [](platform::GuestAddress x, platform::GuestAddress y) {
        if (x == y) return true;
        const foundation::TextBlock* bx = TextBlockAt(x);
        const foundation::TextBlock* by = TextBlockAt(y);
        const std::int32_t lx = foundation::GetTextBlockLength(bx), ly = foundation::GetTextBlockLength(by);
        return lx == ly && (lx == 0 || std::memcmp(bx->chars(), by->chars(), static_cast<std::size_t>(lx)) == 0);
    };
    return sameText(a.Fonte, b.Fonte) && sameText(a.Formato, b.Formato);
}

namespace {

std::unique_ptr<foundation::TIMem32> makeList(const char* tag, std::int32_t elementSize, std::int32_t growth,
                                              bool zeroFill, bool shrink) {
    auto list = std::make_unique<foundation::TIMem32>(tag);
    list->elementSize = elementSize;
    list->growthStep = growth;
    list->zeroFill = zeroFill;
    list->allowShrink = shrink;
    return list;
}

template <class T>
void deleteAndClear(T*& p) {
    delete p;
    p = nullptr;
}

}  // namespace

// The cell list grows by 100 zero-filled entries and is set not to shrink, while the others grow
// by 10, 2 or 3. The widget is sized to 200 x 150 before placeScrollBars, so the bars are placed
// for that size.
TLGEX::TLGEX(platform::Component* AOwner, QWidget* parent) : platform::Control<platform::CanvasWidget>(AOwner, parent) {
    FileDialogFolder = platform::programFolder();
    PictureFolder = platform::programFolder();
    cells_ = makeList("lgex cells", sizeof(SheetCell), 100, true, false);
    merged_ = makeList("lgex mescle ", sizeof(CellRange), 10, false, true);
    mergedDraw_ = makeList("lgex mescle draw", 4, 10, false, true);
    colWidths_ = makeList("lgex cols", 4, 10, true, true);
    rowHeights_ = makeList("lgex lines", 4, 10, true, true);
    attributes_ = makeList("lgex attr", sizeof(TATRIBUTO), 10, true, true);
    dirtyAreas_ = makeList("lgex area draw", sizeof(CellRange), 10, false, true);
    dirtyClips_ = makeList("lgex area clip draw", sizeof(ClipArea), 10, false, true);
    names_ = makeList("lgex cell name", sizeof(SheetName), 2, true, true);
    selections_ = makeList("select lgex ", sizeof(CellRange), 3, false, true);
    pageBreaks_ = makeList("lgex break page", sizeof(PageBreak), 3, false, true);

    horzBar_ = new QScrollBar(Qt::Horizontal, this);
    vertBar_ = new QScrollBar(Qt::Vertical, this);
    horzBar_->hide();
    vertBar_->hide();
    resize(200, 150);
    placeScrollBars();
    initInput();
    watchFocus();
}

// ClearSheet runs with DesenhaSempre off and while the lists still exist; they are reset only
// after it.
TLGEX::~TLGEX() {
    // Widgets dying below move the focus: no event reaches a grid half gone.
    QObject::disconnect(focusWatch_);
    campos_.Clear();
    platform::runGuarded("TLGEX: event scripts", [this] { script::FreeEventScripts(EventScripts); });
    platform::runGuarded("TLGEX: charts", [this] { FreeSheetCharts(); });
    platform::runGuarded("TLGEX: bitmap", [this] { deleteAndClear(OffscreenBitmap); });
    DesenhaSempre = false;
    platform::runGuarded("TLGEX: clear", [this] { ClearSheet(true); });
    cells_.reset();
    merged_.reset();
    mergedDraw_.reset();
    deleteAndClear(InplaceEditor);
    names_.reset();
    selections_.reset();
    attributes_.reset();
    colWidths_.reset();
    rowHeights_.reset();
    dirtyAreas_.reset();
    dirtyClips_.reset();
    pageBreaks_.reset();
    deleteAndClear(Formula);
    deleteAndClear(GridPopupMenu);
    deleteAndClear(ImageMapOutput);
    deleteAndClear(ReportBitmap);
    deleteAndClear(DropDownList);
}

// isVisibleTo(this) counts a bar that is set to show even while the grid itself is hidden.
std::int32_t TLGEX::ClientWidth() const {
    return width() - (vertBar_->isVisibleTo(this) ? vertBar_->width() : 0);
}

std::int32_t TLGEX::ClientHeight() const {
    return height() - (horzBar_->isVisibleTo(this) ? horzBar_->height() : 0);
}

// Each bar is shortened by the extent when the other is shown, so the two do not overlap. At 200 x
// 150 with an extent of 16 and both shown, the vertical bar is 134 high at x 184 and the
// horizontal one is 184 wide at y 134.
void TLGEX::placeScrollBars() {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool h = horzBar_->isVisibleTo(this), v = vertBar_->isVisibleTo(this);
    vertBar_->setGeometry(width() - extent, 0, extent, height() - (h ? extent : 0));
    horzBar_->setGeometry(0, height() - extent, width() - (v ? extent : 0), extent);
}

// The bars are placed before UpdateScrollBars and FitListColumn run, so both work with the new
// geometry.
void TLGEX::resizeEvent(QResizeEvent* event) {
    platform::CanvasWidget::resizeEvent(event);
    wholePaintDue_ = true;
    placeScrollBars();
    UpdateScrollBars();
    FitListColumn();
}

}  // namespace spreadsheet
