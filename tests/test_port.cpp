// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port layer: its diagnostics and results over a scripted back
// end, and the Linux back end against real pseudo-terminals, whose device
// side starts in cooked mode like a freshly plugged adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <vector>
#include <unistd.h>

#include "actions.h"
#include "device.h"
#include "fake_port.h"
#include "host_reader.h"
#include "port.h"
#include "screen_fixture.h"

namespace {


std::string AllByteValues()
{
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<char>(i);
    return s;
}

// Reads from fd until n bytes have come or timeout_ms has passed.
std::string ReadFd(int fd, size_t n, int timeout_ms)
{
    std::string out;
    auto t0 = Clock::now();
    while (out.size() < n) {
        long left = timeout_ms - MsSince(t0);
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[1024];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Whether two terminal settings are the same in every field (the struct has
// padding, so it is not compared as bytes).
bool SameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void WriteFd(int fd, const std::string &s)
{
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}


// What fn prints on standard output. The checks stay outside the capture,
// where their failure messages can be seen.
template <typename Fn>
std::string Printed(Fn fn)
{
    StdoutCapture out;
    fn();
    return out.Take();
}

// IniRs232 with its "YES--" line kept out of the test's output.
int OpenQuietly()
{
    int r = 0;
    Printed([&] { r = IniRs232(); });
    return r;
}

// The layer's state around each test: real back end, no port open.
class PortState : public RealPortTest {};

// A pseudo-terminal whose device side the test keeps open too, as the
// simulator does; MODEMDEVICE names the device side.
class PtyPort : public PortState {
protected:
    void SetUp() override
    {
        PortState::SetUp();
        ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
        TheDevice().MODEMDEVICE = name_;
    }
    void TearDown() override
    {
        PortState::TearDown();
        CloseMaster();
        if (slave_ >= 0)
            close(slave_);
    }
    void CloseMaster()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    int Exclusive()
    {
        int on = -1;
        EXPECT_EQ(ioctl(slave_, TIOCGEXCL, &on), 0);
        return on;
    }
    // Whether the advisory lock on the device is free (taken and released).
    bool LockFree()
    {
        int fd = open(name_, O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return ok;
    }
    int master_ = -1;
    int slave_ = -1;
    char name_[128] = {};
};

} // namespace

// ---- Open and close ----------------------------------------------------

TEST_F(PtyPort, OpensAndClosesTwice)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int r = 0;
        EXPECT_EQ(Printed([&] { r = IniRs232(); }), "YES-- " + std::string(name_) + " \n");
        EXPECT_EQ(r, 0);
        EXPECT_NE(TheDevice().hSerial, nullptr);
        EXPECT_EQ(Exclusive(), 1);
        EXPECT_FALSE(LockFree());
        EXPECT_EQ(Printed([&] { r = CloseRs232(); }), "");
        EXPECT_EQ(r, 0);
        EXPECT_EQ(TheDevice().hSerial, nullptr);
        // The hold is released, or a user who is not root could not reopen
        // the port that the search has just found.
        EXPECT_EQ(Exclusive(), 0);
        EXPECT_TRUE(LockFree());
        EXPECT_EQ(Printed([&] { r = CloseRs232(); }), "");
        EXPECT_EQ(r, 0);
    }
}

TEST_F(PortState, NameWithoutPortFailsSilently)
{
    const char *names[] = {"/dev/osci-no-such-port", "", "/nonexistent-dir/ttyUSB0", nullptr};
    for (const char *name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        TheDevice().MODEMDEVICE = name;
        int r = 0;
        EXPECT_EQ(Printed([&] { r = IniRs232(); }), "");
        EXPECT_EQ(r, -1);
        EXPECT_EQ(TheDevice().hSerial, nullptr);
    }
}

TEST_F(PtyPort, PortHeldElsewhereIsRefusedAndLeftAsItWas)
{
    // Other programs' holds: an exclusive flag alone (which root passes, so
    // only its test refuses the port when the tests run as root), or the
    // flag and the advisory lock, as this program takes them.
    const struct { const char *what; bool lock; } cases[] = {
        {"exclusive flag", false},
        {"flag and lock", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int other = open(name_, O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
        if (c.lock) {
            ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        }
        termios before;
        ASSERT_EQ(tcgetattr(slave_, &before), 0);
        int r = 0;
        EXPECT_EQ(Printed([&] { r = IniRs232(); }),
                  "Port " + std::string(name_) + " is in use by another program\n");
        EXPECT_EQ(r, -1);
        EXPECT_EQ(TheDevice().hSerial, nullptr);
        // The holder's flag stays set, and nothing was changed or written.
        EXPECT_EQ(Exclusive(), 1);
        termios after;
        ASSERT_EQ(tcgetattr(slave_, &after), 0);
        EXPECT_TRUE(SameSettings(before, after));
        EXPECT_EQ(ReadFd(master_, 1, 50), "");
        ioctl(other, TIOCNXCL);
        close(other);
    }

    // Our own hold refuses a second opener in turn.
    int r = 0;
    Printed([&] { r = IniRs232(); });
    ASSERT_EQ(r, 0);
    SerialBackend::OpenError why = SerialBackend::kOpenOk;
    EXPECT_EQ(PosixSerialBackend().Open(name_, &why), nullptr);
    EXPECT_EQ(why, SerialBackend::kBusy);
}

// A probed port that is not the device gets back the settings it had: here
// cooked, 9600 baud, with flow control and echo, as a terminal would have.
TEST_F(PtyPort, CloseRestoresTheSettingsFoundAtOpen)
{
    termios before;
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    before.c_cflag |= CRTSCTS;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave_, &before), 0);

    ASSERT_EQ(OpenQuietly(), 0);
    termios during;
    ASSERT_EQ(tcgetattr(slave_, &during), 0);
    EXPECT_EQ(cfgetospeed(&during), B115200) << "raw 115200 while open";
    CloseRs232();

    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_EQ(cfgetospeed(&after), B9600);
}

// The terminal the program runs in, as its own name or as /dev/tty, is
// skipped with a line and left untouched. The program's side runs in a child
// that makes the pseudo-terminal its controlling terminal.
TEST_F(PtyPort, OwnTerminalIsSkippedWithALine)
{
    termios before;
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    for (const char *name : {static_cast<const char *>(name_), "/dev/tty"}) {
        SCOPED_TRACE(name);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            setsid();
            int tty = open(name_, O_RDWR); // becomes the controlling terminal
            if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
                _exit(100);
            dup2(out[1], 1);
            TheDevice().MODEMDEVICE = name;
            int r = IniRs232();
            fflush(stdout);
            _exit(r == -1 && TheDevice().hSerial == nullptr ? 0 : 101);
        }
        close(out[1]);
        std::string printed = ReadFd(out[0], 200, 5000);
        close(out[0]);
        int st = -1;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        EXPECT_EQ(printed, "Port " + std::string(name) + " is the terminal osci runs in: skipped\n");
    }
    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    EXPECT_EQ(Exclusive(), 0);
}

// What a user who is not root gets from opening the port: the open's cause
// as the back end reports it, seen from a child process that has dropped
// root's rights.
static SerialBackend::OpenError OpenAsOtherUser(const char *name)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        SerialBackend::OpenError why = SerialBackend::kOpenOk;
        void *h = PosixSerialBackend().Open(name, &why);
        if (h != nullptr)
            PosixSerialBackend().Close(h);
        _exit(why);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return static_cast<SerialBackend::OpenError>(WIFEXITED(st) ? WEXITSTATUS(st) : 101);
}

