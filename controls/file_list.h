#pragma once
// The file list: a list view that takes files dropped on it (TFileListView)
// and, derived from it, a view of what one or more folders hold (TFileList),
// with the system's icons and type names, filtered by attribute classes and
// file masks, in up to ten columns that sort on a header click.
#include <QPoint>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/files/folder_listing.h"

namespace controls {

using TListItem = QTreeWidgetItem;
using TFileDropEvent = std::function<void(const std::vector<std::string>& Files, std::int32_t X, std::int32_t Y)>;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TFileListView : public platform::Control<QTreeWidget> {
public:
    TFileListView(platform::Component* owner, QWidget* parent);
    ~TFileListView() override;

    bool AcceptFiles() const { return acceptFiles_; }
    void SetAcceptFiles(bool on);
    TFileDropEvent OnFileDrop;
    // The type-icon list: kept for stored forms, read by nothing.
    std::vector<std::string> TypeIconList;

    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle s);

    // The form has been read: registers for drops as AcceptFiles says.
    virtual void Loaded();
    // An item captioned with the path's file name and showing its icon.
    virtual TListItem* AddFileItem(const std::string& path);
    // An item captioned "????" with the folder icon.
    virtual TListItem* AddFolderItem(const std::string& path);

    // The selected item (nullptr when none), and its caption ("" when none).
    TListItem* Selected() const;
    void SetSelected(TListItem* item);
    std::string SelectedCaption() const;
    // Item i's caption and sub-items (sub-item k shows in list column k + 1).
    static std::string Caption(const TListItem* item);
    static std::vector<std::string> SubItems(const TListItem* item);
    TListItem* Item(int i) const { return topLevelItem(i); }
    int ItemCount() const { return topLevelItemCount(); }

    std::function<void(platform::Component*)> OnDblClick;
    // The selection changed.
    std::function<void(platform::Component*)> OnChange;
    // The font height in pixels.
    int FontHeight() const;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool acceptFiles_ = false;
    TViewStyle viewStyle_ = vsIcon;
};

enum TFileType { ftArchive, ftReadonly, ftSystem, ftHidden, ftTemporary, ftAll };
using TFileTypes = unsigned;  // bit n: TFileType n
constexpr TFileTypes fileTypeBit(TFileType t) { return 1u << t; }

enum TFileInfo { fiName, fiSize, fiType, fiModified, fiCreated, fiLastAccess, fiAttributes, fiDosName, fiDosExt,
                 fiPath, fiAll };
using TFileInfos = unsigned;  // bit n: TFileInfo n
constexpr TFileInfos fileInfoBit(TFileInfo i) { return 1u << i; }

using TFlInsertEvent = std::function<void(platform::Component* Sender, TListItem* Item, const std::string& Path,
                                          const platform::TFindData& FindData)>;

struct TColumnInfo {
    std::string Caption;
    std::int32_t Width = 0;
    Qt::Alignment Alignment = Qt::AlignLeft;
};
// Captions, widths and alignments of the ten columns, filled (translated) by
// every TFileList constructor.
using TColumnInfos = std::array<TColumnInfo, fiAll>;
const TColumnInfos& FileColumnInfos();

class TFileList : public TFileListView {
public:
    TFileList(platform::Component* owner, QWidget* parent);
    ~TFileList() override;

    TFileTypes FileTypes() const { return fileTypes_; }
    void SetFileTypes(TFileTypes t);
    // The folders joined by ";", sorted; each ends in its separator: "/" for
    // a folder written with "/" (a Linux one), else "\".
    std::string GetDirectory() const;
    void SetDirectory(std::string_view text);
    const std::vector<std::string>& Folders() const { return folders_; }
    std::string GetMask() const;
    void SetMask(std::string_view text);
    const std::vector<std::string>& Masks() const { return masks_; }
    bool DisplayDirectory() const { return displayDirectory_; }
    void SetDisplayDirectory(bool on);
    bool DisplayParentDir() const { return displayParentDir_; }
    void SetDisplayParentDir(bool on);
    TFileInfos ViewColumns() const { return viewColumns_; }
    void SetViewColumns(TFileInfos c);
    TFileInfo SortColumn() const { return sortColumn_; }
    void SetSortColumn(TFileInfo c);
    bool Descending() const { return descending_; }
    TFlInsertEvent OnFileAdd;
    // After a header click has set the sort column.
    std::function<void(platform::Component*, int Column)> OnColumnClick;

    void Loaded() override;
    // Adds one path (nullptr when it does not exist): a folder or ".." as a
    // folder item, a file as a file item; then its columns and OnFileAdd.
    TListItem* AddFileItem(const std::string& path) override;
    // A click on the header of list column `column`.
    virtual void ColClick(int column);
    // The list column an info shows in (-1: not shown); name and size are always 0 and 1.
    int ListColumnOf(TFileInfo info) const { return columnOf_[info]; }

    // Builds the list columns for ViewColumns.
    void BuildColumns();
    // Lists every folder again.
    void Refill();
    bool FileTypeAccepted(const platform::TFindData& d) const;
    // Sorts the items by the sort column.
    void SortItems();
    // <0, 0, >0 as a sorts before, with, after b.
    int CompareFileItems(const TListItem* a, const TListItem* b) const;

private:
    void listFolder(const std::string& folder);
    void fillColumns(TListItem* item, const std::string& folder, const platform::TFindData& d);
    TListItem* addEntry(const std::string& folder, const platform::TFindData& d, bool parentEntry);
    bool shown(TFileInfo i) const { return (viewColumns_ & (fileInfoBit(i) | fileInfoBit(fiAll))) != 0; }

    TFileTypes fileTypes_ = fileTypeBit(ftArchive) | fileTypeBit(ftReadonly);
    std::vector<std::string> folders_;
    std::vector<std::string> masks_{"*.*"};
    bool displayDirectory_ = true;
    bool displayParentDir_ = true;
    TFileInfos viewColumns_ = fileInfoBit(fiName) | fileInfoBit(fiSize) | fileInfoBit(fiType) | fileInfoBit(fiModified);
    TFileInfo sortColumn_ = fiName;
    // Per list: two lists with other columns must not share them.
    std::array<int, fiAll> columnOf_{};
    bool descending_ = false;
};

}  // namespace controls
