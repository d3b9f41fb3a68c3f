// Picture buttons painted from their Tags: the Tag transitions of the wrappers, the faces
// (flat, lit gradient, white, embossed caption, disabled, width sample) checked by pixels,
// the caption markup, the colour operations, the standard form colour, and a button driven
// by injected mouse input. A sheet of buttons in their states is written for a reviewer.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QBitmap>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "platform/blits.h"
#include "platform/form.h"
#include "platform/widgets.h"
#include "services/helpers.h"

using namespace controls;

// Writes a picture for a reviewer under the build's screens folder.
void savescreen(const QImage& image, const std::string& name) {
    const char* folder = std::getenv("VIMRANO_SCREENS");
    const std::string dir = folder && *folder ? folder : "screens";
    std::filesystem::create_directories(dir);
    image.save(QString::fromStdString(dir + "/" + name));
}

// A picture as it shows on the screen: its kept image cut to its window region.
QImage asshown(const platform::PictureBox* box, int backcolour) {
    QImage out(box->width(), box->height(), QImage::Format_RGB32);
    out.fill(platform::qcolour(backcolour));
    QPainter p(&out);
    if (!box->mask().isEmpty()) p.setClipRegion(box->mask());
    p.drawImage(0, 0, box->surface.image());
    return out;
}

namespace {

int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

struct button {
    platform::PictureBox box;
    button(int w, int h, const std::string& tag) : box(nullptr, w, h) { box.tag = tag; }
    int at(int x, int y) const { return box.surface.point(x, y); }
};

int countcolour(const platform::Surface& s, int colour) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += s.point(x, y) == colour;
    return n;
}

} // namespace

TEST(buttons, tagtransitions) {
    struct step {
        const char* before;
        std::function<bool(platform::PictureBox*)> op; // returns what the operation returns
        const char* after;
        bool result;
    };
    auto up = [](platform::PictureBox* b) {
        buttonup(b);
        return true;
    };
    auto down = [](platform::PictureBox* b) {
        buttondown(b);
        return true;
    };
    auto disable = [](platform::PictureBox* b) {
        enablebutton(b, false);
        return true;
    };
    auto reenable = [](platform::PictureBox* b) {
        enablebutton(b, false);
        enablebutton(b, true);
        return b->isEnabled();
    };
    auto toggle = [](platform::PictureBox* b) { return togglebutton(b); };
    auto toggletwice = [](platform::PictureBox* b) {
        togglebutton(b);
        return togglebutton(b);
    };
    const std::vector<step> table = {
        {"921", up, "920", true},         // a push button is never shown as on
        {"920", down, "920", true},       // pressed: lit, but the Tag keeps it off
        {"021abc", down, "021abc", true}, // a toggle keeps its on-state while pressed
        {"021", disable, "020", true},    // disabling clears the on-state for good
        {"021", reenable, "020", true},     {"920abc", toggle, "920abc", true}, // push buttons do not toggle
        {"020abc", toggle, "021abc", true}, {"020abc", toggletwice, "020abc", false},
        {"X2100", up, "X2100", true}, // a non-digit style counts as 0
    };
    for (const step& s : table) {
        button b(40, 20, s.before);
        EXPECT_EQ(s.op(&b.box), s.result) << s.before;
        EXPECT_EQ(b.box.tag, s.after) << s.before;
        EXPECT_EQ(buttonstate(&b.box), std::string(s.after).at(2) == '1') << s.before;
    }
}

TEST(buttons, paintbuttonwithatagargument) {
    // A tag passed by the caller gets the painted on-state; the control's Tag changes only
    // when asked to store it.
    button b(40, 20, "000");
    std::string tag = "021Go";
    paintbutton(&b.box, &tag, std::nullopt, false, false, false);
    EXPECT_EQ(tag, "020Go");
    EXPECT_EQ(b.box.tag, "000");
    EXPECT_FALSE(b.box.isEnabled());
    paintbutton(&b.box, &tag, true, true, false, true);
    EXPECT_EQ(tag, "021Go");
    EXPECT_EQ(b.box.tag, "021Go");
    EXPECT_TRUE(b.box.isEnabled());
}