TEST_F(PtyPort, OtherUsersAreRefusedWhileOpenAndDeniedWithoutRights)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(chmod(name_, 0666), 0);
    EXPECT_EQ(OpenAsOtherUser(name_), SerialBackend::kOpenOk);
    ASSERT_EQ(OpenQuietly(), 0);
    EXPECT_EQ(OpenAsOtherUser(name_), SerialBackend::kBusy);
    CloseRs232();
    // Released: the port the search has just closed can be opened again.
    EXPECT_EQ(OpenAsOtherUser(name_), SerialBackend::kOpenOk);

    ASSERT_EQ(chmod(name_, 0600), 0);
    EXPECT_EQ(OpenAsOtherUser(name_), SerialBackend::kPermissionDenied);
}

// A port file that gives this user no rights at all (mode 000; 600 of
// another user) is refused with a line that says so. Root passes every
// permission check, so as root the open runs in a child that has dropped to
// nobody (65534), to whom the pseudo-terminal, root's, is another user's;
// otherwise the test's own user opens its own pseudo-terminal at mode 000.
TEST_F(PtyPort, PortWithoutAnyRightsIsRefusedWithALine)
{
    const bool root = geteuid() == 0;
    std::vector<mode_t> modes = {0000};
    if (root)
        modes.push_back(0600);
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(name_, mode), 0);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(100);
            dup2(out[1], 1);
            int r = IniRs232();
            fflush(stdout);
            _exit(r == -1 && TheDevice().hSerial == nullptr && LastOpenRefusal() == SerialBackend::kPermissionDenied
                      ? 0
                      : 101);
        }
        close(out[1]);
        std::string printed = ReadFd(out[0], 200, 5000);
        close(out[0]);
        int st = -1;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        EXPECT_EQ(printed, "Permission denied on " + std::string(name_) + "\n");
    }
}

