/*
 * Tests a sparse pointer list, its string variant and a string grid built on them. The sparse-list
 * test applies random Put, Delete, Insert and Exchange calls to both the list and a std::map
 * model, and checks them against each other. The model keeps the same count rule: one past the
 * highest index that holds a non-null value. The grid tests use a shown Grid, so painting, cell
 * bounds and the drawn image are real; they cover cell storage, row and column views, moves and
 * batched repaints. The last test swaps in collectMessage, which appends to the list qtMessages
 * points at, and restores the previous handler afterwards.
 */
#include "controls/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <map>
#include <random>
#include <stdexcept>

using namespace controls;

namespace {

// The fixed size and no scroll bars keep the visible cells stable, so the full-repaint count
// checked below is always 25.
class Grid : public TGrids1_StringGrid {
public:
    Grid() : TGrids1_StringGrid(nullptr, nullptr) {
        SetScrollBars(ssNone);
        resize(400, 200);
        show();
    }
};

// Turns an integer into a pointer value only for storing and comparing; the result is never
// dereferenced. Passing 0 gives null, which the sparse lists treat as an empty slot.
void* obj(std::intptr_t v) { return reinterpret_cast<void*>(v); }

QStringList* qtMessages = nullptr;
// Appends each Qt message text while qtMessages is set; when it is null the text is dropped.
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (qtMessages) qtMessages->push_back(text);
}

}  // namespace

TEST(SparseList, MatchesAMapUnderRandomOperations) {
    for (TSPAGranularity g : {SPASmall, SPALarge}) {
        TSparseList list(g);
        std::map<std::int32_t, std::intptr_t> model;
        std::int32_t count = 0;
        // The seed differs per granularity, so the two runs see different operation sequences.
        std::mt19937 rng(1234 + g);
        // Also reads up to two slots past the count, which must read as null.
        auto check = [&] {
            ASSERT_EQ(list.Count(), count);
            for (std::int32_t i = 0; i < count + 3; ++i) {
                auto it = model.find(i);
                ASSERT_EQ(list.Get(i), obj(it == model.end() ? 0 : it->second)) << i;
            }
        };
        for (int step = 0; step < 3000; ++step) {
            const std::int32_t i = std::int32_t(rng() % 700);
            // About one value in four is 0, which stores null and so removes the entry.
            const std::intptr_t v = (rng() % 4 == 0) ? 0 : std::intptr_t(rng() % 1000 + 1);
            switch (rng() % 4) {
                case 0: {
                    list.Put(i, obj(v));
                    if (v) model[i] = v; else model.erase(i);
                    // The count follows the highest remaining key: keys {3, 40} give 41, and after
                    // a null is put at 40 they give 4.
                    count = model.empty() ? 0 : model.rbegin()->first + 1;
                    break;
                }
                case 1: {
                    list.Delete(i);
                    // A Delete at or past the count leaves the model as it was.
                    if (i < count) {
                        std::map<std::int32_t, std::intptr_t> next;
                        for (auto [k, x] : model)
                            if (k < i) next[k] = x; else if (k > i) next[k - 1] = x;
                        model = next;
                        --count;
                    }
                    break;
                }
                case 2: {
                    list.Insert(i, obj(v));
                    std::map<std::int32_t, std::intptr_t> next;
                    for (auto [k, x] : model) next[k >= i ? k + 1 : k] = x;
                    if (v) next[i] = v;
                    model = next;
                    // The count grows even when the inserted value is null: a count of 5 with an
                    // insert at 10 becomes 11, and with an insert at 2 it becomes 6.
                    count = std::max(count, i) + 1;
                    break;
                }
                default: {
                    const std::int32_t j = std::int32_t(rng() % 700);
                    list.Exchange(i, j);
                    auto a = model.count(i) ? model[i] : 0, b = model.count(j) ? model[j] : 0;
                    model.erase(i);
                    model.erase(j);
                    if (b) model[i] = b;
                    if (a) model[j] = a;
                    // Exchanging the top entry to a lower index can lower the count, so it is
                    // recomputed from the highest key.
                    std::int32_t high = model.empty() ? -1 : model.rbegin()->first;
                    count = high + 1;
                    break;
                }
            }
            // A full check every 97 steps keeps the run fast; the final check covers the last
            // state.
            if (step % 97 == 0) check();
        }
        check();
    }
}

