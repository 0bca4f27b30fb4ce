// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the widget set: text fields, buttons, check boxes and spin boxes,
// drawn on the dummy software screen with the real font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objetos.h"
#include "screen_fixture.h"
#include "xgrafi.h"

namespace {

// The tests build widgets at fixed coordinates, draw them on the shared `screen` and read the
// pixels back, so each expected position is worked out from the widget's corner. Text is checked
// by rendering it a second time with the same `font` and comparing glyph pixels, while a byte copy
// of the whole surface shows that a call drew nothing. The screen, the font and the current colour
// are shared state: a test wipes the screen before a case that counts pixels and sets an unrelated
// colour before it checks which one a drawing leaves. Rules common to both list boxes are written
// once as templates and run on each type.
const Rgb kText{25, 25, 25};
const Rgb kCheckGrey{230, 230, 230};
const Rgb kSpinFill{200, 150, 255};
const Rgb kListFill{150, 150, 255};

// The letters A to Y, longer than a widget keeps. Its first 19 letters, A to S, are what the tests
// expect to find stored.
const char kLong25[] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
const char kFirst19[] = "ABCDEFGHIJKLMNOPQRS";

Rgb Current()
{
    return {ColorDefault.r, ColorDefault.g, ColorDefault.b};
}

std::vector<Uint8> Snapshot()
{
    const Uint8 *p = static_cast<const Uint8 *>(screen->pixels);
    // The size uses the pitch, not the width, so any padding at the row ends is copied too. The
    // result is a copy, which later drawing cannot change.
    return std::vector<Uint8>(p, p + static_cast<size_t>(screen->h) * screen->pitch);
}

int TextWidth(const char *text)
{
    int w = 0, h = 0;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // here and the caller carries on with the width 0.
    EXPECT_EQ(0, TTF_SizeText(font, text, &w, &h));
    return w;
}

// True when the screen shows exactly `text` rendered in `font` with its
// top-left corner at (x, y): every glyph pixel is there in `colour`, and the
// rows the text covers hold no other pixel of that colour (so a longer or a
// shifted text fails).
::testing::AssertionResult ShowsText(int x, int y, const char *text, Rgb colour)
{
    SDL_Color c{static_cast<Uint8>(colour.r), static_cast<Uint8>(colour.g),
                static_cast<Uint8>(colour.b), 0};
    // Solid rendering gives an 8-bit surface with a palette, where index 0 is the background and
    // the rest is glyph. The surface belongs to this function, so each way out below has to free
    // it.
    SDL_Surface *img = TTF_RenderText_Solid(font, text, c);
    if (img == nullptr)
        return ::testing::AssertionFailure() << "cannot render \"" << text << "\"";
    int glyph = 0;
    for (int j = 0; j < img->h; ++j)
        for (int i = 0; i < img->w; ++i) {
            // One byte a pixel, but rows are `pitch` bytes apart, which may be more than `w`.
            Uint8 index = static_cast<const Uint8 *>(img->pixels)[j * img->pitch + i];
            if (index == 0)
                continue;
            ++glyph;
            Rgb got = PixelAt(x + i, y + j);
            if (got != colour) {
                SDL_FreeSurface(img);
                return ::testing::AssertionFailure()
                       << "\"" << text << "\": pixel (" << x + i << ", " << y + j << ") is "
                       << got << ", expected " << colour;
            }
        }
    // The height is needed for the count below, after the surface is gone.
    int h = img->h;
    SDL_FreeSurface(img);
    // The count runs over the full screen width, so anything else drawn in `colour` in these rows
    // makes the check fail. Tests therefore wipe the screen, or rely on the widget covering its
    // old text, before calling this.
    int onScreen = CountColour(colour, 0, y, screen->w - 1, y + h - 1);
    if (onScreen != glyph)
        return ::testing::AssertionFailure() << "\"" << text << "\": " << onScreen
                                             << " pixels of " << colour << " in its rows, "
                                             << glyph << " in the text";
    return ::testing::AssertionSuccess();
}

// The same for a text cut at column `right` and row `bottom`: its glyph
// pixels up to them are there, and its rows hold no pixel of `colour` right
// of the column.
::testing::AssertionResult ShowsTextCutAt(int x, int y, const char *text, Rgb colour, int right,
                                          int bottom)
{
    SDL_Color c{static_cast<Uint8>(colour.r), static_cast<Uint8>(colour.g),
                static_cast<Uint8>(colour.b), 0};
    SDL_Surface *img = TTF_RenderText_Solid(font, text, c);
    if (img == nullptr)
        return ::testing::AssertionFailure() << "cannot render \"" << text << "\"";
    const int w = img->w, h = img->h;
    // The last glyph column is x + w - 1. With x = 302 and right = 504, a text must be at least
    // 204 pixels wide to count as cut.
    bool cut = x + w - 1 > right;
    for (int j = 0; j < h && y + j <= bottom; ++j)
        for (int i = 0; i < w && x + i <= right; ++i) {
            if (static_cast<const Uint8 *>(img->pixels)[j * img->pitch + i] == 0)
                continue;
            Rgb got = PixelAt(x + i, y + j);
            if (got != colour) {
                SDL_FreeSurface(img);
                return ::testing::AssertionFailure()
                       << "\"" << text << "\": pixel (" << x + i << ", " << y + j << ") is "
                       << got << ", expected " << colour;
            }
        }
    SDL_FreeSurface(img);
    // A text that fits would pass without showing that anything was cut, so it is reported as a
    // failure.
    if (!cut)
        return ::testing::AssertionFailure() << "\"" << text << "\" fits: nothing to cut";
    const int beyond = CountColour(colour, right + 1, y, screen->w - 1, y + h - 1);
    if (beyond != 0)
        return ::testing::AssertionFailure()
               << "\"" << text << "\": " << beyond << " pixels right of column " << right;
    return ::testing::AssertionSuccess();
}

// One fixture per widget family, all on the dummy screen.
using TextoETest = ScreenTest;
using TextoSTest = ScreenTest;
using ButtonTest = ScreenTest;
using ChequeoTest = ScreenTest;
using SpinBoxTest = ScreenTest;
using ListBoxTest = ScreenTest;
using SpinFrameTest = ScreenTest;

// ---- Text fields ---------------------------------------------------------------

TEST_F(TextoETest, ConstructorsSetRectangleAndCutText)
{
    // Without a size the field is 100 by 24: 55 + 100 = 155 and 448 + 24 = 472.
    TextoE small(55, 448, "Volt.");
    EXPECT_EQ(55, small.x1);
    EXPECT_EQ(448, small.y1);
    EXPECT_EQ(155, small.x2);
    EXPECT_EQ(472, small.y2);
    EXPECT_STREQ("Volt.", small.text);

    TextoE sized(300, 344, 205, 24, kLong25);
    EXPECT_EQ(505, sized.x2);
    EXPECT_EQ(368, sized.y2);
    EXPECT_STREQ(kFirst19, sized.text);

    // Nineteen wide letters are wider than the field: cut inside its outline.
    sized.Dibujar();
    // Text starts two pixels in from the corner, at (302, 346). Column 504 is the last one inside,
    // because the outline stands on x2 = 505.
    EXPECT_TRUE(ShowsTextCutAt(302, 346, kFirst19, kText, 504, 368));
}

// The status field with a port name of 19 characters, then a shorter text:
// nothing outside the field is ever drawn (the sentinel colour all round it
// stays), so no glyph of the name is left beside the next text, and the
// outline's right edge stays whole.
TEST_F(TextoETest, LongTextStaysInsideItsFieldAndLeavesNothingBehind)
{
    const Rgb sentinel{9, 99, 199};
    for (const char *name : {kFirst19, "usb-FTDI_FT232R_USB", "WWWWWWWWWWWWWWWWWWW"}) {
        SCOPED_TRACE(name);
        FillScreen(sentinel);
        TextoE status(570, 344, 205, 24, name);
        status.Dibujar();
        // The check uses the stored text, not `name`, so it stays right if the constructor has cut
        // the name.
        EXPECT_TRUE(ShowsTextCutAt(572, 346, status.text, kText, 774, 368));
        // The screen is not wiped between the two drawings. The second one has to cover the old
        // glyphs itself, otherwise their pixels would raise the count in ShowsText.
        status.Value("No Osci");
        status.Dibujar();
        EXPECT_TRUE(ShowsText(572, 346, "No Osci", kText));
        int outside = 0;
        // The scan takes in a margin round the field, which spans columns 570 to 775 and rows 344
        // to 368 with its outline.
        for (int y = 330; y < 380; ++y)
            for (int x = 540; x < 800; ++x)
                if ((x < 570 || x > 775 || y < 344 || y > 368) && PixelAt(x, y) != sentinel)
                    ++outside;
        EXPECT_EQ(0, outside);
        // Column 775 is 570 + 205, the right outline. A glyph running over it would break the
        // black line in at least one row.
        for (int y = 344; y <= 368; ++y)
            EXPECT_EQ(kBlack, PixelAt(775, y)) << y;
    }
}

// Each case calls `Value` through a stored function, so one loop covers the text, int and float
// forms. The table also pins the rounding: -0.004 becomes zero at two decimals but keeps its sign,
// giving "-0.00".
TEST_F(TextoETest, ValueStoresWithoutDrawing)
{
    struct Case {
        const char *name;
        std::function<void(TextoE &)> set;
        const char *expected;
    } cases[] = {
        {"long text", [](TextoE &t) { t.Value(kLong25); }, kFirst19},
        {"empty text", [](TextoE &t) { t.Value(""); }, ""},
        {"int -7", [](TextoE &t) { t.Value(-7); }, "-7"},
        {"float 2.5", [](TextoE &t) { t.Value(2.5f); }, "2.50"},
        {"float 3.14159", [](TextoE &t) { t.Value(3.14159f); }, "3.14"},
        {"float -0.004", [](TextoE &t) { t.Value(-0.004f); }, "-0.00"},
        // "%.2f" gives "100000002004087734272.00", 24 characters.
        {"float 1e20", [](TextoE &t) { t.Value(1e20f); }, "1000000020040877342"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The field starts with "Volt.", so the empty-text case proves that an empty string
        // replaces the old text instead of being ignored.
        TextoE field(55, 448, "Volt.");
        std::vector<Uint8> before = Snapshot();
        c.set(field);
        EXPECT_STREQ(c.expected, field.text);
        EXPECT_TRUE(before == Snapshot()) << "Value drew something";
    }
}

TEST_F(TextoETest, DrawsBackgroundFrameTextAndLeavesBlack)
{
    TextoE field(55, 448, "Volt.");
    field.Value(2.5f);
    // Red is made current first, so finding black afterwards shows that the drawing itself set it.
    setcolor(255, 0, 0);
    field.Dibujar();

    EXPECT_EQ(kBlack, Current());
    for (auto [x, y] : {std::pair{55, 460}, {155, 460}, {100, 448}, {100, 472}, {55, 448},
                        {155, 472}})
        EXPECT_EQ(kBlack, PixelAt(x, y)) << x << ", " << y;
    // The outline takes columns 55 and 155 and rows 448 and 472, so (56, 449) and (154, 471) are
    // the first and last background pixels.
    for (auto [x, y] : {std::pair{56, 449}, {154, 471}, {150, 460}})
        EXPECT_EQ(kLavender, PixelAt(x, y)) << x << ", " << y;
    EXPECT_EQ(kBlack, PixelAt(156, 460)); // nothing outside the frame
    EXPECT_TRUE(ShowsText(57, 450, "2.50", kText));
}

TEST_F(TextoETest, EmptyTextDrawsNoText)
{
    TextoE field(55, 448, "");
    field.Dibujar();
    EXPECT_EQ(kLavender, PixelAt(57, 450));
    EXPECT_EQ(kBlack, PixelAt(55, 460));
    EXPECT_EQ(kBlack, PixelAt(155, 460));
    EXPECT_EQ(0, CountColour(kText, 0, 440, 799, 480));
    // Columns 56 to 154 are 99 and rows 449 to 471 are 23. Their product is the whole interior, so
    // a single stray pixel in it fails the test.
    EXPECT_EQ(99 * 23, CountColour(kLavender, 56, 449, 154, 471));
}

TEST_F(TextoSTest, DibujarUsesTextColourAndDibujarColorTheCurrentOne)
{
    TextoS label(364, 314, "Desplazar");
    // Red differs from the text colour, which tells the two methods apart: `Dibujar` ignores the
    // current colour and also leaves it as it was, while `DibujarColor` paints with it.
    setcolor(255, 0, 0);
    label.Dibujar();
    EXPECT_TRUE(ShowsText(364, 314, "Desplazar", kText));
    EXPECT_EQ(kRed, Current());

    FillScreen(kBlack);
    label.DibujarColor();
    EXPECT_TRUE(ShowsText(364, 314, "Desplazar", kRed));
    EXPECT_EQ(kRed, Current());
}

TEST_F(TextoSTest, CutsTextAndEmptyTextDrawsNothing)
{
    TextoS cut(26, 448, kLong25);
    EXPECT_EQ(26, cut.x);
    EXPECT_EQ(448, cut.y);
    EXPECT_STREQ(kFirst19, cut.text);
    cut.Dibujar();
    // A label has no frame and no inset: the text begins exactly at (x, y), unlike the two pixels
    // added in a text field.
    EXPECT_TRUE(ShowsText(26, 448, kFirst19, kText));

    FillScreen(kBlack);
    std::vector<Uint8> before = Snapshot();
    TextoS empty(26, 448, "");
    empty.Dibujar();
    empty.DibujarColor();
    EXPECT_TRUE(before == Snapshot());
}

// ---- Buttons -------------------------------------------------------------------

TEST_F(ButtonTest, HitTestIsStrict)
{
    Boton b(154, 384, 32, 24, "*");
    EXPECT_EQ(186, b.x2);
    EXPECT_EQ(408, b.y2);
    // Points on the outline miss and those one pixel inside hit. For this button the hits run over
    // columns 155 to 185 and rows 385 to 407.
    struct {
        int x, y;
        bool hit;
    } cases[] = {
        {155, 385, true}, {185, 407, true}, {170, 396, true},
        {154, 390, false}, {186, 400, false}, {170, 384, false}, {170, 408, false},
        {153, 396, false}, {187, 396, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hit, b.get(c.x, c.y)) << c.x << ", " << c.y;

    // Both button classes default to 100 by 24 when no size is given, so 672 becomes 772 and 425
    // becomes 525.
    Boton salir(672, 480, "Salir");
    CBoton mode(425, 344, "POINT");
    EXPECT_EQ(772, salir.x2);
    EXPECT_EQ(504, salir.y2);
    EXPECT_EQ(525, mode.x2);
    EXPECT_EQ(368, mode.y2);
    EXPECT_TRUE(mode.get(524, 367));
    EXPECT_FALSE(mode.get(525, 367));
}

TEST_F(ButtonTest, LooksAndColourLeftCurrent)
{
    // `inset1` and `inset2` are the rings one and two pixels inside the outline. `left` is the
    // colour that stays current after the drawing.
    struct Look {
        Rgb fill, inset1, inset2, left;
    };
    // The two classes use their flags in opposite ways. `Boton` drawn with true looks dark,
    // whereas a `CBoton` whose value is true looks light, and a new one starts dark. Swapping one
    // class for the other therefore inverts the look.
    const Look light{{230, 230, 230}, {100, 100, 100}, {150, 150, 150}, {0, 0, 0}};
    const Look dark{{150, 150, 150}, {250, 250, 250}, {200, 200, 200}, {200, 200, 200}};
    // An empty label keeps text pixels out of the samples.
    struct Case {
        const char *name;
        std::function<void()> draw;
        const Look &look;
    } cases[] = {
        {"Boton released", [] { Boton(100, 100, "").Dibujar(false); }, light},
        {"Boton pressed", [] { Boton(100, 100, "").Dibujar(true); }, dark},
        {"new CBoton", [] { CBoton(100, 100, "").Dibujar(); }, dark},
        {"CBoton true",
         [] {
             CBoton c(100, 100, "");
             c.SetValue(true);
             EXPECT_TRUE(c.GetValue());
             c.Dibujar();
         },
         light},
        {"CBoton back to false",
         [] {
             CBoton c(100, 100, "");
             c.SetValue(true);
             c.SetValue(false);
             EXPECT_FALSE(c.GetValue());
             c.Dibujar();
         },
         dark},
    };
    const int x1 = 100, y1 = 100, x2 = 200, y2 = 124;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FillScreen(kBlack);
        // Neither look uses this colour, so `Current()` below can match only if the drawing set a
        // colour of its own.
        setcolor(1, 2, 3);
        c.draw();
        EXPECT_EQ(c.look.left, Current());
        for (int d = 0; d <= 2; ++d) {
            // `d` is the distance from the edge: the outline at 0, then the two rings.
            Rgb want = d == 0 ? kBlack : d == 1 ? c.look.inset1 : c.look.inset2;
            SCOPED_TRACE(d);
            EXPECT_EQ(want, PixelAt(x1 + d, 112));
            EXPECT_EQ(want, PixelAt(x2 - d, 112));
            EXPECT_EQ(want, PixelAt(150, y1 + d));
            EXPECT_EQ(want, PixelAt(150, y2 - d));
            // A corner sample at (d, d) lies on ring d, which shows that the rings meet at the
            // corners instead of one side running over another.
            EXPECT_EQ(want, PixelAt(x1 + d, y1 + d));
            EXPECT_EQ(want, PixelAt(x2 - d, y2 - d));
        }
        EXPECT_EQ(c.look.fill, PixelAt(x1 + 3, y1 + 3));
        EXPECT_EQ(c.look.fill, PixelAt(150, 112));
        EXPECT_EQ(c.look.fill, PixelAt(x2 - 3, y2 - 3));
        // Past the outline and both rings, the fill covers columns 103 to 197 and rows 103 to 121,
        // which is 95 by 19.
        EXPECT_EQ(95 * 19, CountColour(c.look.fill, x1 + 3, y1 + 3, x2 - 3, y2 - 3));
        EXPECT_EQ(kBlack, PixelAt(x2 + 1, y2 + 1));
    }
}

TEST_F(ButtonTest, LabelCentredOnTheButtonOrAtItsLeftEdge)
{
    // Nineteen characters, as many as a label keeps, so the text measured here is the one the
    // button draws.
    const char wide[] = "Tri. DOWN Voltimetr";
    struct Case {
        int width;
        const char *label;
    } cases[] = {{100, "Salir"}, {100, "LINE"}, {32, "*"}, {33, "Acerca"}, {100, wide}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FillScreen(kBlack);
        int w = TextWidth(c.label);
        // Each half is truncated on its own. With a button of 100 and a label of 33 this gives 50
        // - 16 = 34, while (100 - 33) / 2 would give 33, one pixel off. A label wider than its
        // button gives a negative offset, which becomes 0 so that the text starts at the left
        // edge.
        int offset = c.width / 2 - w / 2;
        if (offset < 0)
            offset = 0;
        Boton b(154, 384, c.width, 24, c.label);
        b.Dibujar(false);
        EXPECT_TRUE(ShowsText(154 + offset, 386, c.label, kText));
        FillScreen(kBlack);
        b.Dibujar(true);
        EXPECT_TRUE(ShowsText(154 + offset, 386, c.label, kText));
    }
    // An odd label width on an even button tells the two truncating
    // divisions apart from one division of the difference.
    EXPECT_EQ(1, TextWidth("LINE") % 2);
    // Fatal on purpose: if the font made this label fit, the loop above would not have tried the
    // left-edge case.
    ASSERT_GT(TextWidth(wide), 100) << "the wide case must not fit its button";

    FillScreen(kBlack);
    CBoton mode(425, 344, "POINT");
    mode.Dibujar();
    // `CBoton` centres its label by the same two divisions, two rows below its top edge.
    EXPECT_TRUE(ShowsText(425 + 50 - TextWidth("POINT") / 2, 346, "POINT", kText));
}

TEST_F(ButtonTest, SetLabelCutsAndWaitsForTheNextDrawing)
{
    Boton b(100, 100, "Salir");
    b.Dibujar(false);
    std::vector<Uint8> before = Snapshot();
    // The new label is only stored. The old one stays on the screen until the next `Dibujar`, so a
    // caller has to redraw the button to show the change.
    b.SetLabel(kLong25);
    EXPECT_STREQ(kFirst19, b.label);
    EXPECT_TRUE(before == Snapshot());

    Boton fromCtor(100, 100, 100, 24, kLong25);
    EXPECT_STREQ(kFirst19, fromCtor.label);

    FillScreen(kBlack);
    b.Dibujar(false);
    int offset = std::max(0, 50 - TextWidth(kFirst19) / 2);
    EXPECT_TRUE(ShowsText(100 + offset, 102, kFirst19, kText));
}

// ---- Check boxes ---------------------------------------------------------------

TEST_F(ChequeoTest, HitTestCoversTheSquareInteriorOnly)
{
    Chequeo box(16, 320, "Auto");
    EXPECT_EQ(32, box.x2);
    EXPECT_EQ(336, box.y2);
    // The scan goes on to column 90, past the start of the label at column 36, so it also shows
    // that a click on the label does not hit. ASSERT stops at the first wrong pixel instead of
    // reporting thousands.
    for (int y = 310; y <= 345; ++y)
        for (int x = 5; x <= 90; ++x) {
            bool inside = x >= 17 && x <= 31 && y >= 321 && y <= 335;
            ASSERT_EQ(inside, box.get(x, y)) << x << ", " << y;
        }
}

TEST_F(ChequeoTest, DrawsSquareMarkAndLabel)
{
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        FillScreen(kBlack);
        Chequeo box(16, 320, "Tri. UP", marked);
        EXPECT_EQ(marked, box.value());
        setcolor(1, 2, 3);
        box.Dibujar();
        // The colour left behind depends on the state: red after a marked box, black after an
        // unmarked one. Code that draws next must not count on either.
        EXPECT_EQ(marked ? kRed : kBlack, Current());

        for (auto [x, y] : {std::pair{16, 328}, {32, 328}, {24, 320}, {24, 336}})
            EXPECT_EQ(kBlack, PixelAt(x, y)) << x << ", " << y;
        // (24, 332) lies just under the mark's last row, so it stays grey in both states.
        for (auto [x, y] : {std::pair{17, 321}, {19, 323}, {31, 335}, {24, 332}})
            EXPECT_EQ(kCheckGrey, PixelAt(x, y)) << x << ", " << y;
        // The mark fills columns 20..28 of rows 324..331: the bar leaves out
        // its bottom row.
        EXPECT_EQ(marked ? 9 * 8 : 0, CountColour(kRed, 10, 310, 40, 345));
        EXPECT_EQ(marked ? kRed : kCheckGrey, PixelAt(20, 324));
        EXPECT_EQ(marked ? kRed : kCheckGrey, PixelAt(28, 331));
        EXPECT_TRUE(ShowsText(36, 320, "Tri. UP", kText));
    }

    // The mark argument may be left out, and the box then starts unmarked.
    Chequeo toggled(16, 352, "Tri. UP");
    EXPECT_FALSE(toggled.value());
    toggled.set(true);
    EXPECT_TRUE(toggled.value());
}

TEST_F(ChequeoTest, DisabledIsGreyAndUnmarkedWhateverItsState)
{
    const Rgb outline{kDisabledOutline, kDisabledOutline, kDisabledOutline};
    const Rgb text{kDisabledText, kDisabledText, kDisabledText};
    const Rgb fill{kDisabledFill, kDisabledFill, kDisabledFill};
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        FillScreen(kBlack);
        Chequeo box(16, 512, "A2", marked);
        // Disabling is a plain field set after construction. It changes how the box is drawn but
        // not its stored mark, which `value()` still returns at the end.
        box.enabled = false;
        box.Dibujar();
        // Unlike an enabled box, a disabled one leaves its text grey current.
        EXPECT_EQ(text, Current());
        EXPECT_EQ(0, CountColour(kRed, 10, 505, 40, 535)) << "no mark";
        EXPECT_EQ(fill, PixelAt(24, 520));
        for (auto [x, y] : {std::pair{16, 520}, {32, 520}, {24, 512}, {24, 528}})
            EXPECT_EQ(outline, PixelAt(x, y)) << x << ", " << y;
        EXPECT_TRUE(ShowsText(36, 512, "A2", text));
        EXPECT_EQ(marked, box.value()) << "drawing keeps the state";
    }
}

