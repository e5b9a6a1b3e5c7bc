/*
 * Lists what one or more folders hold in a QTreeWidget used as a flat list, with system icons,
 * MIME type names, dates, attributes and short names. TFileListView covers the base behaviour:
 * files dropped from outside, selection, double-click and a header that shows only in report
 * style. TFileList adds the folder view. Each setter for Directory, Mask, FileTypes and the
 * display flags calls Refill. Refill clears the list and walks each folder through listFolder,
 * addEntry and fillColumns, then sorts with SortItems and CompareFileItems. BuildColumns records
 * in columnOf_ which list column each shown info uses. fillColumns writes cells in that same
 * order, and CompareFileItems reads them back through columnOf_.
 */
#include "controls/file_list.h"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <algorithm>

#include "controls/file_masks.h"
#include "foundation/hourglass.h"
#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace controls {

using platform::TFindData;

namespace {

// Item data role of a date column's moment (nanoseconds since 1970), by which
// dates sort: their texts ("dd/mm/yyyy") do not sort in time order.
constexpr int kMomentRole = Qt::UserRole + 1;
// Item data role of the size in bytes: "%10d" keeps text order numeric only
// up to ten digits.
constexpr int kSizeRole = Qt::UserRole + 2;

// One table shared by every list. It is a function-local static, so it is built on its first use
// and later constructors overwrite its entries.
TColumnInfos& columnTable() {
    static TColumnInfos table;
    return table;
}

// Rewrites all ten entries on each call. Only the first six captions go through TranslatePair; the
// last four stay fixed.
void fillColumnTable() {
    using foundation::TranslatePair;
    TColumnInfos& t = columnTable();
    t[fiName] = {TranslatePair("Nome", "Name"), 150, Qt::AlignLeft};
    t[fiSize] = {TranslatePair("Tamanho", "Size"), 60, Qt::AlignRight};
    t[fiType] = {TranslatePair("Tipo", "Type"), 130, Qt::AlignLeft};
    t[fiModified] = {TranslatePair("Modifica\xE7\xE3o", "Modification"), 100, Qt::AlignLeft};
    t[fiCreated] = {TranslatePair("Cria\xE7\xE3o", "Creation"), 100, Qt::AlignLeft};
    t[fiLastAccess] = {TranslatePair("\xDAltimo Acesso", "Last access"), 85, Qt::AlignLeft};
    t[fiAttributes] = {"Atributos", 60, Qt::AlignLeft};
    t[fiDosName] = {"Dos Nome", 130, Qt::AlignLeft};
    t[fiDosExt] = {"Dos Ext.", 60, Qt::AlignLeft};
    t[fiPath] = {"Caminho", 200, Qt::AlignLeft};
}

QString resolvedQPath(const std::string& path) { return platform::toQString(platform::resolvePath(path)); }

std::string folderTypeName() {
    return platform::fromQString(QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment());
}

// MatchExtension picks the type from the file name alone, so the file is never opened to read its
// contents.
std::string fileTypeName(const std::string& path) {
    return platform::fromQString(
        QMimeDatabase().mimeTypeForFile(resolvedQPath(path), QMimeDatabase::MatchExtension).comment());
}

// The user's short date, two blanks, and the time without seconds.
std::string dateText(const platform::TFileTime& t) {
    // Seconds become local time; the nanoseconds are dropped here and the seconds are zeroed
    // below, so the text shows minutes only.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(t.Seconds);
    const QDate d = local.date();
    const QTime tm = local.time();
    const foundation::TDateTime v =
        foundation::EncodeDate(d.year(), d.month(), d.day()) + foundation::EncodeTime(tm.hour(), tm.minute(), 0, 0);
    return foundation::FormatDateTime("ddddd", v) + "  " + foundation::FormatDateTime("t", v);
}

// Keeps order below one second for sorting: 1 s and 5 ns give 1000000005, just after 1 s and 0 ns
// (1000000000).
qlonglong momentOf(const platform::TFileTime& t) { return qlonglong(t.Seconds) * 1000000000 + t.Nanoseconds; }

// The letters come in a fixed order whatever the bits: a read-only archive gives "AR", a hidden
// folder "DH".
std::string attributeLetters(std::uint32_t a) {
    std::string s;
    if (a & platform::FILE_ATTRIBUTE_DIRECTORY) s += 'D';
    if (a & platform::FILE_ATTRIBUTE_ARCHIVE) s += 'A';
    if (a & platform::FILE_ATTRIBUTE_READONLY) s += 'R';
    if (a & platform::FILE_ATTRIBUTE_SYSTEM) s += 'S';
    if (a & platform::FILE_ATTRIBUTE_HIDDEN) s += 'H';
    if (a & platform::FILE_ATTRIBUTE_TEMPORARY) s += 'T';
    return s;
}

// The extension with its dot ("" when the name has none).
std::string extensionOf(const std::string& name) {
    // Takes the last dot, so "a.b.txt" gives ".txt", and ".profile" gives the whole name.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Ignores case by comparing the upper-cased texts, so "abc" and "ABC" compare equal (0).
int compareTexts(const std::string& a, const std::string& b) {
    const std::string ua = platform::upperText(a), ub = platform::upperText(b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

bool isDateInfo(TFileInfo i) { return i == fiModified || i == fiCreated || i == fiLastAccess; }

}  // namespace

const TColumnInfos& FileColumnInfos() { return columnTable(); }

// ---------------------------------------------------------------- TFileListView

TFileListView::TFileListView(platform::Component* owner, QWidget* parent)
    : platform::Control<QTreeWidget>(owner, parent) {
    // No root decoration and no header: the tree shows as a plain list until the report style
    // shows the header.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHeaderHidden(true);
    header()->setMinimumSectionSize(0);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (OnChange) platform::runGuarded("file list change event", [&] { OnChange(this); });
    });
}

TFileListView::~TFileListView() = default;

// Set on the viewport as well, because an item view receives drag events through its viewport.
void TFileListView::SetAcceptFiles(bool on) {
    setAcceptDrops(on);
    viewport()->setAcceptDrops(on);
    acceptFiles_ = on;
}

// Applies the stored flag again once the form has been read.
void TFileListView::Loaded() { SetAcceptFiles(acceptFiles_); }

// Only the report style shows the header; the other styles change nothing else here.
void TFileListView::SetViewStyle(TViewStyle s) {
    viewStyle_ = s;
    setHeaderHidden(s != vsReport);
}

TListItem* TFileListView::AddFileItem(const std::string& path) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, platform::toQString(platform::fileNamePart(path)));
    item->setIcon(0, QFileIconProvider().icon(QFileInfo(resolvedQPath(path))));
    return item;
}