TEST_F(PtyPort, UnsupportedSpeedFailsAndReleasesPort)
{
    TheDevice().MiBAUDIOS = 12345;
    int r = 0;
    EXPECT_EQ(Printed([&] { r = IniRs232(); }), "Error get Status2!!\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(TheDevice().hSerial, nullptr);
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(Exclusive(), 0);
}

TEST_F(PortState, FileThatIsNoPortFailsOnSettings)
{
    char path[] = "/tmp/osci-port-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TheDevice().MODEMDEVICE = path;
    int r = 0;
    EXPECT_EQ(Printed([&] { r = IniRs232(); }), "Error get Status!! " + std::string(path) + "\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(TheDevice().hSerial, nullptr);
    unlink(path);
}

// The device side starts cooked; IniRs232 must leave it raw 8N1 at the speed
// MiBAUDIOS had when the port was opened, with hardware flow control as the
// port reported it.
TEST_F(PtyPort, OpenSetsRawModeAndSpeedOfMiBAUDIOS)
{
    const struct { bool rtscts; int32_t baud; speed_t speed; } cases[] = {
        {true, 115200, B115200},
        {false, 9600, B9600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.baud);
        termios before;
        ASSERT_EQ(tcgetattr(slave_, &before), 0);
        if (c.rtscts)
            before.c_cflag |= CRTSCTS;
        else
            before.c_cflag &= ~CRTSCTS;
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);

        TheDevice().MiBAUDIOS = c.baud;
        int r = 0;
        Printed([&] { r = IniRs232(); });
        ASSERT_EQ(r, 0);
        TheDevice().MiBAUDIOS = 4800;  // too late for the port already open

        termios t;
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT | PARMRK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);

        EXPECT_EQ(TheDevice().dcbSerialParams.BaudRate, static_cast<uint32_t>(c.baud));
        EXPECT_EQ(TheDevice().dcbSerialParams.ByteSize, 8);
        EXPECT_EQ(TheDevice().dcbSerialParams.Parity, 0);
        EXPECT_EQ(TheDevice().dcbSerialParams.StopBits, 0);
        EXPECT_EQ(TheDevice().time_out.ReadIntervalTimeout, 10u);
        EXPECT_EQ(TheDevice().time_out.ReadTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(TheDevice().time_out.ReadTotalTimeoutConstant, 2u);
        EXPECT_EQ(TheDevice().time_out.WriteTotalTimeoutMultiplier, 2u);
        EXPECT_EQ(TheDevice().time_out.WriteTotalTimeoutConstant, 50u);
        CloseRs232();
    }
}

// ---- Reads -------------------------------------------------------------

TEST_F(PtyPort, IdleReadReturnsNothingAfterItsTimeout)
{
    ASSERT_EQ(OpenQuietly(), 0);
    TheDevice().Binput2[0] = 0x5A;
    int r = 0;
    long ms = 0;
    EXPECT_EQ(Printed([&] {
                  auto t0 = Clock::now();
                  r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
                  ms = MsSince(t0);
              }),
              "");
    EXPECT_EQ(r, -2);
    EXPECT_EQ(TheDevice().Binput2[0], 0x5A);
    // It waits out its 3 ms instead of returning at once, and does not
    // block beyond (the bound only catches a read that hangs).
    EXPECT_GE(ms, 2);
    EXPECT_LT(ms, 1000);
}

TEST_F(PtyPort, BurstIsTakenOneBytePerCall)
{
    ASSERT_EQ(OpenQuietly(), 0);
    std::string burst;
    for (int i = 0; i < 300; ++i)
        burst += static_cast<char>('A' + i % 26);
    WriteFd(master_, burst);
    TheDevice().Binput2[1] = 0xEE;
    std::string got;
    int after = 0;
    EXPECT_EQ(Printed([&] {
                  got = ReadHost(burst.size(), 2000);
                  after = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
              }),
              "");
    EXPECT_EQ(got, burst);
    EXPECT_EQ(TheDevice().Binput2[1], 0xEE);  // one byte per call, nothing beyond it
    EXPECT_EQ(after, -2);
}

TEST_F(PtyPort, BytesFromBeforeTheOpenAreDropped)
{
    // Received under other settings (cooked, another speed): noise.
    WriteFd(master_, "stale\n");
    ASSERT_EQ(OpenQuietly(), 0);
    EXPECT_EQ(ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1), -2);
    WriteFd(master_, "OK\r\n");
    EXPECT_EQ(ReadHost(4, 2000), "OK\r\n");
}

