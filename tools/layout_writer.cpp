// Writes the report layouts the program asks for into a folder (the program
// folder at build time): "ALG.RLV" and "ALGVERTICAL.RLV" for sheets (landscape
// and portrait), "ALGR.RLV" for charts and "LVAROBJ.RLV" for block programs.
// Each page holds one picture object over the page whose text is the marker
// its host draws into ("@PLANILHA", "@GRAFICO", "@LVAROBJ"), and a footer of
// texts the hosts answer: the date, the page number "@P" and the page count "@NP".
//
//   layout_writer FOLDER
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "reports/layout_format.h"

namespace {

using reports::LayoutRecord;

// Page heights in layout units (the width is always 2667): A4 landscape and portrait.
constexpr int kLandscapeHeight = 1886;
constexpr int kPortraitHeight = 3772;

LayoutRecord object(std::int16_t type, int x1, int y1, int x2, int y2, const std::string& text, int fontHeight,
                    int alignment) {
    LayoutRecord r = reports::NewLayoutRecord();
    r.type = type;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    r.font.height = static_cast<std::int16_t>(fontHeight);
    r.font.alignment = static_cast<std::int16_t>(alignment);
    r.font.borderColor = 0x000000;
    r.textColor = 0x000000;
    r.fillColor = 0xFFFFFF;
    reports::SetLayoutText(r, text);
    return r;
}

// The marker object over the page and the footer below it.
std::vector<LayoutRecord> page(int height, const std::string& marker, const std::string& date, int fontHeight) {
    const int margin = 40;
    const int footerTop = height - margin - 2 * fontHeight;
    std::vector<LayoutRecord> objects;
    objects.push_back(object(reports::kLayoutPictureOrTable, margin, margin, reports::kLayoutPageWidth - margin,
                             footerTop - margin / 2, marker, fontHeight, 1));
    objects.push_back(object(reports::kLayoutText, margin, footerTop, 1000, height - margin, date, fontHeight, 1));
    objects.push_back(object(reports::kLayoutText, 2100, footerTop, 2370, height - margin, "@P", fontHeight, 3));
    objects.push_back(object(reports::kLayoutText, 2380, footerTop, reports::kLayoutPageWidth - margin,
                             height - margin, "@NP", fontHeight, 1));
    // A thin rule above the footer.
    LayoutRecord rule = object(reports::kLayoutLine, margin, footerTop - margin / 4,
                               reports::kLayoutPageWidth - margin, footerTop - margin / 4, "", fontHeight, 1);
    rule.frameStyle = 1;
    rule.fillColor = 0x808080;
    objects.push_back(rule);
    return objects;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layout_writer FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    try {
        reports::WriteLayout(folder + "ALG.RLV", kLandscapeHeight, page(kLandscapeHeight, "@PLANILHA", "@DATAHORA", 32));
        reports::WriteLayout(folder + "ALGVERTICAL.RLV", kPortraitHeight,
                             page(kPortraitHeight, "@PLANILHA", "@DATAHORA", 45));
        reports::WriteLayout(folder + "ALGR.RLV", kLandscapeHeight, page(kLandscapeHeight, "@GRAFICO", "@DATAHORA", 32));
        reports::WriteLayout(folder + "LVAROBJ.RLV", kPortraitHeight, page(kPortraitHeight, "@LVAROBJ", "@DATAREL", 45));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "layout_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