TEST(buttons, colours) {
    EXPECT_EQ(blendcolor(0.5, 0, rgb(5, 5, 5)), rgb(2, 2, 2)); // 2.5 goes to the even 2
    EXPECT_EQ(blendcolor(0.5, 0, rgb(255, 255, 255)), rgb(128, 128, 128));
    EXPECT_EQ(blendcolor(1, 4498237, 3407616), 4498237);
    EXPECT_EQ(blendcolor(0, 4498237, 3407616), 3407616);
    EXPECT_EQ(blendcolor(0.25, rgb(200, 0, 100), rgb(0, 200, 20)), rgb(50, 150, 40));
    int r = -1, g = -1, b = -1;
    splitcolor(rgb(57, 48, 114), r, g, b);
    EXPECT_EQ(r, 57);
    EXPECT_EQ(g, 48);
    EXPECT_EQ(b, 114);
}

TEST(buttons, flatandwhitefaces) {
    struct facecase {
        const char* tag;
        bool pressed;
        bool enabled;
        int face;
    };
    const std::vector<facecase> table = {
        {"900", false, true, 7483449},  {"920", false, true, 15392472}, {"960", false, true, 12440831},
        {"940", false, true, 7483449},  {"920", true, true, 16777215},  {"960", true, true, 16777215},
        {"001", false, true, 4498237},  // lit: the edge of the gradient is colour A
        {"001", false, false, 7483449}, // disabled: back colour, never lit
        {"221", true, true, 15392472},  // an on toggle pressed shows the unlit face
    };
    for (const facecase& c : table) {
        button b(60, 30, c.tag);
        paintbutton(&b.box, nullptr, std::nullopt, c.enabled, c.pressed, true);
        EXPECT_EQ(b.at(0, 15), c.face) << c.tag << " pressed " << c.pressed;
        EXPECT_EQ(b.at(59, 29), c.face) << c.tag << " pressed " << c.pressed;
    }
}

TEST(buttons, litgradient) {
    const int a = 4498237, bb = 3407616;
    // Even scheme: the glow is at the middle of the top edge.
    button even(60, 30, "001");
    paintbutton(&even.box);
    EXPECT_EQ(even.at(30, 0), bb);
    EXPECT_EQ(even.at(29, 0), blendcolor(1.0 / 30, a, bb));
    EXPECT_EQ(even.at(28, 0), blendcolor(2.0 / 30, a, bb));
    EXPECT_EQ(even.at(30, 14), bb); // the innermost box reaches H - 1 - 30 * 0.5 = 14
    EXPECT_EQ(even.at(30, 29), a);  // colour A along the free (bottom) edge
    EXPECT_EQ(even.at(0, 0), a);
    // Odd scheme: the glow is at the middle of the bottom edge.
    button odd(60, 30, "011");
    paintbutton(&odd.box);
    EXPECT_EQ(odd.at(30, 29), bb);
    EXPECT_EQ(odd.at(0, 0), a);
    // Scheme 4: yellow glow.
    button yellow(60, 30, "041");
    paintbutton(&yellow.box);
    EXPECT_EQ(yellow.at(30, 0), 2219243);
    EXPECT_EQ(yellow.at(0, 29), 686200);
    // 20 pixels wide: eleven boxes i = 10 .. 0, the last one in colour B; 21 wide: eleven boxes
    // i = 10.5 .. 0.5, none of them quite B.
    button narrow(20, 20, "001");
    paintbutton(&narrow.box);
    EXPECT_EQ(narrow.at(10, 0), bb);
    button odd21(21, 20, "001");
    paintbutton(&odd21.box);
    EXPECT_EQ(odd21.at(10, 0), blendcolor(0.5 / 10.5, a, bb));
    EXPECT_EQ(countcolour(odd21.box.surface, bb), 0);
}