TEST_F(PtyPort, ReadAndWriteFailPromptlyAndQuietlyOnceThePeerHasGone)
{
    ASSERT_EQ(OpenQuietly(), 0);
    ASSERT_EQ(ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1), -2);
    EXPECT_FALSE(PortLost()) << "a timeout is not a loss";
    CloseMaster();
    // The acquisition keeps reading while the result is positive: every
    // call must fail, never hand out phantom bytes. The loss is said once,
    // by the link, so the calls themselves print nothing.
    int results[5] = {};
    long ms = 0;
    std::string printed = Printed([&] {
        auto t0 = Clock::now();
        for (int &r : results)
            r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
        PrintSerial("VOL=\n");
        PurgeSerial();
        ms = MsSince(t0);
    });
    for (int r : results)
        EXPECT_EQ(r, -1);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(PortLost());
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(TheDevice().hSerial, nullptr);
    EXPECT_FALSE(PortLost());
}

TEST_F(PtyPort, WriteToTheGonePeerIsALossToo)
{
    ASSERT_EQ(OpenQuietly(), 0);
    CloseMaster();
    EXPECT_EQ(Printed([] { PrintSerial("GETUP=\n"); }), "");
    EXPECT_TRUE(PortLost());
}

TEST_F(PtyPort, PurgeDropsWhatWaitsAndKeepsWhatComesAfter)
{
    ASSERT_EQ(OpenQuietly(), 0);
    WriteFd(master_, std::string(600, 'o'));
    // Part of it already in the back end's read-ahead, the rest in the driver.
    ASSERT_EQ(ReadHost(10, 2000), std::string(10, 'o'));
    usleep(50 * 1000);
    PurgeSerial();
    EXPECT_EQ(ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1), -2);
    WriteFd(master_, "new");
    EXPECT_EQ(ReadHost(3, 2000), "new");
}

