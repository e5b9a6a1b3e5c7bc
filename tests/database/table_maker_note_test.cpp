// The table's maker writes at a number what it learned before any stamp
// only while its note on the table proves that no stamp came and went since.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/table_component.h"
#include "tests/database/table_test_support.h"
#include "tests/support/test_paths.h"

using database::TLbancox;
using namespace table_tests;

namespace {

constexpr int kMadeRecords = 12;

void declareMade(TLbancox& t, const std::string& path) {
    t.SetNome(path);
    t.SetVariaveis(lines({"CODIGO:LONGINT;"}));
    t.FazLista();
}

std::vector<std::int32_t> madeCodes(const std::string& path) {
    TLbancox r;
    declareMade(r, path);
    r.Abre();
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < r.Registros; ++i) {
        r.Posicao = i;
        r.Le();
        out.push_back(r.GetFieldInt("CODIGO"));
    }
    r.Fecha();
    return out;
}

// What another program did between the maker's read and its write.
enum class MakerMeanwhile {
    Nothing,               // no other program
    StampUnmoved,          // another opened the table: its stamp, nothing moved
    MovedStampRemoved,     // it deleted record 3 (its stamp counted it), then the stamp was removed
    MovedStampRemade,      // the same, then a third program made a new stamp, unmoved
    NoteTakenAway,         // no other program, but a writer took the maker's note away
    MovedBesideALink,      // it deleted record 3 with no stamp, beside a link at the stamp's name, since removed
};

}  // namespace

