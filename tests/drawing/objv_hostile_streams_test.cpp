// Damaged vector streams (points about 2^31 apart, a gradient ellipse 16.7
// million rows tall): they load and draw on a small view at once, with no
// arithmetic overflow (the sanitizer build reports any).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drawing/objv.h"
#include "foundation/anti_alias_draw.h"
#include "tests/support/test_paths.h"

using drawing::TObjv;

namespace {

// A view 320 x 240 drawing the stream's objects, anti-aliased or not.
void drawStream(const std::string& name, bool antiAliased) {
    const std::string bytes = testing_support::hostileFixtureBytes(name);
    ASSERT_FALSE(bytes.empty()) << name << " missing";
    foundation::AntiAliasEnabled = antiAliased;
    foundation::AntiAliasDefault = antiAliased;
    auto v = std::make_unique<TObjv>(nullptr);
    v->resize(320, 240);
    v->show();
    v->Surface().Repaint();
    v->Color = 0xFFFFFF;
    ASSERT_TRUE(v->LeVetores(-1, bytes.data(), std::int64_t(bytes.size()))) << name;
    ASSERT_GT(v->ContaVetores(), 0) << name;
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    ASSERT_NE(v->Surface().Canvas().target(), nullptr);
    // Drawn once more over what the first drawing left.
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
}

}  // namespace

TEST(ObjvHostileStreams, FarApartPointsAndTallBoxesDrawAtOnce) {
    for (const char* name : {"vector-stream-ellipse-far-apart-points.bin", "vector-stream-rotated-cube-far-apart-points.bin",
                             "vector-stream-gradient-ellipse-tall-box.bin"})
        for (bool antiAliased : {false, true}) drawStream(name, antiAliased);
}
