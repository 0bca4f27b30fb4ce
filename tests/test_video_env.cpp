// SPDX-License-Identifier: GPL-3.0-or-later
// The environment SDL starts in, and which video drivers count as a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "video_env.h"

namespace {

// Checks which SDL video drivers count as showing a window, and which variables are filled in
// before SDL starts. The driver test is a plain table of name, SDL generation and user choice,
// where the same name can give different answers: "offscreen" and "caca" count only when chosen.
// The environment tests share a fixture that empties the variables first and puts them back
// afterwards, so the caller's own settings neither sway a result nor get lost.
TEST(VideoDriver, OnlyWindowSystemsCountUnlessTheUserChose)
{
    const struct {
        const char *driver;
        bool sdl2, user_chose, shows;
    } cases[] = {
        {"x11", true, false, true},
        {"wayland", true, false, true},
        {"offscreen", true, false, false}, // SDL 2's fallback without a display
        {"dummy", true, false, false},
        {"KMSDRM", true, false, false},
        {"offscreen", true, true, true},   // asked for by name
        {"x11", false, false, true},
        {"fbcon", false, false, true},     // classic SDL: a console framebuffer is a screen
        {"caca", false, false, false},     // characters in the terminal
        {"aalib", false, false, false},
        {"caca", false, true, true},
        {nullptr, false, false, false},    // no driver running
    };
    // A null driver is printed as "(none)", since streaming a null char pointer is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(c.shows, DriverShowsWindow(c.driver, c.sdl2, c.user_chose))
            << (c.driver ? c.driver : "(none)") << (c.sdl2 ? " on SDL 2" : " on classic SDL")
            << (c.user_chose ? ", chosen" : "");
}

// Saves and restores the variables PrepareVideoEnvironment() touches.
class VideoEnv : public ::testing::Test {
protected:
    // The names come from the defaults table itself, so a variable added there is covered too.
    void SetUp() override
    {
        int n = 0;
        const EnvDefault *defaults = VideoEnvDefaults(&n);
        for (int i = 0; i < n; ++i)
            Save(defaults[i].name);
        Save("SDL_VIDEODRIVER");
    }
    void TearDown() override
    {
        for (auto &s : saved_)
            if (s.was_set)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
    }
    // The marker keeps an unset variable apart from one set to empty.
    static std::string Get(const char *name)
    {
        const char *v = getenv(name);
        return v != nullptr ? v : "(unset)";
    }

private:
    struct Saved {
        std::string name, value;
        bool was_set;
    };
    // Call once per name: a second call would record it as unset, and TearDown would then remove
    // it.
    void Save(const char *name)
    {
        const char *v = getenv(name);
        // The value is copied before unsetenv(), which may invalidate the pointer from getenv().
        saved_.push_back({name, v != nullptr ? v : "", v != nullptr});
        unsetenv(name);
    }
    std::vector<Saved> saved_;
};

TEST_F(VideoEnv, FillsWhatIsUnsetAndKeepsWhatTheUserSet)
{
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("SDL_RENDER_DRIVER", "", 1); // empty counts as unset
    PrepareVideoEnvironment();
    EXPECT_EQ("pulseaudio", Get("SDL_AUDIODRIVER"));
    EXPECT_EQ("software", Get("SDL_RENDER_DRIVER"));
    EXPECT_EQ("0", Get("SDL_FRAMEBUFFER_ACCELERATION"));
    EXPECT_EQ("null", Get("CACA_DRIVER"));
}

TEST_F(VideoEnv, ADriverTheUserChoseKeepsItsOwnOutput)
{
    // With the driver chosen, CACA_DRIVER stays unset while the audio default still applies.
    setenv("SDL_VIDEODRIVER", "caca", 1);
    PrepareVideoEnvironment();
    EXPECT_EQ("(unset)", Get("CACA_DRIVER"));
    EXPECT_EQ("dummy", Get("SDL_AUDIODRIVER"));
}

} // namespace
