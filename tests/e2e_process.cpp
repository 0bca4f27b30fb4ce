// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a process among others: started with a closed
// descriptor, read through a pipe that goes away, ended by signals during the
// device search, probing ports that belong to someone else, switching its
// video mode, and started with no display at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "e2e_x11.h"

namespace {

const int kSalirX = 720, kSalirY = 490;
const char kNoPort[] = "OSCI_PORTS=/nonexistent/ttyA";

// A pseudo-terminal that this test owns, standing for a port of another
// program: the test holds both sides, so the port's settings and flags live
// on while the program opens and closes it.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    bool ok() const { return slave >= 0; }
    bool Exclusive() const
    {
        int held = 0;
        return ioctl(slave, TIOCGEXCL, &held) == 0 && held != 0;
    }
    // Bytes the program wrote into the port.
    std::string Written() const
    {
        std::string s;
        char buf[256];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        return s;
    }
};

std::string PortList(const std::vector<std::unique_ptr<Pty>> &ptys)
{
    std::string list = "OSCI_PORTS=";
    for (size_t i = 0; i < ptys.size(); ++i)
        list += (i ? ":" : "") + ptys[i]->path;
    return list;
}

// Asks the program's window to close, as a window manager's close button
// does: WM_DELETE_WINDOW to the 800 x 600 window.
bool CloseWindow()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr)
        return false;
    XSetErrorHandler(PassVanishedWindow);
    bool sent = false;
    std::vector<Window> todo{DefaultRootWindow(dpy)};
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    while (!todo.empty() && !sent) {
        Window w = todo.back(), root, parent, *kids = nullptr;
        todo.pop_back();
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
            continue;
        for (unsigned int i = 0; i < n && !sent; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable &&
                a.width == 800 && a.height == 600) {
                XEvent ev = {};
                ev.xclient.type = ClientMessage;
                ev.xclient.window = kids[i];
                ev.xclient.message_type = protocols;
                ev.xclient.format = 32;
                ev.xclient.data.l[0] = static_cast<long>(del);
                ev.xclient.data.l[1] = CurrentTime;
                sent = XSendEvent(dpy, kids[i], False, NoEventMask, &ev) != 0;
            } else {
                todo.push_back(kids[i]);
            }
        }
        if (kids)
            XFree(kids);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent;
}

class Process : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(win); }
    X11Window win;
};

TEST_F(Process, ClosedStandardOutputThenSalirEndsWithStatus0)
{
    // `osci >&-`: the shell closes descriptor 1 and becomes the program.
    Child osci({"/bin/sh", "-c", "exec \"$0\" >&-", OSCI_BIN}, {kNoPort}, OSCI_BUILD_DIR);
    ASSERT_TRUE(win.Find(15000));
    char link[256] = "";
    std::string fd1 = "/proc/" + std::to_string(osci.pid()) + "/fd/1";
    ssize_t n = readlink(fd1.c_str(), link, sizeof link - 1);
    EXPECT_EQ("/dev/null", std::string(link, n > 0 ? static_cast<size_t>(n) : 0))
        << "descriptor 1 must not be left for the X connection";
    // A click during start-up waits in the queue for the main loop.
    usleep(1000 * 1000);
    win.Click(kSalirX, kSalirY);
    EXPECT_EQ(0, osci.Wait(10000));
}

TEST_F(Process, ReaderGoneKeepsTheProgramRunning)
{
    Child osci({OSCI_BIN}, {kNoPort}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 15000)) << osci.output();
    ASSERT_TRUE(win.Find(5000));
    usleep(300 * 1000);
    // `| head -3` has read its lines and gone; every timebase click prints a
    // write error line into the broken pipe.
    osci.CloseOutput();
    for (int i = 0; i < 3; ++i) {
        win.Click(309, 381);
        usleep(200 * 1000);
    }
    usleep(500 * 1000);
    ASSERT_TRUE(osci.Running()) << "status " << osci.Wait(0);
    win.Click(kSalirX, kSalirY);
    EXPECT_EQ(0, osci.Wait(10000));
}