TEST(SparseList, BoundsAndHighBound) {
    TSparseList list(SPASmall);
    list.Put(3, obj(1));
    list.Put(40, obj(2));
    list.Put(40, nullptr);  // nil at the highest index lowers the count
    // Index 3 is now the highest non-null slot, so the count is 3 + 1.
    EXPECT_EQ(list.Count(), 4);
    try {
        list.Get(-2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "List index (-2) out of bounds");
    }
    EXPECT_THROW(list.Put(-1, obj(1)), std::out_of_range);
    TSparsePointerArray small(SPASmall), large(SPALarge);
    // The capacity depends only on granularity; the large array's last valid index is 16776959.
    EXPECT_EQ(small.Capacity(), 1048560);
    EXPECT_EQ(large.Capacity(), 16776960);
    large.Put(16776959, obj(5));
    EXPECT_EQ(large.Get(16776959), obj(5));
    // An index equal to the capacity is out of range.
    EXPECT_THROW(small.Put(1048560, obj(1)), std::out_of_range);
    int visited = 0;
    // ForAll reaches only the one non-null slot, even in a nearly empty large array.
    large.ForAll([&](std::int32_t i, void* p) {
        EXPECT_EQ(i, 16776959);
        EXPECT_EQ(p, obj(5));
        return ++visited;
    });
    EXPECT_EQ(visited, 1);
}

TEST(SparseList, StringItemsKeepTextAndObject) {
    TStringSparseList l(SPASmall);
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    l.Put(2, "a");
    l.PutObject(2, obj(9));
    l.Put(2, "");  // the object keeps the item alive
    EXPECT_EQ(l.GetObject(2), obj(9));
    EXPECT_EQ(l.Get(2), "");
    l.PutObject(5, obj(1));
    l.Insert(0, "x");
    EXPECT_EQ(l.Get(0), "x");
    EXPECT_EQ(l.GetObject(3), obj(9));
    l.Delete(0);
    EXPECT_EQ(l.GetObject(2), obj(9));
    // Put, PutObject, Put, PutObject, Insert and Delete each raised OnChange once, which gives 6.
    EXPECT_EQ(changes, 6);
    EXPECT_THROW(l.Get(-1), std::out_of_range);
}

TEST(StringGrid, CellsMatchAMapAndBadIndicesAreHarmless) {
    Grid g;
    // Reading far outside the grid before any write gives an empty text and a null object, with no
    // exception.
    EXPECT_EQ(g.GetCellText(100, 7000), "");
    EXPECT_EQ(g.GetCellObject(100, 7000), nullptr);
    std::map<std::pair<int, int>, std::string> model;
    std::mt19937 rng(77);
    for (int step = 0; step < 5000; ++step) {
        const int c = int(rng() % 101), r = int(rng() % 7001);
        const std::string t = (rng() % 5 == 0) ? "" : "t" + std::to_string(rng() % 100);
        g.SetCellText(c, r, t);
        // The model keeps the last text per cell, empty strings included, so overwrites with ""
        // are checked too.
        model[{c, r}] = t;
    }
    for (auto& [k, t] : model) ASSERT_EQ(g.GetCellText(k.first, k.second), t);
    // Outside 101 x 7001 and the counts: reads empty, writes ignored.
    for (auto [c, r] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {101, 0}, {0, 7001}, {INT32_MAX, INT32_MAX}}) {
        g.SetCellText(c, r, "x");
        EXPECT_EQ(g.GetCellText(c, r), "");
    }
    // A 100,000-row grid keeps its texts.
    g.ChangeRowCount(100000);
    g.SetCellText(3, 99999, "last");
    EXPECT_EQ(g.GetCellText(3, 99999), "last");
    g.SetCellObject(-1, 4, obj(1));  // ignored
    EXPECT_EQ(g.GetCellObject(-1, 4), nullptr);
}