// ---- Spin boxes ----------------------------------------------------------------

TEST_F(SpinBoxTest, StepsStopAtTheLimits)
{
    // The limits here are 7 and 20, and the value starts at the lower one. It takes 13 steps to
    // reach 20 and 13 to come back, and one more step at either end changes nothing.
    SpinBox timer(100, 480, 50, 24, 7, 20, 1);
    EXPECT_EQ(7, timer.GetValue());
    for (int expected = 8; expected <= 20; ++expected) {
        timer.Increm();
        ASSERT_EQ(expected, timer.GetValue());
    }
    timer.Increm();
    EXPECT_EQ(20, timer.GetValue());
    for (int i = 0; i < 13; ++i)
        timer.Decrem();
    EXPECT_EQ(7, timer.GetValue());
    timer.Decrem();
    EXPECT_EQ(7, timer.GetValue());

    // Without further arguments the box is 50 by 24 and counts from 0 to 10, so 12 steps up end at
    // 10.
    SpinBox plain(0, 0);
    EXPECT_EQ(50, plain.x2);
    EXPECT_EQ(24, plain.y2);
    EXPECT_EQ(0, plain.GetValue());
    for (int i = 0; i < 12; ++i)
        plain.Increm();
    EXPECT_EQ(10, plain.GetValue());
}