TListItem* TFileListView::AddFolderItem(const std::string&) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, QStringLiteral("????"));
    item->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    return item;
}

TListItem* TFileListView::Selected() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

// Clearing first means SetSelected(nullptr) leaves no item selected and does not move the current
// item.
void TFileListView::SetSelected(TListItem* item) {
    clearSelection();
    if (!item) return;
    item->setSelected(true);
    setCurrentItem(item);
}

std::string TFileListView::SelectedCaption() const { return Caption(Selected()); }

std::string TFileListView::Caption(const TListItem* item) {
    return item ? platform::fromQString(item->text(0)) : std::string();
}

std::vector<std::string> TFileListView::SubItems(const TListItem* item) {
    std::vector<std::string> out;
    if (!item) return out;
    // Starts at column 1 because column 0 holds the caption.
    for (int c = 1; c < item->columnCount(); ++c) out.push_back(platform::fromQString(item->text(c)));
    return out;
}

int TFileListView::FontHeight() const { return QFontMetrics(font()).height(); }

void TFileListView::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptFiles_ && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* e) {
    if (acceptFiles_ && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

// Only local files are passed on. A drop made only of non-local URLs is still accepted, but
// OnFileDrop is not called.
void TFileListView::dropEvent(QDropEvent* e) {
    if (!acceptFiles_ || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    std::vector<std::string> files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(platform::fromQString(url.toLocalFile()));
    const QPoint p = e->position().toPoint();
    e->acceptProposedAction();
    if (OnFileDrop && !files.empty())
        platform::runGuarded("file drop event", [&] { OnFileDrop(files, p.x(), p.y()); });
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base handler runs first, so the item under the mouse is already current when OnDblClick
    // fires.
    QTreeWidget::mouseDoubleClickEvent(e);
    if (OnDblClick) platform::runGuarded("file list double-click event", [&] { OnDblClick(this); });
}

// ---------------------------------------------------------------- TFileList

TFileList::TFileList(platform::Component* owner, QWidget* parent) : TFileListView(owner, parent) {
    // Fills the shared table before BuildColumns reads its captions and widths.
    fillColumnTable();
    columnOf_.fill(-1);
    QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { ColClick(column); });
    BuildColumns();
}

TFileList::~TFileList() = default;

// Form reading may have changed ViewColumns after construction, so the columns are built again.
void TFileList::Loaded() {
    TFileListView::Loaded();
    BuildColumns();
}

void TFileList::BuildColumns() {
    const TColumnInfos& t = columnTable();
    QStringList captions;
    std::vector<int> widths;
    std::vector<Qt::Alignment> aligns;
    auto add = [&](TFileInfo i, int width) {
        // The new info's list column is the number of captions before this one is appended.
        columnOf_[i] = int(captions.size());
        captions << platform::toQString(t[i].Caption);
        widths.push_back(width);
        aligns.push_back(t[i].Alignment);
    };
    columnOf_.fill(-1);
    // Name and size always hold list columns 0 and 1, hidden by a zero width.
    add(fiName, shown(fiName) ? t[fiName].Width : 0);
    // Name and size hold columns 0 and 1 even when not shown. fillColumns always writes the size
    // into column 1, and CompareFileItems tells folders by an empty column 1.
    add(fiSize, shown(fiSize) ? t[fiSize].Width : 0);
    for (int i = fiType; i < fiAll; ++i)
        if (shown(TFileInfo(i))) add(TFileInfo(i), t[size_t(i)].Width);
    // Drops every item, since its cells no longer match the new columns; SetViewColumns calls
    // Refill afterwards.
    clear();
    setColumnCount(int(captions.size()));
    setHeaderLabels(captions);
    for (int c = 0; c < int(widths.size()); ++c) {
        header()->resizeSection(c, widths[size_t(c)]);
        headerItem()->setTextAlignment(c, aligns[size_t(c)] | Qt::AlignVCenter);
    }
}

void TFileList::SetFileTypes(TFileTypes t) {
    // An unchanged value avoids listing the folders again.
    if (t == fileTypes_) return;
    fileTypes_ = t;
    Refill();
}

std::string TFileList::GetDirectory() const {
    std::string s;
    for (const std::string& f : folders_) {
        if (!s.empty()) s += ';';
        s += f;
    }
    return s;
}

// "C:\a;;/home/x" gives "/home/x/" and "C:\a\"; adding "c:\A" would change nothing, as it matches
// "C:\a\" ignoring case. Empty text gives no folders: the single empty piece is skipped, and start
// moves past the end.
void TFileList::SetDirectory(std::string_view text) {
    folders_.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) semi = text.size();
        std::string folder(text.substr(start, semi - start));
        start = semi + 1;
        // An empty piece (";;" or a final ";") names no folder.
        if (folder.empty()) continue;
        // A folder written with "/" is a Linux one: it keeps "/" throughout
        // (the path column and the entries' paths show it as the system
        // writes it); any other gets the Windows "\".
        if (folder.find('/') != std::string::npos) {
            // A folder that mixes separators turns every "\" into "/".
            std::replace(folder.begin(), folder.end(), '\\', '/');
            if (folder.back() != '/') folder += '/';
        } else if (folder.back() != '\\') {
            folder += '\\';
        }
        // Sorted and without duplicates, ignoring case as the folder names do.
        auto less = [](const std::string& a, const std::string& b) { return compareTexts(a, b) < 0; };
        auto at = std::lower_bound(folders_.begin(), folders_.end(), folder, less);
        if (at == folders_.end() || compareTexts(*at, folder) != 0) folders_.insert(at, folder);
    }
    Refill();
}