TEST(StringGrid, ViewsObjectsAndMoves) {
    Grid g;
    auto& row = g.RowStrings(1);
    EXPECT_EQ(row.Count(), 5);
    row.Put(0, "h");
    // Put at 0 filled cell 0; Add with an empty text takes the next cell and stores it as a single
    // space.
    EXPECT_EQ(row.Add(""), 1);
    EXPECT_EQ(g.GetCellText(1, 1), " ");
    for (int i = 0; i < 3; ++i) row.Add("z");
    // The three Adds filled cells 2 to 4 of the five, so this Add finds no free cell and returns
    // -1.
    EXPECT_EQ(row.Add("full"), -1);
    // A column view refuses row insertion and deletion; both throw this exception.
    EXPECT_THROW(g.ColumnStrings(2).Delete(0), E_Grids1_InvalidGridOperation);
    try {
        g.ColumnStrings(2).Insert(0, "x");
    } catch (const E_Grids1_InvalidGridOperation& e) {
        EXPECT_STREQ(e.what(), "Unable to insert rows in or delete rows from grid");
    }
    g.ColumnStrings(3).Assign(std::vector<std::pair<std::string, void*>>{{"a", obj(1)}, {"b", nullptr}});
    EXPECT_EQ(g.GetCellText(3, 0), "a");
    EXPECT_EQ(g.GetCellObject(3, 0), obj(1));

    for (int c = 0; c < 3; ++c) {
        g.SetCellText(c, 2, "c" + std::to_string(c));
        g.SetCellObject(c, 2, obj(10 + c));
    }
    // The text and the object move together; the old columns 0 and 1 shift right to 1 and 2.
    g.MoveColumn(2, 0);
    EXPECT_EQ(g.GetCellText(0, 2), "c2");
    EXPECT_EQ(g.GetCellText(1, 2), "c0");
    EXPECT_EQ(g.GetCellText(2, 2), "c1");
    EXPECT_EQ(g.GetCellObject(0, 2), obj(12));
    EXPECT_EQ(g.GetCellObject(1, 2), obj(10));
    // Rows 3 and 4 shift up, so row 2 now holds the empty cells of the old row 3.
    g.MoveRow(2, 4);
    EXPECT_EQ(g.GetCellText(0, 4), "c2");
    EXPECT_EQ(g.GetCellObject(1, 4), obj(10));
    EXPECT_EQ(g.GetCellObject(1, 2), nullptr);
    // The row view fetched at the start still refers to row 1 and clears it.
    row.Clear();
    EXPECT_EQ(g.GetCellText(0, 1), "");
}

TEST(StringGrid, TextAtTwoTwoAndBulkUpdatesRepaintOnce) {
    Grid g;
    int draws = 0;
    g.OnDrawCell = [&](platform::Component*, std::int32_t, std::int32_t, const platform::TRect&, TGrids1_GridDrawState) {
        ++draws;
    };
    g.RepaintNow();
    const int full = draws;
    EXPECT_EQ(full, 25);
    g.SetCellText(2, 2, "X");  // no repaint by itself
    draws = 0;
    g.RepaintNow();
    EXPECT_EQ(draws, 0);
    // While the update state is set, object changes cause no repaint.
    g.SetUpdateState(true);
    g.SetCellObject(2, 2, obj(1));
    g.SetCellObject(3, 3, obj(1));
    g.RepaintNow();
    EXPECT_EQ(draws, 0);
    g.SetUpdateState(false);
    g.RepaintNow();
    // Ending the update repaints the whole grid once, with as many cell draws as the first full
    // paint.
    EXPECT_EQ(draws, full);
    // The text starts 2 pixels into the cell: no ink in the first two columns
    // and rows of the cell, some right after.
    const platform::TRect r = g.CellBounds(2, 2);
    const QImage& img = g.Surface().image();
    const QRgb bg = img.pixel(r.Left, r.Top);
    bool inkEarly = false, ink = false;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            if (img.pixel(x, y) == bg) continue;
            if (x < r.Left + 2 || y < r.Top + 2) inkEarly = true;
            else ink = true;
        }
    EXPECT_TRUE(ink);
    EXPECT_FALSE(inkEarly);
}

// Painting a grid full of text, also while it scrolls, gives no Qt warning
// (a painter ended with a saved state warns at every paint).
TEST(StringGrid, PaintingWithTextGivesNoQtWarning) {
    QStringList messages;
    qtMessages = &messages;
    // The previous handler is kept so it can be restored before messages goes out of scope.
    QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    {
        Grid g;
        g.ChangeRowCount(200);
        for (std::int32_t r = 0; r < 200; ++r)
            for (std::int32_t c = 0; c < 5; ++c) g.SetCellText(c, r, "R" + std::to_string(r) + "C" + std::to_string(c));
        g.RepaintNow();
        // The top row steps 2, 5, ... 38, and each step repaints at a new scroll position.
        for (std::int32_t top = 2; top < 40; top += 3) {
            g.SetFirstVisibleRow(top);
            g.RepaintNow();
        }
        // Flushes any queued paint events, so their warnings also land in messages.
        QApplication::processEvents();
    }
    // Restores the handler and clears the pointer before messages is destroyed.
    qInstallMessageHandler(previous);
    qtMessages = nullptr;
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}