// Ending the program while it listens to silent ports: each would hold it
// 3.6 s, six of them over 20 s.
struct QuitCase {
    const char *name;
    int sig;    // 0: the window is closed, or Escape pressed, instead
    int moves;  // mouse moves over the window first, while the search holds it
    bool escape;
};
void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class QuitDuringSearch : public Process, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringSearch, EndsAtOnceWithStatus0)
{
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < 6; ++i) {
        ptys.emplace_back(new Pty);
        ASSERT_TRUE(ptys.back()->ok());
    }
    Child osci({OSCI_BIN}, {PortList(ptys)}, OSCI_BUILD_DIR);
    ASSERT_TRUE(win.Find(15000));
    // The first port is open and its 1.5 s of settling begin.
    ASSERT_TRUE(osci.WaitFor("->busqueda>" + ptys[0]->path, 15000)) << osci.output();
    // SDL queues at most 128 events and drops the rest: a mouse moving over
    // the window must not crowd out the close that follows.
    if (GetParam().moves > 0) {
        std::string cmd = "xdotool";
        for (int i = 0; i < GetParam().moves; ++i)
            cmd += " mousemove " + std::to_string(100 + i % 500) + " " + std::to_string(100 + i % 3);
        ASSERT_EQ(0, system((cmd + " >/dev/null 2>&1").c_str()));
        usleep(200 * 1000);
    }
    long t0 = SteadyMs();
    if (GetParam().sig != 0)
        osci.Signal(GetParam().sig);
    else if (GetParam().escape)
        win.Key("Escape");
    else
        ASSERT_TRUE(CloseWindow());
    // About 100 ms to notice, with room for a loaded machine: the search's
    // next step would come only after the port's settling of 1.5 s, the
    // search's end after 20 s. The program's own end follows with the
    // 500 ms pause of every end and the settings' write, whose time a
    // loaded disk and the sanitizers' exit stretch.
    EXPECT_TRUE(osci.WaitFor("Search stopped", 8000)) << osci.output();
    const long stopped = SteadyMs() - t0;
    EXPECT_LT(stopped, 1000);
    EXPECT_EQ(0, osci.Wait(8000)) << osci.output();
    const long took = SteadyMs() - t0;
    // The figures for performance.md: from the key or signal to the search's
    // end and to the program's, which the pause of every end follows.
    RecordProperty("stopped_after_ms", static_cast<int>(stopped));
    RecordProperty("ended_after_ms", static_cast<int>(took));
    printf("search stopped %ld ms and program ended %ld ms after the quit\n", stopped, took);
    EXPECT_EQ(1, CountOf(osci.output(), "->busqueda>")) << osci.output();
    EXPECT_NE(std::string::npos, osci.output().find("Search stopped: the program is ending\n"))
        << osci.output();
}

INSTANTIATE_TEST_SUITE_P(Process, QuitDuringSearch,
                         ::testing::Values(QuitCase{"SIGTERM", SIGTERM, 0, false},
                                           QuitCase{"SIGINT", SIGINT, 0, false},
                                           QuitCase{"WindowClose", 0, 0, false},
                                           QuitCase{"WindowCloseAfterMouseMoves", 0, 400, false},
                                           QuitCase{"Escape", 0, 0, true},
                                           QuitCase{"EscapeAfterMouseMoves", 0, 400, true}),
                         [](const ::testing::TestParamInfo<QuitCase> &i) { return i.param.name; });

// A port that sends without pause and never a line feed: at line rate, or
// a byte each millisecond, inside the 3 ms read timeout: the slowest case
// for a listener bounded only by byte counts.
struct StreamCase {
    const char *name;
    int bytes;
    int every_us;
};
void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class StreamingCandidate : public Process, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamingCandidate, CostsNoMoreThanASilentOne)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::string chunk(static_cast<size_t>(GetParam().bytes), 'x');
        while (!stop) {
            ssize_t w = write(pty.master, chunk.data(), chunk.size());
            (void)w; // a full buffer (EAGAIN) just waits for the reader
            usleep(static_cast<useconds_t>(GetParam().every_us));
        }
    });
    Child osci({OSCI_BIN}, {"OSCI_PORTS=" + pty.path}, OSCI_BUILD_DIR);
    bool began = osci.WaitFor("Test Port " + pty.path + "\n", 15000);
    long t0 = SteadyMs();
    bool ended = began && osci.WaitFor("OSCI no found \n", 60000);
    long cost = SteadyMs() - t0;
    stop = true;
    writer.join();
    ASSERT_TRUE(ended) << osci.output();
    // 1.5 s of settling, 0.1 s, then 2.0 s of polls and the last read: 3.6 s,
    // with room for a loaded machine; bounded by bytes alone it took 7 s at
    // line rate and over 30 s for the slow stream.
    EXPECT_LT(cost, 6000);
    ASSERT_TRUE(win.Find(5000));
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(8000));
}

INSTANTIATE_TEST_SUITE_P(Process, StreamingCandidate,
                         ::testing::Values(StreamCase{"LineRate", 12, 1000},
                                           StreamCase{"OneByteEachMs", 1, 1000}),
                         [](const ::testing::TestParamInfo<StreamCase> &i) { return i.param.name; });

