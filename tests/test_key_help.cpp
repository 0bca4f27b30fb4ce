// SPDX-License-Identifier: GPL-3.0-or-later
// The key help of the keys h and ?, in-process on the dummy driver: drawn
// over the scope area only, kept over new frames, hidden by the next key,
// which does nothing else; its table fits the area and is the usage's.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "cursors.h"
#include "device.h"
#include "key_help.h"
#include "main.h"
#include "objetos.h"
#include "options.h"
#include "panel.h"
#include "readout.h"
#include "scope.h"
#include "screen_fixture.h"
#include "sdl_events.h"

namespace {

const Rgb kPaper{kKeyHelpPaperR, kKeyHelpPaperG, kKeyHelpPaperB};

class KeyHelp : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        CreateWidgets();
        TheDevice().V33 = 168;
        InitPanelValues();
        ShowFrame(Square(0));
    }
    static Frame Square(int shift)
    {
        Frame f;
        for (int i = 0; i < Frame::kSamples; ++i)
            f.samples[i] = static_cast<uint8_t>((i + shift) % 100 < 50 ? 200 : 50);
        return f;
    }
    bool Key(SDLKey k, SDLMod mod = KMOD_NONE)
    {
        bool quit = false;
        HandleEvent(KeyEvent(k, mod), quit);
        return quit;
    }
    std::vector<Rgb> Rows(int y0, int y1) { return Pixels(0, y0, 799, y1); }
    int Paper() { return CountColour(kPaper, 0, 0, 799, 269); }
};

// Shown by h, ? (Shift and /, or a layout's own ?); the next key hides it,
// a lone Shift does not, and the hiding key does nothing else: m leaves the
// measurement line off, Escape does not end the program.
TEST_F(KeyHelp, ShownByHAndQuestionMarkAndHiddenByTheNextKeyAlone)
{
    const std::vector<Rgb> area = Rows(0, 269), panel = Rows(270, 599);
    const struct {
        SDLKey show;
        SDLMod mod;
        SDLKey hide;
    } cases[] = {
        {SDLK_h, KMOD_NONE, SDLK_m},
        {SDLK_SLASH, KMOD_LSHIFT, SDLK_ESCAPE},
        {SDLK_QUESTION, KMOD_NONE, SDLK_h},
        {SDLK_h, KMOD_NONE, SDLK_c},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "shown by " << c.show << ", hidden by " << c.hide);
        EXPECT_FALSE(Key(c.show, c.mod));
        EXPECT_TRUE(KeyHelpShown());
        EXPECT_GT(Paper(), 180000) << "over the whole area";
        EXPECT_TRUE(Rows(270, 599) == panel) << "the panel untouched";
        EXPECT_FALSE(Key(SDLK_LSHIFT));
        EXPECT_TRUE(KeyHelpShown()) << "a modifier alone is no key";
        EXPECT_FALSE(Key(c.hide)) << "Escape hides the help, the program goes on";
        EXPECT_FALSE(KeyHelpShown());
        EXPECT_FALSE(ReadoutOn());
        EXPECT_FALSE(CursorsShown());
        EXPECT_TRUE(Rows(0, 269) == area) << "the picture as before";
    }
    // A plain / is no help key.
    Key(SDLK_SLASH);
    EXPECT_FALSE(KeyHelpShown());
}

TEST_F(KeyHelp, StaysOverNewFrames)
{
    Key(SDLK_h);
    const int shown = Paper();
    ShowFrame(Square(30));
    EXPECT_EQ(shown, Paper());
    EXPECT_EQ(0, CountColour(kRed, 0, 0, 799, 269)) << "no trace through it";
    Key(SDLK_r);
    EXPECT_GT(CountColour(kRed, 0, 0, 799, 269), 700) << "the new frame under it";
}

// Each line fits the box and the usage prints the same table.
TEST_F(KeyHelp, TableFitsTheAreaAndIsTheUsages)
{
    const std::string usage = UsageText();
    for (size_t i = 0; i < KeyHelpCount(); ++i) {
        const KeyHelpEntry &e = KeyHelpTable()[i];
        SCOPED_TRACE(e.key);
        EXPECT_LE(std::string(e.text).size(), kKeyHelpTextMax);
        int w = 0, h = 0;
        ASSERT_EQ(0, TTF_SizeUTF8(font1, e.text, &w, &h));
        EXPECT_LE(160 + w, 795) << "within the box";
        EXPECT_NE(std::string::npos, usage.find(std::string(e.key) + " ")) << "in the usage";
        EXPECT_NE(std::string::npos, usage.find(std::string(" ") + e.text + "\n")) << "in the usage";
    }
    EXPECT_LE(28 + 14 * static_cast<int>(KeyHelpCount()), 269) << "every line in the area";
    size_t from = 0;
    for (size_t at; (at = usage.find('\n', from)) != std::string::npos; from = at + 1)
        EXPECT_LE(at - from, 79u) << usage.substr(from, at - from);
}

// The window's key table and the help name the same keys: a key added to
// one alone is caught. h and ? are the help's own, clicks no keys; SDL
// names the keys once its video has started (the fixture).
TEST_F(KeyHelp, WindowKeyTableNamesTheSameKeys)
{
    auto lower = [](std::string t) {
        for (char &ch : t)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    std::set<std::string> help;
    for (size_t i = 0; i < KeyHelpCount(); ++i) {
        const std::string keys = KeyHelpTable()[i].key;
        if (keys.find("click") != std::string::npos)
            continue;
        for (size_t from = 0, at;; from = at + 2) {
            at = keys.find(", ", from);
            help.insert(lower(keys.substr(from, at - from)));
            if (at == std::string::npos)
                break;
        }
    }
    help.erase("h");
    help.erase("?");
    size_t n = 0;
    const WindowKey *table = WindowKeyTable(&n);
    std::set<std::string> bound;
    for (size_t i = 0; i < n; ++i)
        bound.insert(lower(SDL_GetKeyName(table[i].sym)));
    EXPECT_EQ(help, bound);
    EXPECT_EQ(n, bound.size()) << "one entry a key";
}

} // namespace