std::string TFileList::GetMask() const {
    std::string s;
    for (const std::string& m : masks_) {
        if (!s.empty()) s += ';';
        s += m;
    }
    return s;
}

void TFileList::SetMask(std::string_view text) {
    ParseMaskList(text, masks_, true, false);
    Refill();
}

void TFileList::SetDisplayDirectory(bool on) {
    if (on == displayDirectory_) return;
    displayDirectory_ = on;
    Refill();
}

// The ".." entry is listed only when folders are, so the list is refilled only then.
void TFileList::SetDisplayParentDir(bool on) {
    if (on == displayParentDir_) return;
    displayParentDir_ = on;
    if (displayDirectory_) Refill();
}

void TFileList::SetViewColumns(TFileInfos c) {
    if (c == viewColumns_) return;
    viewColumns_ = c;
    if (ViewStyle() == vsReport) {
        BuildColumns();
        Refill();
    }
}

// Ignores fiAll and infos without a list column. Choosing the current column again reverses the
// direction; choosing another keeps the direction.
void TFileList::SetSortColumn(TFileInfo c) {
    if (c == fiAll || columnOf_[c] < 0) return;
    if (c == sortColumn_) descending_ = !descending_;
    else sortColumn_ = c;
    if (ViewStyle() == vsReport) SortItems();
}