TEST(PosixBackend, WhichErrorsMeanTheDeviceHasGone)
{
    const struct { int err; bool gone; } cases[] = {
        {EIO, true},      {ENXIO, true},  {ENODEV, true}, {EAGAIN, false},
        {EINTR, false},   {EBADF, false}, {EINVAL, false}, {ENOMEM, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PosixErrorMeansGone(c.err), c.gone) << strerror(c.err);
}

TEST(PosixBackend, ExistsFollowsSymbolicLinks)
{
    char dir[] = "/tmp/osci-exists-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/dev", link = std::string(dir) + "/link";
    SerialBackend &b = PosixSerialBackend();
    EXPECT_FALSE(b.Exists(link.c_str()));
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(b.Exists(link.c_str())) << "a dangling link is no device";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(b.Exists(link.c_str()));
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// ---- Writes ------------------------------------------------------------

TEST_F(PtyPort, PrintSerialSendsTheTextExactly)
{
    ASSERT_EQ(OpenQuietly(), 0);
    EXPECT_EQ(Printed([] { PrintSerial("GETUP=\n"); }), "");
    EXPECT_EQ(ReadFd(master_, 100, 200), "GETUP=\n");  // no CR added
    EXPECT_EQ(Printed([] {
                  PrintSerial("DIV16");
                  PrintSerial("\n");
              }),
              "");
    EXPECT_EQ(ReadFd(master_, 100, 200), "DIV16\n");
    EXPECT_EQ(Printed([] { PrintSerial(""); }), "");
    EXPECT_EQ(ReadFd(master_, 1, 100), "");
}

TEST_F(PtyPort, EveryByteValuePassesUnchangedBothWays)
{
    ASSERT_EQ(OpenQuietly(), 0);
    const std::string all = AllByteValues();
    EXPECT_EQ(Printed([&] { WriteSerie(TheDevice().hSerial, all.data(), static_cast<int>(all.size())); }), "");
    EXPECT_EQ(ReadFd(master_, 512, 500), all);

    WriteFd(master_, all);
    std::string got;
    EXPECT_EQ(Printed([&] { got = ReadHost(all.size(), 2000); }), "");
    EXPECT_EQ(got, all);
    // Nothing echoed back to the device either.
    EXPECT_EQ(ReadFd(master_, 1, 100), "");
}

TEST_F(PortState, NoPortOpenReportsEachWriteAndRead)
{
    ASSERT_EQ(TheDevice().hSerial, nullptr);
    int wrote = 0, read = 0, closed = -1;
    EXPECT_EQ(Printed([&] {
                  PrintSerial("GETUP=\n");
                  wrote = WriteSerie(TheDevice().hSerial, "DIV16", 5);
                  read = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
                  closed = CloseRs232();
              }),
              "Error mandado Bytes 0   \nError mandado Bytes 0   \nError leyendo Bytes 0 \n");
    EXPECT_EQ(wrote, 1);
    EXPECT_EQ(read, -1);
    EXPECT_EQ(closed, 0);
}

// ---- The layer's logic over a scripted back end --------------------------

namespace {

class FailingPort : public FakePort {
public:
    bool fail_get = false, fail_set = false, fail_timeouts = false;
    bool GetParams(void *h, PortParams *p) override
    {
        return !fail_get && FakePort::GetParams(h, p);
    }
    bool SetParams(void *h, const PortParams &p) override
    {
        return !fail_set && FakePort::SetParams(h, p);
    }
    bool SetTimeouts(void *h, const PortTimeouts &t) override
    {
        return !fail_timeouts && FakePort::SetTimeouts(h, t);
    }
};

} // namespace

TEST_F(PortState, OpenFailuresSayWhatHappened)
{
    FakePort fake;
    fake.Add("missing").exists = false;
    fake.Add("busy").busy = true;
    fake.Add("denied").permission_denied = true;
    FakePort::Device &uucp = fake.Add("uucp-port");
    uucp.permission_denied = true;
    uucp.group = "uucp";
    FakePort::Device &nobody = fake.Add("root-only");
    nobody.permission_denied = true;
    nobody.group = "";
    const struct { const char *name; const char *printed; } cases[] = {
        {"missing", ""},
        {"busy", "Port busy is in use by another program\n"},
        {"denied", "Permission denied on denied: add your user to the group dialout and log in "
                   "again\n"},
        {"uucp-port", "Permission denied on uucp-port: add your user to the group uucp and log in "
                      "again\n"},
        // No group may open it: joining one would not help, but the user
        // still learns why the port is passed over.
        {"root-only", "Permission denied on root-only\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TheDevice().MODEMDEVICE = c.name;
        int r = 0;
        EXPECT_EQ(Printed([&] { r = IniRs232(); }), c.printed);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(TheDevice().hSerial, nullptr);
    }
}

// The group that the Linux back end names is the device file's own, and
// none for a file without group rights.
TEST_F(PtyPort, PermissionGroupIsTheDevicesOwnGroup)
{
    struct stat st;
    ASSERT_EQ(stat(name_, &st), 0);
    const group *g = getgrgid(st.st_gid);
    const std::string owner = g != nullptr ? g->gr_name : std::to_string(st.st_gid);
    const struct { mode_t mode; std::string group; } cases[] = {
        {0660, owner}, {0620, ""}, {0600, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(name_, c.mode), 0);
        EXPECT_EQ(PosixSerialBackend().PermissionGroup(name_), c.group);
    }
}

TEST_F(PortState, SettingsFailuresFollowTheTable)
{
    const struct {
        const char *what;
        bool get, set, timeouts;
        int result;
        const char *printed;
    } cases[] = {
        {"read settings", true, false, false, -1, "Error get Status!! fake0\n"},
        {"write settings", false, true, false, -1, "Error get Status2!!\n"},
        {"timeouts", false, false, true, 0, "Error SetCommTimeouts \nYES-- fake0 \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FailingPort fake;
        fake.Add("fake0");
        fake.fail_get = c.get;
        fake.fail_set = c.set;
        fake.fail_timeouts = c.timeouts;
        TheDevice().MODEMDEVICE = "fake0";
        int r = 0;
        EXPECT_EQ(Printed([&] { r = IniRs232(); }), c.printed);
        EXPECT_EQ(r, c.result);
        // A failed open leaves nothing open, in the layer or the back end.
        EXPECT_EQ(TheDevice().hSerial != nullptr, c.result == 0);
        EXPECT_EQ(fake.open_device() != nullptr, c.result == 0);
        CloseRs232();
    }
}

TEST_F(PortState, ALossIsQuietAndRememberedOtherFailuresReport)
{
    const struct {
        const char *what;
        bool hung_up, failing;
        int read;
        const char *printed;
        bool lost;
    } cases[] = {
        {"timeout", false, false, -2, "", false},
        {"hang-up", true, false, -1, "", true},
        {"other failure", false, true, -1, "Error leyendo Bytes 0 \nError mandado Bytes 0   \n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakePort fake;
        FakePort::Device &d = fake.Add("fake0");
        TheDevice().MODEMDEVICE = "fake0";
        ASSERT_EQ(OpenQuietly(), 0);
        d.hung_up = c.hung_up;
        d.failing = c.failing;
        int r = 0;
        EXPECT_EQ(Printed([&] {
                      r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1);
                      PrintSerial("GETUP=\n");
                  }),
                  c.printed);
        EXPECT_EQ(r, c.read);
        EXPECT_EQ(PortLost(), c.lost);
        CloseRs232();
        EXPECT_FALSE(PortLost());
    }
}

// A retry of a refused port is quiet while the refusal stays what it was,
// and says a new one; the silence holds for one opening only.
TEST_F(PortState, ARetrySaysOnlyARefusalThatChanged)
{
    FakePort fake;
    FakePort::Device &d = fake.Add("p");
    TheDevice().MODEMDEVICE = "p";
    const char busy[] = "Port p is in use by another program\n";
    const char denied[] = "Permission denied on p: add your user to the group dialout and log in again\n";
    const struct {
        const char *what;
        bool busy, denied;
        SerialBackend::OpenError silence;
        const char *printed;
        SerialBackend::OpenError refusal;
    } steps[] = {
        {"first refusal", true, false, SerialBackend::kOpenOk, busy, SerialBackend::kBusy},
        {"the same again", true, false, SerialBackend::kBusy, "", SerialBackend::kBusy},
        {"another one", false, true, SerialBackend::kBusy, denied, SerialBackend::kPermissionDenied},
        {"unsilenced", false, true, SerialBackend::kOpenOk, denied, SerialBackend::kPermissionDenied},
        {"free", false, false, SerialBackend::kPermissionDenied, "YES-- p \n", SerialBackend::kOpenOk},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        d.busy = s.busy;
        d.permission_denied = s.denied;
        SilenceRefusal(s.silence);
        EXPECT_EQ(Printed([] { IniRs232(); }), s.printed);
        EXPECT_EQ(LastOpenRefusal(), s.refusal);
        CloseRs232();
    }
    // The silence was used up by the opening it was meant for.
    SilenceRefusal(SerialBackend::kBusy);
    EXPECT_EQ(Printed([] { IniRs232(); }), "YES-- p \n");
    CloseRs232();
    d.busy = true;
    EXPECT_EQ(Printed([] { IniRs232(); }), busy);
}

// The stop check ends a long wait within one slice of it; without it the
// wait is whole.
TEST_F(PortState, StopCheckCutsADelayShort)
{
    FakePort fake;
    static FakePort *clock = nullptr;
    clock = &fake;
    SetDeviceStopCheck([] { return clock->now() >= 230; });
    DelayMs(5000);
    EXPECT_GE(fake.now(), 230);
    EXPECT_LE(fake.now(), 280);
    SetDeviceStopCheck(nullptr);
    const long t = fake.now();
    DelayMs(5000);
    EXPECT_EQ(fake.now() - t, 5000);
    clock = nullptr;
}

TEST_F(PortState, DelayGoesThroughTheBackEndClock)
{
    FakePort fake;
    DelayMs(1500);
    DelayMs(100);
    EXPECT_EQ(fake.now(), 1600);
}

TEST_F(PortState, ChangingBackEndClosesThePortItOpened)
{
    {
        FakePort fake;
        fake.Add("fake0");
        TheDevice().MODEMDEVICE = "fake0";
        ASSERT_EQ(OpenQuietly(), 0);
    }
    // The fake's handle must not reach the real back end.
    EXPECT_EQ(TheDevice().hSerial, nullptr);
    int r = 0;
    EXPECT_EQ(Printed([&] { r = ReadSerie(TheDevice().hSerial, TheDevice().Binput2, 1); }), "Error leyendo Bytes 0 \n");
    EXPECT_EQ(r, -1);
}

TEST(PosixBackend, CandidateNamesAreThisSystemsSerialDevices)
{
    const char *names[16] = {};
    ASSERT_EQ(PosixSerialBackend().DefaultNames(names, 16), 12);
    const char *expected[12] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                                "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3",
                                "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3"};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(names[i], expected[i]) << i;
}