TEST(buttons, embossedandplaincaptions) {
    const int a = 4498237;
    // The caption alone, printed once in white on a plain face, as the reference.
    auto reference = [](const std::string& caption) {
        platform::Surface s(80, 30, 7483449);
        s.backcolor = 7483449;
        s.fontname = "Arial";
        s.fontsize = 9;
        s.fontbold = true;
        printmarkup(s, caption, 0, 0, 16777215);
        return s;
    };
    const platform::Surface text = reference("Go");
    ASSERT_GT(countcolour(text, 16777215), 10);

    // Style 0, off: the shadow in colour A one pixel below the caption.
    button embossed(80, 30, "000Go");
    paintbutton(&embossed.box);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool ink = text.point(x, y) == 16777215, above = y > 0 && text.point(x, y - 1) == 16777215;
            const int expected = ink ? 16777215 : above ? a : 7483449;
            ASSERT_EQ(embossed.at(x, y), expected) << x << "," << y;
        }
    // Style 9: the same caption without a shadow.
    button plain(80, 30, "900Go");
    paintbutton(&plain.box);
    EXPECT_EQ(countcolour(plain.box.surface, a), 0);
    EXPECT_EQ(countcolour(plain.box.surface, 16777215), countcolour(text, 16777215));
    // Disabled style 0: caption in the disabled colour, no shadow.
    button disabled(80, 30, "001Go");
    paintbutton(&disabled.box, nullptr, std::nullopt, false, false, true);
    EXPECT_EQ(countcolour(disabled.box.surface, a), 0);
    EXPECT_EQ(countcolour(disabled.box.surface, 16777215), 0);
    EXPECT_EQ(countcolour(disabled.box.surface, 12292999), countcolour(text, 16777215));
    EXPECT_EQ(disabled.box.tag, "000Go");
}

TEST(buttons, widthsamplebar) {
    // Style 3 on 30 x 20: a bar from x = 13 to 16, y = 3.17 to 15.83 (whole pixels 3 to 16).
    button b(30, 20, "320");
    paintbutton(&b.box);
    const int ink = 7483449, face = 15392472;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inbar = x >= 13 && x <= 16 && y >= 3 && y <= 16;
            ASSERT_EQ(b.at(x, y), inbar ? ink : face) << x << "," << y;
        }
}

TEST(buttons, captionmarkup) {
    struct markupcase {
        const char* caption;
        std::vector<std::vector<std::string>> lines; // printed parts of each line
        std::vector<std::string> measured;           // the text each line is centred by
    };
    const std::vector<markupcase> table = {
        {"a//b/c", {{"a/b"}, {"c"}}, {"a/b", "c"}},
        {"\\+", {{"+"}}, {"+"}},
        {"/+", {{"+"}}, {"+"}},
        {"|+", {{"+"}}, {"+"}},
        {"x<greek>a<normal>y", {{"x", "a", "y"}}, {"xay"}},
        {"x<big>y", {{"x", "y"}}, {"x<big>y"}},
        {"a<b", {{"a<b"}}, {"a<b"}},
        {"a< GREEK >b/c>d", {{"a", "b"}, {"c>d"}}, {"a< GREEK >b", "c>d"}},
    };
    for (const markupcase& c : table) {
        platform::Surface got(90, 50, 0xFFFFFF), want(90, 50, 0xFFFFFF);
        printmarkup(got, c.caption, 2, 1, 255);
        const int t = want.textheight("x");
        const int n = int(c.lines.size());
        double y = 1 + services::roundto((50.0 - n * t) / 2, 0);
        want.forecolor = 255;
        for (int i = 0; i < n; ++i) {
            want.currentx = 2 + services::roundto((90.0 - want.textwidth(c.measured[i])) / 2, 0);
            want.currenty = y;
            for (const std::string& part : c.lines[i]) want.print(part);
            y += t;
        }
        EXPECT_EQ(got.image(), want.image()) << c.caption;
    }
}

TEST(buttons, markersfontandcorners) {
    struct markercase {
        const char* tag;
        bool ownfont;
        bool rounded;
    };
    const std::vector<markercase> table = {
        {"920Go", false, true}, {"920/+", true, true}, {"920\\+", true, false}, {"920|+", false, false}};
    for (const markercase& c : table) {
        button b(40, 30, c.tag);
        b.box.surface.fontname = "Courier New";
        b.box.surface.fontsize = 14;
        b.box.surface.fontbold = false;
        paintbutton(&b.box);
        EXPECT_EQ(b.box.surface.fontname, c.ownfont ? "Courier New" : "Arial") << c.tag;
        EXPECT_EQ(b.box.surface.fontsize, c.ownfont ? 14 : 9) << c.tag;
        EXPECT_EQ(b.box.surface.fontbold, !c.ownfont) << c.tag;
        EXPECT_EQ(!b.box.mask().isEmpty(), c.rounded) << c.tag;
        if (c.rounded) {
            EXPECT_FALSE(b.box.mask().contains(QPoint(0, 0))) << c.tag;
            EXPECT_TRUE(b.box.mask().contains(QPoint(20, 15))) << c.tag;
        }
    }
}