// Maps the clicked list column back to its info. A column with no info still reaches
// OnColumnClick.
void TFileList::ColClick(int column) {
    for (int i = 0; i < fiAll; ++i)
        if (columnOf_[size_t(i)] == column) {
            SetSortColumn(TFileInfo(i));
            break;
        }
    if (OnColumnClick) platform::runGuarded("file list column event", [&] { OnColumnClick(this, column); });
}

void TFileList::Refill() {
    // processEvents below may delete the list; the QPointer becomes null when that happens, and
    // each early return checks it.
    QPointer<TFileList> self(this);
    const bool wasEnabled = updatesEnabled();
    setUpdatesEnabled(false);
    const TViewStyle style = ViewStyle();
    clear();
    // The icon style hides the header while the items are added.
    SetViewStyle(vsIcon);
    foundation::HourglassScope hourglass(true);
    // Its destructor runs on every way out of Refill, early returns included. It sorts, restores
    // the style and turns updates back on, skipping all three if the list is gone. self is
    // declared first, so it outlives this object.
    struct Finish {
        QPointer<TFileList>& list;
        TViewStyle style;
        bool enabled;
        ~Finish() {
            if (!list) return;
            list->SortItems();
            list->SetViewStyle(style);
            list->setUpdatesEnabled(enabled);
        }
    } finish{self, style, wasEnabled};
    // A copy: an event handled while listing may assign Directory again.
    const std::vector<std::string> folders = folders_;
    for (const std::string& folder : folders) {
        listFolder(folder);
        if (!self) return;
        QCoreApplication::processEvents();
        if (!self) return;
    }
}

bool TFileList::FileTypeAccepted(const TFindData& d) const {
    // ftAll accepts every entry. Otherwise each listed attribute the entry has must be allowed.
    // With the default archive|readonly, a hidden archive file is refused, while an entry with
    // none of these attributes passes.
    if (fileTypes_ & fileTypeBit(ftAll)) return true;
    static constexpr std::pair<std::uint32_t, TFileType> classes[] = {
        {platform::FILE_ATTRIBUTE_ARCHIVE, ftArchive},   {platform::FILE_ATTRIBUTE_READONLY, ftReadonly},
        {platform::FILE_ATTRIBUTE_HIDDEN, ftHidden},     {platform::FILE_ATTRIBUTE_SYSTEM, ftSystem},
        {platform::FILE_ATTRIBUTE_TEMPORARY, ftTemporary},
    };
    for (const auto& [attribute, type] : classes)
        if ((d.dwFileAttributes & attribute) && !(fileTypes_ & fileTypeBit(type))) return false;
    return true;
}

void TFileList::listFolder(const std::string& folder) {
    QPointer<TFileList> self(this);
    std::vector<TFindData> entries;
    // A folder that cannot be read lists nothing.
    platform::ListFolder(platform::resolvePath(folder), entries);
    for (const TFindData& d : entries) {
        if (FileTypeAccepted(d)) {
            if (!d.isDirectory()) {
                if (MatchesMaskList(d.cFileName, masks_, true, false)) addEntry(folder, d, false);
            } else if (d.cFileName != "." && displayDirectory_) {
                if (d.cFileName != "..") addEntry(folder, d, false);
                else if (displayParentDir_) addEntry(folder, d, true);
            }
        }
        // Runs between entries so the window stays responsive during long listings; it stops if
        // that deletes the list.
        QCoreApplication::processEvents();
        if (!self) return;
    }
}

TListItem* TFileList::addEntry(const std::string& folder, const TFindData& d, bool parentEntry) {
    // The folder already ends in its separator, so plain joining gives the path.
    const std::string path = folder + d.cFileName;
    TListItem* item = d.isDirectory() ? TFileListView::AddFolderItem(path) : TFileListView::AddFileItem(path);
    fillColumns(item, folder, d);
    if (OnFileAdd) platform::runGuarded("file add event", [&] { OnFileAdd(this, item, folder, d); });
    if (d.isDirectory()) item->setText(0, platform::toQString(parentEntry ? std::string("..") : d.cFileName));
    return item;
}

