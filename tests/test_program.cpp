// The real program's start-up failures and its start-up conversation, run as
// a child process on SDL's dummy video driver (no display needed).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "child.h"

namespace {

std::string TempDir()
{
    char tmpl[] = "/tmp/osci-test-XXXXXX";
    char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

long Ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const std::vector<std::string> kDummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

TEST(Program, MissingFontEndsWithStatus2)
{
    struct stat st;
    if (stat(OSCI_DATADIR_FONT, &st) == 0)
        GTEST_SKIP() << "an installed font at " OSCI_DATADIR_FONT " would be found";
    std::string dir = TempDir();
    Child osci({OSCI_BIN}, kDummy, dir);
    EXPECT_EQ(2, osci.Wait(10000));
    EXPECT_NE(std::string::npos, osci.output().find("Error cargando Font\n"));
    EXPECT_EQ(std::string::npos, osci.output().find("Font1"));
    rmdir(dir.c_str());
}

TEST(Program, UnknownVideoDriverEndsWithStatus1)
{
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=no-such-driver"}, OSCI_BUILD_DIR);
    EXPECT_EQ(1, osci.Wait(10000));
}

TEST(Program, NoDeviceRunsAndEndsNormally)
{
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            "OSCI_PORTS=/nonexistent/ttyA:/nonexistent/ttyB"},
               OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("No Osci -1\n", 10000)) << osci.output();
    // The panel's two timebase writes go to no port and say so.
    ASSERT_TRUE(osci.WaitFor("Error mandado Bytes 0   \n", 5000)) << osci.output();
    EXPECT_EQ(0u, osci.output().find("Profundidad bit=32  byte=4\nSearch serial\n"
                                     "Test Port /nonexistent/ttyA\n"
                                     "Test Port /nonexistent/ttyB\n"
                                     "OSCI no found \nNo Osci -1\n"))
        << osci.output();
    usleep(200 * 1000);
    EXPECT_TRUE(osci.Running());
    // SDL turns SIGTERM into a quit event: the loop ends, pauses 500 ms.
    long t0 = Ms();
    osci.Signal(SIGTERM);
    EXPECT_EQ(0, osci.Wait(10000));
    EXPECT_GE(Ms() - t0, 500);
}

TEST(Program, FindsSimulatedDeviceAndMeasuresReference)
{
    Child sim({OSCI_SIM_BIN, "--fast"});
    std::string path = StartSimulator(sim);
    ASSERT_FALSE(path.empty());
    Child osci({OSCI_BIN}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                            "OSCI_PORTS=/nonexistent/ttyA:" + path},
               OSCI_BUILD_DIR);
    ASSERT_TRUE(osci.WaitFor("Test 3v3=", 15000)) << osci.output();
    ASSERT_TRUE(osci.WaitFor("\n", 1000));
    const std::string &out = osci.output();
    EXPECT_NE(std::string::npos, out.find("OSCI= found at " + path + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("YES-- " + path + " \n")) << out;
    EXPECT_NE(std::string::npos, out.find("Test 3V3Test 3v3=168\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("No Osci"));
    osci.Signal(SIGTERM);
    EXPECT_EQ(0, osci.Wait(10000));
}

} // namespace
