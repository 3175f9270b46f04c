// The figure editor's settings without a window: what it lays over a scene,
// the legend orders and placement, the size checks and the figure files.
#include "core/exceptions.h"
#include "view/currentMulti.h"
#include "view/figure.h"
#include "viewTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik;

namespace {

// Moves the values into a shared pointer to a const vector, the form a SceneLine's x and y take.
Series series(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

// Every line gets the same colour, #1F77B4, so the tests can check that a line's marker face
// starts equal to it.
SceneLine line(std::string label, std::vector<double> x, std::vector<double> y) {
    SceneLine l;
    l.x = series(std::move(x));
    l.y = series(std::move(y));
    l.label = std::move(label);
    l.color = *parseColor("#1F77B4");
    return l;
}

// A spectrum-like scene: x reversed, two labelled lines and one without.
Scene scene() {
    Scene s;
    s.title = "spec";
    s.x.lo = -5;
    s.x.hi = 5;
    s.x.reversed = true;
    s.x.label = "Frequency [kHz]";
    s.y.lo = 0;
    s.y.hi = 10;
    s.lines = {line("spec_imag", {0, 1}, {0, 1}), line("", {0, 1}, {1, 2}), line("spec", {0, 1}, {2, 3})};
    return s;
}

}  // namespace

TEST(Figure, StartsFromTheSceneAt100Dpi) {
    // The figure starts from the view's pixel size and main font, and the legend stays off even
    // though two lines have labels.
    const FigureSettings f = figureFrom(scene(), ViewKind::OneD, 800, 400, 9.0);
    EXPECT_EQ(f.title, "spec");
    EXPECT_EQ(f.xlabel, "Frequency [kHz]");
    // the values at the edges: a reversed axis has its upper limit on the left
    EXPECT_EQ(f.xLeft, 5);
    EXPECT_EQ(f.xRight, -5);
    EXPECT_EQ(f.yDown, 0);
    EXPECT_EQ(f.yUp, 10);
    // 800 × 400 pixels at 100 dpi are 8 × 4 inches, and 8 × 2.54 = 20.32 cm and 4 × 2.54 = 10.16
    // cm.
    EXPECT_DOUBLE_EQ(f.widthCm, 20.32);
    EXPECT_DOUBLE_EQ(f.heightCm, 10.16);
    EXPECT_EQ(f.dpi, 100);
    EXPECT_EQ(f.fonts.main, 9.0);
    EXPECT_EQ(f.legendTexts, (std::vector<std::string>{"spec_imag", "spec"}));
    EXPECT_EQ(f.legendOrder, (std::vector<int>{0, 1}));
    ASSERT_EQ(f.lines.size(), 3u);
    EXPECT_EQ(f.lines[2].color, *parseColor("#1F77B4"));
    // With no face colour of its own, the marker face takes the line colour.
    EXPECT_EQ(f.lines[2].face, f.lines[2].color);
    EXPECT_FALSE(f.legend);
}

TEST(Figure, SceneTakesLabelsLimitsAndLooks) {
    FigureSettings f = figureFrom(scene(), ViewKind::OneD, 800, 400, 9.0);
    f.title = "new";
    f.ylabel = "Intensity";
    // Limits are given as edges: left −1 below right 4 becomes an unreversed x range, while down 8
    // above up 2 becomes y from 2 to 8, reversed.
    f.xLeft = -1;
    f.xRight = 4;
    f.yDown = 8;
    f.yUp = 2;
    f.lines[0].style = LineStyle::Dotted;
    f.lines[0].marker = Marker::Star;
    f.legendTexts[1] = "renamed";
    const Scene s = figureScene(scene(), f);
    EXPECT_EQ(s.title, "new");
    EXPECT_EQ(s.y.label, "Intensity");
    EXPECT_EQ(s.x.lo, -1);
    EXPECT_EQ(s.x.hi, 4);
    EXPECT_FALSE(s.x.reversed);
    EXPECT_EQ(s.y.lo, 2);
    EXPECT_EQ(s.y.hi, 8);
    EXPECT_TRUE(s.y.reversed);
    EXPECT_EQ(s.lines[0].style, LineStyle::Dotted);
    EXPECT_EQ(s.lines[0].marker, Marker::Star);
    EXPECT_EQ(s.lines[2].label, "renamed");
    EXPECT_EQ(s.lines[1].label, "");
    // equal limits keep the scene's
    f.xLeft = f.xRight = 3;
    const Scene kept = figureScene(scene(), f);
    EXPECT_EQ(kept.x.lo, -5);
    EXPECT_EQ(kept.x.hi, 5);
}

TEST(Figure, DefaultLegendOrders) {
    // OneD lists entries in drawing order, Stack lists them in reverse.
    EXPECT_EQ(defaultLegendOrder(ViewKind::OneD, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(defaultLegendOrder(ViewKind::Stack, 3), (std::vector<int>{2, 1, 0}));
    // multi: overlay 0 offset 2, overlay 1 offset 0, main (drawn last) 0 →
    // overlay 0, then the tie in reverse index order: main, overlay 1
    EXPECT_EQ(defaultLegendOrder(ViewKind::Multi, 3, {2.0, 0.0, 0.0}), (std::vector<int>{0, 2, 1}));
    // With distinct offsets the entries go by falling offset: 5 (index 1), 0 (index 2), −1 (index
    // 0).
    EXPECT_EQ(defaultLegendOrder(ViewKind::Multi, 3, {-1.0, 5.0, 0.0}), (std::vector<int>{1, 2, 0}));
}

TEST(Figure, LegendOrderAndPositionAsTyped) {
    // A list, a tuple with a trailing comma and a bare number are all read as orders; each index
    // must lie in 0..n−1 and appear once, and a refusal is an empty result.
    EXPECT_EQ(readLegendOrder("[2, 0, 1]", 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(readLegendOrder("(1,)", 3), (std::vector<int>{1}));
    EXPECT_EQ(readLegendOrder("1", 3), (std::vector<int>{1}));
    for (const char* bad : {"[0, 3]", "[0, 0]", "[-1]", "[0.5]", "abc", "['a']"})
        EXPECT_FALSE(readLegendOrder(bad, 3)) << bad;
    // Position names and the numbers 0 to 10 both give codes, and a typed sum such as 2+1 is
    // evaluated to 3; 11 and unknown names give no code.
    EXPECT_EQ(legendPositionCode("upper left"), 2);
    EXPECT_EQ(legendPositionCode("best"), 0);
    EXPECT_EQ(legendPositionCode("10"), 10);
    EXPECT_EQ(legendPositionCode("2+1"), 3);
    EXPECT_FALSE(legendPositionCode("11"));
    EXPECT_FALSE(legendPositionCode("middle"));
}

TEST(Figure, BestLegendPlaceCoversFewestPoints) {
    // axes 0..100 × 0..100, box 20 × 10: points crowd the top right
    std::vector<std::pair<double, double>> pts;
    // Ten points: x from 95 down to 86, y cycling through 3 to 7.
    for (int i = 0; i < 10; ++i) pts.emplace_back(95 - i, 3 + i % 5);
    // The result is the code whose 20 × 10 box covers the fewest points; 2 is what
    // legendPositionCode gives for "upper left".
    EXPECT_EQ(bestLegendPosition(pts, 0, 0, 100, 100, 20, 10, 0), 2);
    // no points: the lowest code
    EXPECT_EQ(bestLegendPosition({}, 0, 0, 100, 100, 20, 10, 0), 1);
    // For code 4 with the last argument 0 the corner lands at 100 − 20 = 80 and 100 − 10 = 90,
    // flush with the upper x and y limits.
    const auto [x, y] = legendBoxCorner(4, 0, 0, 100, 100, 20, 10, 0);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 90);
}

TEST(Figure, SizesInPixelsAndRefusedSizes) {
    // Centimetres become inches and then pixels, rounded to nearest: 10 / 2.54 × 100 = 393.7 → 394
    // and 5 / 2.54 × 100 = 196.9 → 197.
    EXPECT_EQ(figurePixels(10, 100), 394);
    EXPECT_EQ(figurePixels(5, 100), 197);
    FigureSettings f;
    f.widthCm = 10;
    f.heightCm = 5;
    f.dpi = 100;
    // The refusal is empty for an allowed size and present for zero dpi, zero width or an image
    // too large in pixels.
    EXPECT_FALSE(figureSizeRefusal(f));
    f.dpi = 0;
    EXPECT_TRUE(figureSizeRefusal(f));
    f.dpi = 100;
    f.widthCm = 0;
    EXPECT_TRUE(figureSizeRefusal(f));
    f.widthCm = 1000;  // 39370 px
    EXPECT_TRUE(figureSizeRefusal(f));
}

TEST(FigureFile, AssignsEveryKindOfProperty) {
    FigureSettings f = figureFrom(scene(), ViewKind::OneD, 800, 400, 9.0);
    // The script reads like Python assignments: # starts a comment only outside quotes, limits
    // come as a tuple or list, numbers may be expressions such as 2*1.5, and colours take hex with
    // alpha or one-letter names. The final 2 is the number of legend entries.
    runFigureScript(R"(# a figure file
title = "Aspirin # 1H"   # the hash in the text stays
xlabel = 'ppm'
xlim = (12, -2)
ylim = [0, 2.5e6]
width = 16
height = 8.5
dpi = 300
font.main = 12
font.title = 14
legend = True
legend.pos = "lower left"
legend.order = [1, 0]
legend.text[0] = "imaginary"
line[2].color = "#FF0000"
line[2].width = 2*1.5
line[2].style = "dashdot"
line[2].marker = "diamond"
line[2].markersize = 4
line[2].facecolor = "g"
line[2].edgecolor = "#00000080"
)",
                    f, 2);
    EXPECT_EQ(f.title, "Aspirin # 1H");
    EXPECT_EQ(f.xlabel, "ppm");
    EXPECT_EQ(f.xLeft, 12);
    EXPECT_EQ(f.xRight, -2);
    EXPECT_EQ(f.yUp, 2.5e6);
    EXPECT_EQ(f.widthCm, 16);
    EXPECT_EQ(f.heightCm, 8.5);
    EXPECT_EQ(f.dpi, 300);
    EXPECT_EQ(f.fonts.main, 12);
    EXPECT_EQ(f.fonts.title, 14);
    EXPECT_TRUE(f.details);
    EXPECT_TRUE(f.legend);
    // "lower left" maps to legend code 3.
    EXPECT_EQ(f.legendPos, 3);
    EXPECT_EQ(f.legendOrder, (std::vector<int>{1, 0}));
    EXPECT_EQ(f.legendTexts[0], "imaginary");
    const LineLook& l = f.lines[2];
    EXPECT_EQ(l.color, *parseColor("#FF0000"));
    // 2*1.5 is evaluated before it is stored.
    EXPECT_EQ(l.width, 3.0);
    EXPECT_EQ(l.style, LineStyle::DashDot);
    EXPECT_EQ(l.marker, Marker::Diamond);
    EXPECT_EQ(l.markerSize, 4);
    EXPECT_EQ(l.face, *parseColor("g"));
    // The alpha byte 80 in hex is 128, stored as a fraction of 255.
    EXPECT_NEAR(l.edge.a, 128 / 255.0, 1e-9);
}

TEST(FigureFile, TheFirstBadLineStopsAndEarlierLinesStay) {
    struct Case {
        const char* line3;
        const char* why;
    };
    const Case cases[] = {
        {"colour = 'r'", "unknown property colour"},
        {"line[7].color = 'r'", "no line 7"},
        {"line[0].color = 'nonsense'", "not a colour"},
        {"title = unquoted", "a quoted text is needed"},
        {"dpi = abc", "not a number"},
        {"width = -1", "value out of range"},
        {"xlim = (1, 1)", "not a valid pair of limits"},
        {"legend.order = [0, 5]", "not a valid legend order"},
        {"legend.pos = 'nowhere'", "unknown legend position"},
        {"just text", "an assignment"},
        {"line[0].style = 'wavy'", "unknown line style"},
    };
    for (const Case& c : cases) {
        FigureSettings f = figureFrom(scene(), ViewKind::OneD, 800, 400, 9.0);
        const std::string text = std::string("title = 'one'\nwidth = 12\n") + c.line3 + "\nheight = 99\n";
        try {
            runFigureScript(text, f, 2);
            ADD_FAILURE() << "accepted: " << c.line3;
        } catch (const TarvikException& e) {
            // rfind at position 0 only matches at the start, so this checks that the message
            // begins with the line number and the reason.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("Execute file: line 3: ") + c.why, 0), 0u)
                << e.what();
        }
        EXPECT_EQ(f.title, "one");
        EXPECT_EQ(f.widthCm, 12);
        EXPECT_NE(f.heightCm, 99);
    }
}

TEST(FigureFile, RefusesLargeFilesAndIgnoresCommentsAndBlankLines) {
    FigureSettings f = figureFrom(scene(), ViewKind::OneD, 800, 400, 9.0);
    const FigureSettings before = f;
    // Blank lines, a comment, a stray \r and a tab change nothing, so the settings still compare
    // equal.
    runFigureScript("\n   # nothing\r\n\t\n", f, 2);
    EXPECT_EQ(f, before);
    // A text of 2^20 + 1 bytes is refused even though it is all comment, so the size limit holds
    // before any line runs.
    EXPECT_THROW(runFigureScript(std::string((1u << 20) + 1, '#'), f, 2), TarvikException);
    // CRLF line ends
    runFigureScript("title = 'a'\r\nwidth = 3\r\n", f, 2);
    EXPECT_EQ(f.title, "a");
    EXPECT_EQ(f.widthCm, 3);
    // no legend entries: no legend to switch on
    EXPECT_THROW(runFigureScript("legend = True", f, 0), TarvikException);
}

TEST(Figure, MultiViewWithTwoOverlaysOffersThreeEntriesByOffset) {
    test::RecordingHost host;
    auto v = makeView(ViewKind::Multi, host, test::oneD({1, 2, 3, 4}, 1));
    // dynamic_cast on a reference throws std::bad_cast if the Multi view is of another type.
    auto& m = dynamic_cast<CurrentMulti&>(*v);
    auto a = test::oneD({5, 6, 7, 8}, 1), b = test::oneD({9, 9, 9, 9}, 1);
    a->name = "a";
    b->name = "b";
    m.addExtraData(a, "a");
    m.addExtraData(b, "b");
    // Overlay 0 is shifted by 2 and overlay 1 by 0, the same offsets as the first Multi case of
    // DefaultLegendOrders.
    m.setExtraOffset(0, 2.0);
    m.setExtraOffset(1, 0.0);
    m.showFid();
    const Scene& scene = m.scene();
    ASSERT_EQ(legendEntries(scene).size(), 3u);
    // The overlay offsets go in and the main trace's 0 is appended as the last entry.
    const auto offsets = multiLegendOffsets(scene, {2.0, 0.0});
    EXPECT_EQ(offsets, (std::vector<double>{2.0, 0.0, 0.0}));
    const FigureSettings f = figureFrom(scene, ViewKind::Multi, 800, 400, 9.0, offsets);
    // overlay 0, the main trace, overlay 1
    EXPECT_EQ(f.legendOrder, (std::vector<int>{0, 2, 1}));
    // Overlays are named as given to addExtraData, and the main trace's entry comes after them.
    EXPECT_EQ(f.legendTexts, (std::vector<std::string>{"a", "b", "spectrum1"}));
}
