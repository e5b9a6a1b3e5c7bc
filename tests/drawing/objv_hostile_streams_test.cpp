// Damaged vector streams (points about 2^31 apart, a gradient ellipse 16.7
// million rows tall): they load and draw on a small view at once, with no
// arithmetic overflow, and paint nothing outside the area redrawn.
#include <gtest/gtest.h>

#include <QImage>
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
    v->Color = 0xFFFFFF;
    ASSERT_TRUE(v->LeVetores(-1, bytes.data(), std::int64_t(bytes.size()))) << name;
    ASSERT_GT(v->ContaVetores(), 0) << name;
    v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    // A part of the view redrawn leaves the rest as it was.
    QImage& screen = *v->Surface().Canvas().target();
    screen.fill(qRgb(255, 0, 255));
    v->DesenhaPagina(40, 30, 120, 90);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (x < 40 || x > 120 || y < 30 || y > 90)
                ASSERT_EQ(screen.pixel(x, y), qRgb(255, 0, 255)) << name << " drew at " << x << "," << y;
    foundation::AntiAliasEnabled = foundation::AntiAliasDefault = false;
}

}  // namespace

TEST(ObjvHostileStreams, FarApartPointsAndTallBoxesDrawAtOnce) {
    for (const char* name : {"vector-stream-ellipse-far-apart-points.bin", "vector-stream-rotated-cube-far-apart-points.bin",
                             "vector-stream-gradient-ellipse-tall-box.bin"})
        for (bool antiAliased : {false, true}) drawStream(name, antiAliased);
}
