// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's message line on the test display, against the
// simulator: nothing in its strip until something is said, then the key
// 2's refusal of a device with one input, a save that cannot be written,
// and a device that vanishes, whose last trace is labelled old.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "messages.h"
#include "scope.h"
#include "sim_window.h"

namespace {

const Rgb kGreen{21, 170, 48};
const Rgb kWarningFill{255, 240, 190};
const Rgb kWarningMark{230, 130, 0};
const Rgb kErrorFill{255, 205, 205};
const Rgb kErrorOutline{200, 0, 0};
const Rgb kErrorText{140, 0, 0};
const Rgb kOldLabel{kOldLabelR, kOldLabelG, kOldLabelB};

constexpr int kFieldPixels = (kMessageX2 - kMessageX1 + 1) * (kMessageY2 - kMessageY1 + 1);
constexpr int kMid = (kMessageY1 + kMessageY2) / 2;

int InField(const X11Window::Shot &s, Rgb c)
{
    return s.Count(c, kMessageX1, kMessageY1, kMessageX2, kMessageY2);
}

class MessagesE2e : public SimWindow {
protected:
    // The simulator behind a link in the scratch folder, so that it can
    // vanish as an unplugged adapter does (e2e_link.cpp tells why the link
    // is turned away first).
    void Start(const std::vector<std::string> &osci_args)
    {
        link = dir + "/osci-sim";
        SimWindow::Start({"--link", link, "--fast"}, osci_args, link);
    }

    std::string link;
};

TEST_F(MessagesE2e, KeyTwoAndAFailedSaveShowInTheWindow)
{
    std::ofstream(dir + "/plain") << "x";
    Start({"--save-dir", dir + "/plain"});
    X11Window::Shot s =
        WaitForShot([](const X11Window::Shot &x) { return x.Count(kRed, 30, 0, 799, 269) > 700; });
    ASSERT_GT(s.Count(kRed, 30, 0, 799, 269), 700) << "no frame drawn";
    EXPECT_EQ(kFieldPixels, InField(s, kGreen)) << "nothing said yet: the strip is the panel's";

    win.Key("2");
    ASSERT_TRUE(osci->WaitFor("The device offers no second channel (A2)\n", 5000)) << osci->output();
    s = WaitForShot([](const X11Window::Shot &x) { return InField(x, kWarningFill) > 10000; });
    EXPECT_GT(InField(s, kWarningFill), 10000);
    EXPECT_EQ(kWarningMark, s.at(kMessageX1 + 12, kMid));

    win.Key("s");
    ASSERT_TRUE(osci->WaitFor("Could not save the frame: " + dir + "/plain/osci-", 5000))
        << osci->output();
    s = WaitForShot([](const X11Window::Shot &x) { return InField(x, kErrorFill) > 10000; });
    EXPECT_GT(InField(s, kErrorFill), 10000);
    EXPECT_EQ(kErrorOutline, s.at(kMessageX1, kMid));
    EXPECT_GT(InField(s, kErrorText), 200) << "the line's text";
    EscapeEndsNormally();
}

TEST_F(MessagesE2e, ALostDevicesTraceIsLabelledOldAndTheLossIsSaid)
{
    Start({});
    X11Window::Shot s =
        WaitForShot([](const X11Window::Shot &x) { return x.Count(kRed, 30, 0, 799, 269) > 700; });
    ASSERT_GT(s.Count(kRed, 30, 0, 799, 269), 700) << "no frame drawn";
    EXPECT_EQ(0, s.Count(kOldLabel, kOldLabelX, kOldLabelY, 400, 269));

    ASSERT_TRUE(PointLinkNowhere(link));
    sim->Signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, sim->Wait(5000));
    ASSERT_TRUE(osci->WaitFor("Device lost on " + link + "\n", 10000)) << osci->output();
    s = WaitForShot([](const X11Window::Shot &x) {
        return x.Count(kOldLabel, kOldLabelX, kOldLabelY, 400, 269) > 100 &&
               InField(x, kErrorFill) > 10000;
    });
    EXPECT_GT(s.Count(kOldLabel, kOldLabelX, kOldLabelY, 400, 269), 100) << "the label";
    EXPECT_GT(s.Count(kRed, 30, 0, 799, 269), 700) << "over the last trace";
    EXPECT_GT(InField(s, kErrorFill), 10000);
    EscapeEndsNormally();
}

} // namespace