TListItem* TFileList::AddFileItem(const std::string& path) {
    TFindData d;
    // Returns nullptr when FindPath finds nothing for the path.
    if (!platform::FindPath(platform::resolvePath(path), d)) return nullptr;
    const std::string folder = platform::folderPart(path);
    TListItem* item = d.isDirectory() || d.cFileName == ".." ? TFileListView::AddFolderItem(path)
                                                             : TFileListView::AddFileItem(path);
    fillColumns(item, folder, d);
    if (OnFileAdd) platform::runGuarded("file add event", [&] { OnFileAdd(this, item, folder, d); });
    // A folder shows its name, not the placeholder.
    if (d.isDirectory()) item->setText(0, platform::toQString(platform::fileNamePart(path)));
    return item;
}

void TFileList::fillColumns(TListItem* item, const std::string& folder, const TFindData& d) {
    const TColumnInfos& t = columnTable();
    // Cells start at column 1 and follow BuildColumns' order: size, then each shown info in enum
    // order. The two must stay in step.
    int column = 1;
    auto put = [&](TFileInfo info, const std::string& text) {
        item->setText(column, platform::toQString(text));
        item->setTextAlignment(column, t[info].Alignment | Qt::AlignVCenter);
        ++column;
    };
    auto putDate = [&](TFileInfo info, const platform::TFileTime& time) {
        item->setData(column, kMomentRole, momentOf(time));
        put(info, dateText(time));
    };
    const bool dir = d.isDirectory();
    // The byte count is stored even for folders, whose size text stays empty; CompareFileItems
    // uses that empty text to recognise them.
    item->setData(column, kSizeRole, qulonglong(d.size()));
    // "%10d" pads to ten characters: 1234 shows as six blanks then "1234".
    put(fiSize, dir ? std::string() : foundation::Format("%10d", {static_cast<long long>(d.size())}));
    if (shown(fiType)) put(fiType, dir ? folderTypeName() : fileTypeName(folder + d.cFileName));
    if (shown(fiModified)) putDate(fiModified, d.ftLastWriteTime);
    if (shown(fiCreated)) putDate(fiCreated, d.ftCreationTime);
    if (shown(fiLastAccess)) putDate(fiLastAccess, d.ftLastAccessTime);
    if (shown(fiAttributes)) put(fiAttributes, attributeLetters(d.dwFileAttributes));
    // Falls back to the long name when there is no short one.
    const std::string shortName = d.cAlternateFileName.empty() ? d.cFileName : d.cAlternateFileName;
    if (shown(fiDosName)) put(fiDosName, shortName);
    if (shown(fiDosExt)) put(fiDosExt, extensionOf(shortName));
    if (shown(fiPath)) put(fiPath, folder);
}

int TFileList::CompareFileItems(const TListItem* a, const TListItem* b) const {
    // Folders (no size) first, whichever the direction.
    const bool folderA = a->text(1).isEmpty(), folderB = b->text(1).isEmpty();
    // Checked before any reversal below, so folders come first in both directions.
    if (folderA != folderB) return folderA ? -1 : 1;
    // A sort info no longer shown maps to -1 and, like the name's column 0, falls to the caption
    // comparison.
    const int column = columnOf_[sortColumn_];
    const std::string captionA = Caption(a), captionB = Caption(b);
    int r;
    if (column > 0) {
        if (isDateInfo(sortColumn_)) {
            const qlonglong ta = a->data(column, kMomentRole).toLongLong();
            const qlonglong tb = b->data(column, kMomentRole).toLongLong();
            r = ta < tb ? -1 : (ta > tb ? 1 : 0);
        } else if (sortColumn_ == fiSize) {
            const qulonglong sa = a->data(column, kSizeRole).toULongLong();
            const qulonglong sb = b->data(column, kSizeRole).toULongLong();
            r = sa < sb ? -1 : (sa > sb ? 1 : 0);
        } else {
            r = compareTexts(platform::fromQString(a->text(column)), platform::fromQString(b->text(column)));
        }
        // Equal keys fall back to the captions, keeping the order stable and readable.
        if (r == 0) r = compareTexts(captionA, captionB);
    } else {
        r = compareTexts(captionA, captionB);
    }
    if (descending_) r = -r;
    // Dates list the newest first unless the order was turned round.
    if (isDateInfo(sortColumn_)) r = -r;
    return r;
}

void TFileList::SortItems() {
    // Takes every item out, sorts them outside the widget, then puts them back. stable_sort keeps
    // the earlier order among items that compare equal.
    QList<QTreeWidgetItem*> items = invisibleRootItem()->takeChildren();
    std::stable_sort(items.begin(), items.end(),
                     [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return CompareFileItems(a, b) < 0; });
    addTopLevelItems(items);
}

}  // namespace controls