bool SameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST_F(Process, ForeignPortsAreLeftAsFound)
{
    // One port with its owner's own settings (cooked, 9600 baud, 7E1), one
    // that its owner holds exclusively. The tests run as root too, whom the
    // exclusive flag alone would not stop.
    Pty open_port, held;
    ASSERT_TRUE(open_port.ok() && held.ok());
    termios mine;
    ASSERT_EQ(0, tcgetattr(open_port.slave, &mine));
    cfsetispeed(&mine, B9600);
    cfsetospeed(&mine, B9600);
    mine.c_cflag = (mine.c_cflag & ~CSIZE) | CS7 | PARENB;
    mine.c_lflag |= ICANON | ECHO;
    mine.c_cc[VMIN] = 1;
    ASSERT_EQ(0, tcsetattr(open_port.slave, TCSANOW, &mine));
    ASSERT_EQ(0, tcgetattr(open_port.slave, &mine));
    ASSERT_EQ(0, ioctl(held.slave, TIOCEXCL));
    termios held_before;
    ASSERT_EQ(0, tcgetattr(held.slave, &held_before));

    Child osci({OSCI_BIN}, {"OSCI_PORTS=" + open_port.path + ":" + held.path}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("OSCI no found \n", 30000)) << osci.output();
    const std::string &out = osci.output();
    EXPECT_NE(std::string::npos, out.find("->busqueda>" + open_port.path)) << out;
    EXPECT_NE(std::string::npos, out.find("Port " + held.path + " is in use by another program\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("->busqueda>" + held.path)) << out;

    termios after;
    ASSERT_EQ(0, tcgetattr(open_port.slave, &after));
    EXPECT_TRUE(SameSettings(mine, after)) << "the probed port's settings put back";
    EXPECT_FALSE(open_port.Exclusive()) << "the program's own exclusive flag released";
    EXPECT_FALSE(open_port.Written().empty()) << "the probed port did get the probe";
    EXPECT_TRUE(held.Exclusive()) << "the owner's exclusive flag kept";
    EXPECT_EQ("", held.Written()) << "nothing written into a held port";
    ASSERT_EQ(0, tcgetattr(held.slave, &after));
    EXPECT_TRUE(SameSettings(held_before, after));

    ASSERT_TRUE(win.Find(5000));
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(8000));
}

TEST_F(Process, F2KeepsThePictureWithItsFrame)
{
    Child sim({OSCI_SIM_BIN, "--fast"}, {}, "", /*capture_stderr=*/true);
    std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty()) << sim.output();
    Child osci({OSCI_BIN}, {"OSCI_PORTS=" + path}, OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", 15000)) << osci.output();
    ASSERT_TRUE(win.Find(5000));
    // One triggered frame, then nothing changes on screen.
    win.Click(24, 392); // "Tri. DOWN"
    usleep(1500 * 1000);
    X11Window::Shot before = win.Capture();
    ASSERT_GT(before.Count(kRed, 30, 0, 799, 269), 700) << "a frame on screen";
    win.Key("F2");
    usleep(800 * 1000);
    ASSERT_TRUE(win.Find(5000));
    X11Window::Shot after = win.Capture();
    ASSERT_EQ(before.px.size(), after.px.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < before.px.size(); ++i)
        if (!(before.px[i] == after.px[i])) {
            if (first < 0)
                first = static_cast<int>(i);
            ++differ;
        }
    EXPECT_EQ(0, differ) << "first at (" << first % 800 << ", " << first / 800 << ")";
    win.Key("Escape");
    EXPECT_EQ(0, osci.Wait(8000));
}

// No X display: a terminal lets SDL fall back to a text-mode driver, and
// without one SDL finds no driver at all; either way one line and status 1.
struct NoDisplayCase {
    const char *name;
    const char *term;
};
void PrintTo(const NoDisplayCase &c, std::ostream *os) { *os << c.name; }

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoAndEndsWithStatus1)
{
    Child osci({OSCI_BIN}, {"DISPLAY", "SDL_VIDEODRIVER", GetParam().term, kNoPort}, OSCI_BUILD_DIR);
    EXPECT_EQ(1, osci.Wait(20000)) << osci.output();
    EXPECT_EQ(1, CountOf(osci.output(),
                         "No display found: osci needs a window system (is DISPLAY set?)\n"))
        << osci.output();
}

INSTANTIATE_TEST_SUITE_P(Process, NoDisplay,
                         ::testing::Values(NoDisplayCase{"TextTerminal", "TERM=xterm"},
                                           NoDisplayCase{"NoTerminal", "TERM"}),
                         [](const ::testing::TestParamInfo<NoDisplayCase> &i) { return i.param.name; });

} // namespace