TEST_F(SpinBoxTest, SetValueOutsideTheLimitsIsKeptAndShown)
{
    // A step tests just the limit it moves towards. From 25, up is pulled back to 20 but down
    // gives 24, still above the limit. From 3, down is pulled to 7 but up gives 4, still below it.
    struct Case {
        int set;
        bool up;
        int after;
    } cases[] = {{25, true, 20}, {25, false, 24}, {3, false, 7}, {3, true, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        SpinBox timer(100, 480, 50, 24, 7, 20, 1);
        timer.SetValue(c.set);
        EXPECT_EQ(c.set, timer.GetValue());
        FillScreen(kBlack);
        timer.Dibujar();
        // The value is drawn 20 pixels right of the box's left edge, past the arrows, and two rows
        // down.
        EXPECT_TRUE(ShowsText(120, 482, std::to_string(c.set).c_str(), kText));
        if (c.up)
            timer.Increm();
        else
            timer.Decrem();
        EXPECT_EQ(c.after, timer.GetValue());
    }
}

TEST_F(ListBoxTest, SpinBoxSStepsWithinItsEntries)
{
    static const char *const zoom[] = {"ZOOMx1", "ZOOMx2", "ZOOMx3", "ZOOMx4", "ZOOMx5",
                                       "ZOOMx6", "ZOOMx7", "ZOOMx8", "ZOOMx9", "ZOOMx10"};
    SpinBoxS box(304, 344, 116, 24);
    for (const char *z : zoom)
        box.Append(z);
    // The value is an index that starts at 0, so the ten entries are 0 to 9 and a step past either
    // end stays put without wrapping round.
    for (int i = 1; i <= 9; ++i) {
        box.Increm();
        ASSERT_EQ(i, box.GetValue());
    }
    box.Increm();
    EXPECT_EQ(9, box.GetValue());
    box.Dibujar();
    EXPECT_TRUE(ShowsText(324, 346, "ZOOMx10", kText));
    box.SetValue(0);
    box.Decrem();
    EXPECT_EQ(0, box.GetValue());
}

// The two list boxes share their slot rules; each case runs on both.
template <class Box> void AppendSixteen(Box &box, std::vector<std::string> &texts)
{
    for (int i = 1; i <= 16; ++i)
        texts.push_back("entry " + std::to_string(i));
    // The boxes are filled in a second loop, once the vector has stopped growing. A `c_str()`
    // taken between two `push_back` calls could be left dangling when the vector moves its
    // strings.
    for (const std::string &t : texts)
        box.Append(t.c_str());
}

template <class Box> void CheckSixteenthAppendIgnored()
{
    // The vector is declared here and not in AppendSixteen, so the texts are still alive when the
    // box is stepped and drawn, whether it copies them or keeps their pointers.
    std::vector<std::string> texts;
    texts.reserve(16);
    Box box(304, 376, 150, 24);
    AppendSixteen(box, texts);
    // Twenty steps are more than there are entries, so the value ends on the last index. That is
    // 14, so 15 entries were kept and "entry 16" was dropped without moving the others.
    for (int i = 0; i < 20; ++i)
        box.Increm();
    EXPECT_EQ(14, box.GetValue());
    box.Dibujar();
    EXPECT_TRUE(ShowsText(324, 378, "entry 15", kText));
}

TEST_F(ListBoxTest, SixteenthAppendIgnored)
{
    {
        SCOPED_TRACE("SpinBoxS");
        CheckSixteenthAppendIgnored<SpinBoxS>();
    }
    // Both boxes are drawn at the same place, so the first one's pixels must go or they could pass
    // for the second one's.
    FillScreen(kBlack);
    {
        SCOPED_TRACE("SpinBoxD");
        CheckSixteenthAppendIgnored<SpinBoxD>();
    }
}

template <class Box> void CheckDrawsNothingWithoutEntry()
{
    Box empty(304, 344);
    EXPECT_EQ(404, empty.x2);
    EXPECT_EQ(368, empty.y2);
    // With no entries there is nowhere to step, and the index stays at 0 in both directions.
    empty.Increm();
    EXPECT_EQ(0, empty.GetValue());
    empty.Decrem();
    EXPECT_EQ(0, empty.GetValue());

    Box three(304, 376);
    three.Append("a");
    three.Append("b");
    three.Append("c");
    std::vector<Uint8> before = Snapshot();
    empty.Dibujar();
    // Indices past the entries, past the slots, and below 0 are all free.
    for (int index : {3, 14, 15, 1000, -1}) {
        // `SetValue` accepts any index unchanged, so it is `Dibujar` that has to check the range
        // before it reads an entry.
        three.SetValue(index);
        EXPECT_EQ(index, three.GetValue());
        three.Dibujar();
    }
    // The whole surface is compared, so even the frame and the arrows must be left out when no
    // entry can be shown.
    EXPECT_TRUE(before == Snapshot());
}

TEST_F(ListBoxTest, NoEntryAtIndexDrawsNothing)
{
    {
        SCOPED_TRACE("SpinBoxS");
        CheckDrawsNothingWithoutEntry<SpinBoxS>();
    }
    {
        SCOPED_TRACE("SpinBoxD");
        CheckDrawsNothingWithoutEntry<SpinBoxD>();
    }
}

TEST_F(ListBoxTest, SpinBoxDCopiesUpTo19CharactersAndSkipsEmptyTexts)
{
    SpinBoxD box(304, 344);
    char caller[32];
    strcpy(caller, kLong25);
    // The empty text is appended first. Had it taken a slot, the next text would land in
    // `entries[1]` and both string checks below would fail.
    box.Append("");
    box.Append(caller);
    // Overwriting the caller's buffer shows that the box holds its own copy and does not depend on
    // the caller's memory.
    strcpy(caller, "changed");
    EXPECT_STREQ(kFirst19, box.entries[0]);
    EXPECT_STREQ("", box.entries[1]);
    box.Increm();
    EXPECT_EQ(0, box.GetValue()) << "the empty text made an entry";
    box.Dibujar();
    EXPECT_TRUE(ShowsText(324, 346, kFirst19, kText));
}

template <class Box> void CheckSpinHits(Box &box)
{
    // The result is 1 for the up arrow, 2 for the down arrow and 0 for neither. With a box from
    // (304, 344) to (420, 368), hits need columns 305 to 323. Row 356, halfway down, belongs to
    // neither arrow, and the value area to the right never hits.
    struct {
        int x, y;
        unsigned char hit;
    } cases[] = {
        {305, 345, 1}, {323, 355, 1}, {310, 357, 2}, {310, 367, 2}, {323, 360, 2},
        {324, 350, 0}, {304, 350, 0}, {310, 356, 0}, {310, 344, 0}, {310, 368, 0},
        {380, 350, 0}, {380, 360, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.hit, box.get(c.x, c.y)) << c.x << ", " << c.y;
}

TEST_F(SpinFrameTest, HitTestSplitsTheArrowColumn)
{
    SpinBox number(304, 344, 116, 24, 0, 10);
    SpinBoxS list(304, 344, 116, 24);
    SpinBoxD copies(304, 344, 116, 24);
    {
        SCOPED_TRACE("SpinBox");
        CheckSpinHits(number);
    }
    {
        SCOPED_TRACE("SpinBoxS");
        CheckSpinHits(list);
    }
    {
        SCOPED_TRACE("SpinBoxD");
        CheckSpinHits(copies);
    }
}

TEST_F(SpinFrameTest, OddHeightDividerFromTopBoundaryFromBottom)
{
    SpinBox box(10, 0, 50, 25, 0, 10);
    for (int y = 0; y <= 25; ++y) {
        // The height 25 halves to 12. The divider is drawn 12 rows below the top, on row 12, but
        // the hit boundary lies 12 rows above the bottom, on row 13. A click on the divider
        // therefore counts as up. With an even height such as 24 the two rows coincide.
        unsigned char want = (y >= 1 && y <= 12) ? 1 : (y >= 14 && y <= 24) ? 2 : 0;
        EXPECT_EQ(want, box.get(15, y)) << "row " << y;
    }
    box.Dibujar();
    EXPECT_EQ(kBlack, PixelAt(15, 12));
    EXPECT_EQ(kSpinFill, PixelAt(15, 13));
    EXPECT_EQ(kSpinFill, PixelAt(15, 11));
}

TEST_F(SpinFrameTest, DrawsArrowsValueAndLeavesBlack)
{
    struct Case {
        const char *name;
        std::function<void()> draw;
        Rgb fill;
        const char *text;
    } cases[] = {
        {"SpinBox", [] { SpinBox(100, 480, 50, 24, 7, 20, 1).Dibujar(); }, kSpinFill, "7"},
        {"SpinBoxS",
         [] {
             SpinBoxS s(100, 480, 50, 24);
             // One entry is needed, since a list box without an entry at its index draws nothing
             // at all.
             s.Append("x1");
             s.Dibujar();
         },
         kListFill, "x1"},
        {"SpinBoxD",
         [] {
             SpinBoxD d(100, 480, 50, 24);
             d.Append("x1");
             d.Dibujar();
         },
         kListFill, "x1"},
    };
    const int x1 = 100, y1 = 480, x2 = 150, y2 = 504, mid = 492;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outline is black, so a black screen could not tell a drawn edge from a missing one.
        FillScreen({9, 9, 9});
        setcolor(255, 0, 0);
        c.draw();
        EXPECT_EQ(kBlack, Current());
        // Outline, separator and divider.
        for (auto [x, y] : {std::pair{x1, 485}, {x2, 485}, {140, y1}, {140, y2}, {x1 + 18, 485},
                            {x1 + 18, 500}, {x1 + 4, mid}, {x1 + 14, mid}})
            EXPECT_EQ(kBlack, PixelAt(x, y)) << x << ", " << y;
        // The up arrow narrows towards the top edge, the down arrow towards
        // the bottom one.
        for (auto [x, y] : {std::pair{x1 + 6, y1 + 4}, {x1 + 12, y1 + 4}, {x1 + 6, y1 + 20},
                            {x1 + 12, y1 + 20}})
            EXPECT_EQ(kBlack, PixelAt(x, y)) << x << ", " << y;
        // The arrows are outlines, not solid shapes: four rows from the edge the sides are black
        // at x1 + 6 and x1 + 12, and the fill shows between them at x1 + 9.
        for (auto [x, y] : {std::pair{x1 + 9, y1 + 4}, {x1 + 9, y1 + 20}, {x1 + 2, y1 + 4},
                            {x1 + 16, y1 + 20}, {x1 + 19, y1 + 5}, {x2 - 2, y2 - 2}})
            EXPECT_EQ(c.fill, PixelAt(x, y)) << x << ", " << y;
        EXPECT_EQ((Rgb{9, 9, 9}), PixelAt(x2 + 1, y1 + 5));
        EXPECT_TRUE(ShowsText(x1 + 20, y1 + 2, c.text, kText));
    }
}

// The offset's box at its highest value: "100" is wider than the room
// right of the arrows, so it is narrowed into it; nothing outside the box
// changes (the screen's sentinel colour stays there, where the label
// "Desplazar" begins 10 columns to the right), and the three digits stay
// apart. A value that fits is drawn as it renders.
TEST_F(SpinFrameTest, WidestOffsetStaysInsideItsBox)
{
    const Rgb sentinel{9, 9, 9};
    const int x1 = 304, y1 = 312, x2 = 354, y2 = 336;
    SpinBox offset(x1, y1, x2 - x1, y2 - y1, 0, 100, 1);
    for (int value : {100, 99, 0}) {
        SCOPED_TRACE(value);
        FillScreen(sentinel);
        offset.SetValue(value);
        offset.Dibujar();
        int outside = 0;
        // The whole screen is scanned, so ink far from the box is caught as well as ink just
        // beside it.
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (x < x1 || x > x2 || y < y1 || y > y2)
                    outside += PixelAt(x, y) != sentinel;
        EXPECT_EQ(0, outside);
        // Column x2 is the right outline. It is black, which differs from the text colour, so a
        // digit reaching it would be counted here.
        EXPECT_EQ(0, CountColour(kText, x2, y1, x2, y2)) << "no ink on the outline";
        // The digits: runs of columns with ink, one a digit.
        int runs = 0;
        bool inked = false;
        // The scan stays between the arrows' separator at x1 + 18 and the right outline. A run
        // starts where an inked column follows a blank one, so "100" must give 3 runs; digits
        // squeezed until they touch would give fewer.
        for (int x = x1 + 19; x < x2; ++x) {
            const bool ink = CountColour(kText, x, y1 + 1, x, y2 - 1) > 0;
            runs += ink && !inked;
            inked = ink;
        }
        EXPECT_EQ(value == 100 ? 3 : value == 99 ? 2 : 1, runs);
        // The narrowed "100" no longer matches a plain rendering, so the exact comparison is kept
        // for the values that fit.
        if (value != 100) {
            EXPECT_TRUE(ShowsText(x1 + 20, y1 + 2, std::to_string(value).c_str(), kText));
        }
    }
}

} // namespace
