// SPDX-License-Identifier: GPL-3.0-or-later
// main.cpp - start-up, the main loop and shutdown.
#include "main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acquisition.h"
#include "analysis_keys.h"
#include "device.h"
#include "discovery.h"
#include "line_speed.h"
#include "link.h"
#include "log.h"
#include "messages.h"
#include "option_reader.h"
#include "offers.h"
#include "options.h"
#include "pacing.h"
#include "panel.h"
#include "pass_wait.h"
#include "port.h"
#include "process.h"
#include "readout.h"
#include "save.h"
#include "save_shown.h"
#include "scope.h"
#include "screen_keys.h"
#include "settings.h"
#include "video_env.h"
#include "view.h"
#include "window_copy.h"
#include "window_identity.h"
#include "wiring.h"
#include "xgrafi.h"

// Every line osci says, the device library's and its own, goes to standard
// output in one stream, so that they keep their order.
static void DeviceLineToStdout(const char *text)
{
    fputs(text, stdout);
}

// Set when the video mode cannot be had back after F1/F2; the loop then
// ends with this status instead of drawing through a null surface.
static int g_video_lost_status = 0;

// The window's background, behind the panel.
static void FillBackground()
{
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 21, 170, 48));
}

// A new video surface starts black: the whole picture is drawn again, the
// background, the scope area as it was and the panel.
static void RedrawWindow()
{
    FillBackground();
    RedrawScope();
    Repaint();
}

// F1/F2: set the video mode again. A failure falls back to the window; if
// even that fails the program ends, since every drawing needs a surface.
static void SwitchVideoMode(Uint32 flags)
{
    SDL_Surface *s = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, flags);
    if (s == nullptr && flags != 0)
        s = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, 0);
    // The old surface went with the failed call: the line is said with no
    // surface to draw it on.
    screen = s;
    if (s == nullptr) {
        LogMessage(LogLevel::Error, "Video mode lost (%s): ending\n", SDL_GetError());
        g_video_lost_status = 1;
    }
    if (s != nullptr) {
        RefreshWindowTitle();
        RedrawWindow();
    }
}

namespace {

void Quit(bool &quit)
{
    quit = true;
}

// The window's keys, each with what it does; the key help's table
// (key_help.h) describes them, and a test holds the two to each other.
const WindowKey kWindowKeys[] = {
    {SDLK_ESCAPE, Quit},
    {SDLK_r, [](bool &) { Repaint(); }},
    {SDLK_F1, [](bool &) { SwitchVideoMode(SDL_FULLSCREEN); }},
    {SDLK_F2, [](bool &) { SwitchVideoMode(0); }},
    {SDLK_s, [](bool &) { SaveFrame(ShownForSave()); }},
    {SDLK_m, [](bool &) { ToggleReadoutForMode(); }},
    {SDLK_n, [](bool &) { ToggleNormalMode(); }},
    {SDLK_2, [](bool &) { ToggleSecondChannel(); }},
    {SDLK_t, [](bool &) { ToggleTriggerSource(); }},
    {SDLK_x, [](bool &) { ToggleXyView(); }},
    {SDLK_f, [](bool &) { ToggleSpectrumView(); }},
    {SDLK_a, [](bool &) { CycleAveraging(); }},
    {SDLK_c, [](bool &) { CursorKey(); }},
};

// A key goes to the key help first (h and ?, and the key that hides it),
// then to the view in force, then to the window's table.
void HandleKey(const SDL_keysym &key, bool &quit)
{
    if (KeyHelpTakesKey(key) || ViewInForce().Key(ScreenModel(), key))
        return;
    for (const WindowKey &k : kWindowKeys)
        if (k.sym == key.sym) {
            k.action(quit);
            break;
        }
}

} // namespace

const WindowKey *WindowKeyTable(size_t *count)
{
    *count = sizeof kWindowKeys / sizeof kWindowKeys[0];
    return kWindowKeys;
}