// The maker M makes the table, appends 12 records and reads record 7 (with
// no stamp beside the table). Then, per case, another program acts and M
// writes record 7 again (a rewrite, or a deletion), and record 8, which it
// never read. Where something moved and the stamp that counted it is gone,
// "none then, none now" would put M's record on the one that moved to 7:
// refused, and once M reads again it goes on.
TEST(TableMakerNote, TheMakersWriteAtANumberGoesOnOnlyWhileItsNoteProvesNothingMoved) {
    struct Case {
        const char* what;
        MakerMeanwhile meanwhile;
        bool deletes;
        bool goesOn;      // M's write of record 7, read before
        bool unreadToo;   // M's write of record 8, never read (or read again under a stamp)
    };
    const Case cases[] = {
        {"no other program, a rewrite", MakerMeanwhile::Nothing, false, true, true},
        {"no other program, a deletion", MakerMeanwhile::Nothing, true, true, true},
        {"another's stamp, nothing moved", MakerMeanwhile::StampUnmoved, false, true, true},
        {"a move counted by a stamp removed since", MakerMeanwhile::MovedStampRemoved, false, false, false},
        {"a move counted by a stamp removed since, a deletion", MakerMeanwhile::MovedStampRemoved, true, false, false},
        {"a move counted by a stamp removed since, a new stamp made", MakerMeanwhile::MovedStampRemade, false, false, true},
        {"the note taken away", MakerMeanwhile::NoteTakenAway, false, true, false},
        {"a move no stamp counted, beside a link at the stamp's name", MakerMeanwhile::MovedBesideALink, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testing_support::makeTempFolder("maker_note");
        const std::string path = dir + "T.LBX";
        TLbancox m;
        declareMade(m, path);
        m.Abre();
        ASSERT_EQ(0, m.Erro) << m.ErroTexto;
        for (int i = 0; i < kMadeRecords; ++i) {
            m.SetFieldInt("CODIGO", i);
            m.Posicao = m.Registros;
            m.Grava();
        }
        if (::setxattr(dir.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "this file system keeps no user attributes";
        EXPECT_GE(::getxattr(path.c_str(), "user.table_maker", nullptr, 0), 0) << "the maker left no note";
        m.Posicao = 7;
        m.Le();
        ASSERT_EQ(7, m.GetFieldInt("CODIGO"));
        std::vector<std::int32_t> want;
        for (int i = 0; i < kMadeRecords; ++i) want.push_back(i);
        if (c.meanwhile != MakerMeanwhile::Nothing && c.meanwhile != MakerMeanwhile::NoteTakenAway &&
            c.meanwhile != MakerMeanwhile::MovedBesideALink) {
            TLbancox p;
            declareMade(p, path);
            p.Abre();
            ASSERT_TRUE(std::filesystem::exists(path + ".stamp"));
            if (c.meanwhile != MakerMeanwhile::StampUnmoved) {
                p.Posicao = 3;
                p.Le();
                p.Apaga();
                ASSERT_EQ(0, p.Erro) << p.ErroTexto;
                want.erase(want.begin() + 3);
                std::filesystem::remove(path + ".stamp");
            }
            p.Fecha();
            if (c.meanwhile == MakerMeanwhile::MovedStampRemade) {
                TLbancox q;
                declareMade(q, path);
                q.Abre();
                ASSERT_TRUE(std::filesystem::exists(path + ".stamp"));
                q.Fecha();
            }
        }
        if (c.meanwhile == MakerMeanwhile::NoteTakenAway) ASSERT_EQ(0, ::removexattr(path.c_str(), "user.table_maker"));
        if (c.meanwhile == MakerMeanwhile::MovedBesideALink) {
            // A link no program believes: the deletion goes on with no stamp.
            std::filesystem::create_symlink(dir + "elsewhere", path + ".stamp");
            TLbancox p;
            declareMade(p, path);
            p.Abre();
            p.Posicao = 3;
            p.Le();
            p.Apaga();
            ASSERT_EQ(0, p.Erro) << p.ErroTexto;
            want.erase(want.begin() + 3);
            p.Fecha();
            std::filesystem::remove(path + ".stamp");
        }
        auto writeAt = [&](std::int32_t at, std::int32_t code) {
            m.Posicao = at;
            if (c.deletes) {
                m.Apaga();
            } else {
                m.SetFieldInt("CODIGO", code);
                m.Grava();
            }
        };
        writeAt(7, 1007);
        if (c.goesOn) {
            EXPECT_EQ(0, m.Erro) << m.ErroTexto;
            c.deletes ? (void)want.erase(want.begin() + 7) : (void)(want[7] = 1007);
        } else {
            EXPECT_NE(0, m.Erro) << "M's write landed on the record that moved to 7";
            EXPECT_FALSE(m.ErroTexto.empty());
            // Read again, the number is M's own.
            m.Posicao = 7;
            m.Le();
            writeAt(7, 1007);
            EXPECT_EQ(0, m.Erro) << m.ErroTexto;
            c.deletes ? (void)want.erase(want.begin() + 7) : (void)(want[7] = 1007);
        }
        if (!c.deletes) {
            writeAt(8, 1008);
            if (c.unreadToo) {
                EXPECT_EQ(0, m.Erro) << m.ErroTexto;
                want[8] = 1008;
            } else {
                EXPECT_NE(0, m.Erro) << "a number M never read, with nothing to prove it";
            }
        }
        m.Fecha();
        EXPECT_EQ(joinedNumbers(want), joinedNumbers(madeCodes(path)));
    }
}

// With no stamp (a link no program believes has the stamp's name), P reads
// record 4 and means to delete the run 4-7; Q deletes record 6 meanwhile,
// counted by no stamp. Record 4 still stands where P read it, but the run
// would now take old record 8: refused, saying why; the one record read
// still goes.
TEST(TableMakerNote, ARunDeletedWithNoStampGoesNoFurtherThanTheRecordRead) {
    const std::string dir = testing_support::makeTempFolder("no_stamp_run");
    const std::string path = dir + "T.LBX";
    {
        TLbancox m;
        declareMade(m, path);
        m.Abre();
        for (int i = 0; i < kMadeRecords; ++i) {
            m.SetFieldInt("CODIGO", i);
            m.Posicao = m.Registros;
            m.Grava();
        }
        m.Fecha();
    }
    std::filesystem::create_symlink(dir + "elsewhere", path + ".stamp");
    TLbancox p, q;
    declareMade(p, path);
    declareMade(q, path);
    p.Abre();
    q.Abre();
    p.Posicao = 4;
    p.Le();
    q.Posicao = 6;
    q.Le();
    q.Apaga();
    ASSERT_EQ(0, q.Erro) << q.ErroTexto;
    p.Posicao = 4;
    p.ApagaMonte2Novo(4, false);
    EXPECT_NE(0, p.Erro) << "P's run went past the record it read";
    EXPECT_NE(std::string::npos, p.ErroTexto.find("only the record this program read")) << p.ErroTexto;
    std::vector<std::int32_t> want;
    for (int i = 0; i < kMadeRecords; ++i)
        if (i != 6) want.push_back(i);
    EXPECT_EQ(joinedNumbers(want), joinedNumbers(madeCodes(path)));
    p.Erro = 0;
    p.Posicao = 4;
    p.ApagaMonte2Novo(1, false);
    EXPECT_EQ(0, p.Erro) << p.ErroTexto;
    want.erase(want.begin() + 4);
    p.Fecha();
    q.Fecha();
    EXPECT_EQ(joinedNumbers(want), joinedNumbers(madeCodes(path)));
}
