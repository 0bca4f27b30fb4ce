// SPDX-License-Identifier: GPL-3.0-or-later
// The window's title follows the connection, and is set only on a change.
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "port.h"
#include "screen_fixture.h"
#include "window_identity.h"

namespace {

std::string Caption()
{
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    return title ? title : "";
}

TEST(WindowTitle, ForEachConnectionState)
{
    EXPECT_EQ("osci", WindowTitle(false, nullptr));
    EXPECT_EQ("osci", WindowTitle(false, "/dev/ttyUSB0")); // probed, not connected
    EXPECT_EQ("osci", WindowTitle(true, nullptr));
    EXPECT_EQ("osci \xE2\x80\x94 /dev/ttyUSB0", WindowTitle(true, "/dev/ttyUSB0"));
}

TEST(WindowTitle, Latin1FormForStringProperties)
{
    const struct {
        const char *utf8, *latin1;
    } cases[] = {
        {"osci \xE2\x80\x94 /dev/ttyUSB0", "osci - /dev/ttyUSB0"},
        {"/dev/caf\xC3\xA9", "/dev/caf\xE9"},           // in Latin-1: kept as one byte
        {"a\xE2\x82\xAC" "b", "a?b"},                    // the euro sign is not
        {"\xF0\x9F\x93\x88x", "?x"},                      // nor anything beyond the BMP
        {"tab\there\xC2\x85", "tab?here?"},              // control characters, C0 and C1
        {"cut\xE2\x80", "cut?"},                          // a sequence cut short
        {"\x80stray\xFF", "?stray?"},                      // bytes that start nothing
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.latin1, TitleInLatin1(c.utf8)) << c.utf8;
}

class WindowTitleScreen : public ScreenTest {};

TEST_F(WindowTitleScreen, FollowsPortokAndTheDevice)
{
    // init() gave the window its title before the video mode.
    const char *saved_dev = TheDevice().MODEMDEVICE;
    TheDevice().portok = false;
    UpdateWindowTitle();
    EXPECT_EQ("osci", Caption());
    struct {
        bool ok;
        const char *dev;
        const char *title;
    } steps[] = {
        {true, "/dev/pts/4", "osci \xE2\x80\x94 /dev/pts/4"},
        {false, "/dev/pts/4", "osci"},
        {true, "/dev/ttyACM0", "osci \xE2\x80\x94 /dev/ttyACM0"},
    };
    for (auto &s : steps) {
        TheDevice().portok = s.ok;
        TheDevice().MODEMDEVICE = s.dev;
        UpdateWindowTitle();
        EXPECT_EQ(s.title, Caption());
    }
    // Unchanged state: the window is not touched again.
    SDL_WM_SetCaption("set elsewhere", nullptr);
    UpdateWindowTitle();
    EXPECT_EQ("set elsewhere", Caption());
    TheDevice().MODEMDEVICE = saved_dev;
}

} // namespace