void HandleEvent(const SDL_Event &ev, bool &quit)
{
    // Holding an arrow key only prints report lines, on every event.
    Uint8 *keys = SDL_GetKeyState(nullptr);
    if (keys[SDLK_UP])
        LogPrintf("ARRIBA Keys Pressed.\n");
    if (keys[SDLK_RIGHT])
        LogPrintf("DERECHA Keys Pressed.\n");
    if (keys[SDLK_RIGHT] && keys[SDLK_UP])
        LogPrintf("DOS teclas Pressed.\n");

    if (g_video_lost_status != 0) {
        quit = true;
        return;
    }
    switch (ev.type) {
    case SDL_KEYDOWN:
        HandleKey(ev.key.keysym, quit);
        if (g_video_lost_status != 0)
            quit = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        // The scope area is the view's in force; below it every mouse
        // button acts as a click on the panel.
        if (InScopeArea(ev.button.x, ev.button.y))
            ScopeAreaPress(ev.button.button, ev.button.x, ev.button.y);
        else
            ClickDispatch(ev.button.x, ev.button.y, quit);
        break;
    case SDL_MOUSEMOTION:
        if (ev.motion.state & SDL_BUTTON(SDL_BUTTON_LEFT))
            ViewInForce().Drag(ScreenModel(), ev.motion.x, ev.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        ViewInForce().Release(ScreenModel(), ev.button.button);
        Repaint();
        break;
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_VIDEOEXPOSE:
        // Classic SDL puts the picture back itself; the compatibility layer
        // may have put back its own older copy (window_copy.h).
        if (CopiesStraightToWindow())
            ShowWholeWindow();
        break;
    default:
        break;
    }
}

// The command line, before anything opens a window: -1 to go on, or the
// exit status when it was all about the text (help, version, a mistake).
// Writes the text of --help or --version and closes standard output: a
// text that did not arrive (a full disk, a reader that has gone) ends with
// status 1 and one line that says why, not with success.
static int PrintAndEnd(const char *text)
{
    errno = 0;
    bool ok = fputs(text, stdout) != EOF && !ferror(stdout);
    int err = errno;
    if (fclose(stdout) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok)
        return 0;
    if (err != 0)
        fprintf(stderr, "osci: write error: %s\n", strerror(err));
    else
        fputs("osci: write error\n", stderr);
    return 1;
}

static int TakeCommandLine(int argc, char *argv[])
{
    Options o = ParseOptions(argc, argv);
    if (!o.error.empty()) {
        fputs(cli::Refusal("osci", o.error, UsageText()).c_str(), stderr);
        return 2;
    }
    if (o.help)
        return PrintAndEnd(UsageText());
    if (o.version)
        return PrintAndEnd((VersionLine() + "\n").c_str());
    SetCommandLinePorts(o.ports);
    SetBasicConversation(o.basic);
    SetSaveDir(o.save_dir);
    UseSettingsFile(!o.no_config);
    return -1;
}

extern "C" int SDL_main(int argc, char *argv[])
{
    PrepareProcess();
    // The device this run talks to, current for the whole run.
    Device device;
    DeviceInUse device_in_use(device);
    // Each diagnostic line appears when it happens, also into a pipe or file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    SetLogSink(DeviceLineToStdout);
    int status = TakeCommandLine(argc, argv);
    if (status >= 0)
        return status;

    PrepareVideoEnvironment();
    if (init(800, 600) == 0)
        return 1;
    FillBackground();
    if (SDL_Flip(screen) == -1)
        return 3;
    if (load_files(nullptr, nullptr, "setam.ttf") == 0)
        return 2;

    CreateWidgets();
    // From here what osci says to its user shows in the window as well.
    ShowLogMessagesInWindow(true);
    Repintado();
    Repaint();
    WireDeviceToScreen();
    LoadSettings(); // the port that answered last goes first in the search
    ConnectDevice();
    InitPanelValues();
    ApplySettings(); // after the start-up conversation, through the panel's actions

    bool quit = false;
    // Each pass starts 15 ms after the start of the one before, whatever
    // its work took; see pacing.h for a pass that overran.
    int64_t deadline = MonotonicUs() + kPassPeriodUs;
    while (!quit) {
        WaitForPass(deadline);
        MiTimer();
        LinkStep();
        while (SDL_PollEvent(&event))
            HandleEvent(event, quit);
        if (QuitRequested()) // SIGTERM, SIGINT, SIGHUP or SIGQUIT
            quit = true;
        UpdateWindowTitle();
        // A device found, lost or reset may have changed what A2's box
        // offers; it is drawn again only then.
        ShowChannelControl();
        deadline = NextPassDeadline(deadline, MonotonicUs(), kPassPeriodUs);
    }

    // Every end passes here. The port gets its settings back and loses the
    // exclusive flag, which a pseudo-terminal (and some virtual ports) keep
    // after the close while the other side is open: the next run finds it.
    // A board left at a fast rate would not answer the next run at 115200.
    SaveSettings();
    LeaveFastRate();
    CloseRs232();
    ShowLogMessagesInWindow(false); // no window to say anything in after this
    clean_up();
    SDL_Delay(500);
    return g_video_lost_status;
}