TEST(buttons, colorform) {
    platform::Form form;
    auto* frame = new platform::Frame(&form);
    auto* kept = new platform::Frame(&form);
    kept->tag = "***own";
    auto* check = new QCheckBox(&form);
    auto* option = new QRadioButton(&form);
    auto* label = new platform::Label(&form);
    setwidgetbackcolour(kept, 255);
    setwidgetbackcolour(label, 255);
    colorform(&form);
    EXPECT_EQ(widgetbackcolour(&form), standardbackcolour);
    EXPECT_EQ(widgetbackcolour(frame), standardbackcolour);
    EXPECT_EQ(widgetbackcolour(check), standardbackcolour);
    EXPECT_EQ(widgetbackcolour(option), standardbackcolour);
    EXPECT_EQ(widgetbackcolour(kept), 255);  // its Tag keeps its own colour
    EXPECT_EQ(widgetbackcolour(label), 255); // labels are left alone

    platform::Form own;
    own.tag = "***";
    setwidgetbackcolour(&own, 255);
    colorform(&own);
    EXPECT_EQ(widgetbackcolour(&own), 255);
}

TEST(buttons, drivenbythemouse) {
    // A toggle as a window wires it: mouse-down and mouse-up repaint, a click toggles.
    platform::Form form;
    form.resize(200, 100);
    auto* toggle = new platform::PictureBox(&form, 80, 30);
    toggle->move(10, 10);
    toggle->tag = "000On";
    paintbutton(toggle);
    int clicks = 0;
    bool state = false;
    toggle->mousedown = [&](int, int, double, double) { buttondown(toggle); };
    toggle->mouseup = [&](int, int, double, double) { buttonup(toggle); };
    toggle->click = [&] {
        ++clicks;
        state = togglebutton(toggle);
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int a = 4498237, bb = 3407616, back = 7483449;

    QTest::mousePress(toggle, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(toggle->surface.point(40, 0), bb); // lit while pressed
    EXPECT_EQ(toggle->tag, "000On");
    QTest::mouseRelease(toggle, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(state);
    EXPECT_EQ(toggle->tag, "001On");
    EXPECT_EQ(toggle->surface.point(40, 0), bb); // on: lit

    QTest::mousePress(toggle, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(toggle->surface.point(40, 0), back); // on and pressed: unlit
    QTest::mouseRelease(toggle, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_FALSE(state);
    EXPECT_EQ(toggle->tag, "000On");
    EXPECT_EQ(toggle->surface.point(0, 15), back);
    (void)a;
}

TEST(buttons, screenshot) {
    struct shown {
        const char* tag;
        bool enabled;
        bool pressed;
        const char* label;
    };
    const std::vector<shown> faces = {
        {"000Off", true, false, "style 0 off"},
        {"001On", true, false, "style 0 lit"},
        {"011Odd", true, false, "odd scheme"},
        {"041Yellow", true, false, "scheme 4 lit"},
        {"920Push", true, false, "push"},
        {"920Push", true, true, "push pressed"},
        {"960Peach", true, false, "scheme 6"},
        {"001Off", false, false, "disabled"},
        {"921Two/lines", true, false, "two lines"},
        {"920|Square", true, false, "square"},
        {"x<greek>α<normal>y", true, false, "markup"},
        {"520", true, false, "width 5"},
    };
    const int w = 110, h = 40, cols = 4;
    QImage sheet(cols * (w + 10) + 10, int((faces.size() + cols - 1) / cols) * (h + 30) + 10, QImage::Format_RGB32);
    sheet.fill(platform::qcolour(standardbackcolour));
    QPainter p(&sheet);
    for (size_t i = 0; i < faces.size(); ++i) {
        platform::PictureBox box(nullptr, w, h);
        box.tag = faces[i].tag;
        if (box.tag.rfind("x<", 0) == 0) box.tag = "040" + box.tag;
        paintbutton(&box, nullptr, std::nullopt, faces[i].enabled, faces[i].pressed, true);
        const int x = 10 + int(i % cols) * (w + 10), y = 10 + int(i / cols) * (h + 30);
        p.drawImage(x, y, asshown(&box, standardbackcolour));
        p.drawText(x, y + h + 16, QString::fromUtf8(faces[i].label));
    }
    p.end();
    savescreen(sheet, "controls-buttons.png");
}
