// SPDX-License-Identifier: GPL-3.0-or-later
// settings.cpp - the settings file: its text, its checks, its atomic write,
// and the settings taken from and given to the panel and the device.
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions.h"
#include "analysis_keys.h"
#include "averaging.h"
#include "cursors.h"
#include "discovery.h"
#include "frequency_view.h"
#include "globals.h"
#include "log.h"
#include "objetos.h"
#include "panel.h"
#include "process.h"
#include "protocol.h"
#include "scope.h"
#include "screen_keys.h"

namespace {

// The first line; a file without it is not ours. The number changes only
// when a value's meaning does, not when a key is added.
const char kFirstLine[] = "# osci settings, format 1";
// SettingsPath() joins this to the folder, so reading and writing go to the same file.
const char kFileName[] = "settings.conf";
// Far above any file of ours: a bigger one is not read at all.
const size_t kMaxBytes = 64 * 1024;
const size_t kMaxPortName = 4095;

// Indexed by ViewKind: SettingsText() writes kViews[view] and TakeLine() casts the index found
// back to the enum. A new view needs its word at the same position and the count 3 in TakeLine()
// raised.
const char *const kViews[] = {"time", "xy", "spectrum"};
// In the order of CursorKind, for the same two-way use; TakeLine() passes the count 4 by hand.
const char *const kCursorNames[] = {"off", "time", "level", "both"};

const char *OnOff(bool on)
{
    return on ? "on" : "off";
}

// Spaces, tabs and carriage returns go from both ends, so a file saved with CRLF line ends reads
// the same. A string of blanks only gives b == e and comes back empty.
std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// A whole decimal integer within [lo, hi]; nothing else (no sign but '-',
// no spaces, no fraction) is one.
bool IntIn(const std::string &v, int lo, int hi, int *out)
{
    size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0;
    // Refuses the empty string and a lone "-", where no digit follows. At most nine digits get
    // through, so strtol() below cannot overflow and the result fits an int.
    if (i == v.size() || v.size() - i > 9)
        return false;
    for (size_t k = i; k < v.size(); ++k)
        if (v[k] < '0' || v[k] > '9')
            return false;
    const long n = strtol(v.c_str(), nullptr, 10);
    if (n < lo || n > hi)
        return false;
    *out = static_cast<int>(n);
    return true;
}

// A finite number within [lo, hi], bounds included; *out is untouched when the answer is false.
bool RealIn(const std::string &v, double lo, double hi, double *out)
{
    if (v.empty() || v.size() > 40)
        return false;
    char *end = nullptr;
    // strtod() sets errno on a range error but never clears it, so an older error would make a
    // good value look wrong.
    errno = 0;
    const double d = strtod(v.c_str(), &end);
    // `end` short of the text's end means trailing characters, as in "1.5s". strtod() also takes
    // "inf" and "nan"; isfinite() turns those away, and a NaN would otherwise pass both range
    // comparisons.
    if (errno != 0 || end != v.c_str() + v.size() || !std::isfinite(d) || d < lo || d > hi)
        return false;
    *out = d;
    return true;
}

// The index i < n whose name(i) is v: a value the file writes as a name.
template <class Name> bool IndexIn(const std::string &v, int n, Name name, int *out)
{
    for (int i = 0; i < n; ++i)
        if (v == name(i)) {
            *out = i;
            return true;
        }
    return false;
}

// Made from the divisor itself, so the file says DIV16 where Settings holds index 3. `i` must be 0
// to 5.
std::string TimebaseName(int i)
{
    return "DIV" + std::to_string(proto::kDivisors[i]);
}

// Device paths are absolute; a control character has no place in one.
bool PortIn(const std::string &v, std::string *out)
{
    if (v.empty() || v[0] != '/' || v.size() > kMaxPortName)
        return false;
    // Read as unsigned char, since where char is signed the bytes of a UTF-8 name would be
    // negative and count as control characters. Refusing those also keeps a line break out of the
    // value, which would split the line when written back.
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f)
            return false;
    *out = v;
    return true;
}

// The settings that are a whole number in a range.
struct IntKey {
    const char *key;
    // A pointer to member, so that one loop in TakeLine() can check and store each of these
    // settings.
    int Settings::*field;
    int lo, hi;
};
// These bounds are applied on reading only. SettingsText() writes its keys one by one, so a key
// added here needs its line there too.
const IntKey kIntKeys[] = {
    {"timer", &Settings::voltmeter_period, 7, 20},
    {"channels", &Settings::channels, 1, 2},
    {"trigger_level", &Settings::trigger_level, 0, 255},
    {"trigger_position", &Settings::trigger_position, 0, 799},
    {"zoom", &Settings::zoom, 1, 10},
    {"offset", &Settings::offset, 0, 100},
};

// The settings that are one of two words.
struct FlagKey {
    const char *key;
    bool Settings::*field;
    // The word for false, then the word for true: "style = point" sets `points`, "style = line"
    // clears it.
    const char *off, *on;
};
const FlagKey kFlagKeys[] = {
    {"trigger_point", &Settings::trigger_point, "off", "on"},
    {"normal_mode", &Settings::normal, "off", "on"},
    {"style", &Settings::points, "line", "point"},
};

// The cursors' places. A frame lasts well under a second at the slowest
// rate; a level cursor stays within reach of the 0 to 5 V inputs. They
// count only when all four are there.
struct PlaceKey {
    const char *key;
    double Settings::*field;
    double lo, hi;
};
// A row's position is also its index in `placed`. SettingsText() writes the places from this same
// table.
const PlaceKey kPlaceKeys[] = {
    {"cursor_t1", &Settings::cursor_t1_s, 0, 10},
    {"cursor_t2", &Settings::cursor_t2_s, 0, 10},
    {"cursor_v1", &Settings::cursor_v1_v, -10, 10},
    {"cursor_v2", &Settings::cursor_v2_v, -10, 10},
};
constexpr int kPlaces = sizeof kPlaceKeys / sizeof kPlaceKeys[0];

// One "key = value": false when the key is unknown or the value wrong.
// `placed` marks each cursor place read.
bool TakeLine(const std::string &key, const std::string &v, Settings *s, bool placed[kPlaces])
{
    for (const IntKey &k : kIntKeys)
        if (key == k.key)
            return IntIn(v, k.lo, k.hi, &(s->*k.field));
    for (const FlagKey &k : kFlagKeys)
        if (key == k.key) {
            if (v != k.off && v != k.on)
                return false;
            s->*k.field = v == k.on;
            return true;
        }
    // The assignment both marks the place and gives the result. The mark is not undone with the
    // rest of a wrong line: a good cursor_t1 followed by a bad one ends unmarked, and
    // ParseSettings() then drops all four places.
    for (int i = 0; i < kPlaces; ++i)
        if (key == kPlaceKeys[i].key)
            return placed[i] =
                       RealIn(v, kPlaceKeys[i].lo, kPlaceKeys[i].hi, &(s->*kPlaceKeys[i].field));
    int n = 0;
    if (key == "port")
        return PortIn(v, &s->port);
    if (key == "timebase")
        return IndexIn(v, 6, TimebaseName, &s->timebase);
    if (key == "mode")
        return IndexIn(v, 4, ModeName, &s->mode);
    if (key == "trigger_source") {
        if (v != "A0" && v != "A2")
            return false;
        s->trigger_source = v == "A2" ? 2 : 0;
        return true;
    }
    if (key == "view") {
        if (!IndexIn(v, 3, [](int i) { return kViews[i]; }, &n))
            return false;
        s->view = static_cast<ViewKind>(n);
        return true;
    }
    if (key == "cursors") {
        if (!IndexIn(v, 4, [](int i) { return kCursorNames[i]; }, &n))
            return false;
        s->cursors = static_cast<CursorKind>(n);
        return true;
    }
    // Off is kept as a depth of 1 but written as a word, so "averaging = 1" is refused. Between 4
    // and 64 only 4, 16 and 64 pass; 8 is in range and still wrong.
    if (key == "averaging") {
        if (v == "off") {
            s->averaging = 1;
            return true;
        }
        if (!IntIn(v, 4, 64, &n) || (n != 4 && n != 16 && n != 64))
            return false;
        s->averaging = n;
        return true;
    }
    // An unknown key counts as damage: ParseSettings() warns of it but goes on to the next line.
    return false;
}

std::string SettingsPath(const std::string &folder)
{
    return folder + "/" + kFileName;
}

void WarnDamaged(const std::string &path)
{
    LogMessage(LogLevel::Warning,
               "Settings file %s is damaged: the defaults are used for what it could not say\n",
               path.c_str());
}

// Each missing folder of `path`, made with mode 0700.
bool MakeFolders(const std::string &path)
{
    // Stops at each '/' and at the end, making the parents first: "/a/b" gives "/a" at p = 2 and
    // "/a/b" at p = 4. Starting at 1 skips the leading '/', which would give an empty name.
    for (size_t p = 1; p <= path.size(); ++p) {
        if (p < path.size() && path[p] != '/')
            continue;
        const std::string part = path.substr(0, p);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is accepted above even when a plain file holds the name, so the last part is checked
    // to be a folder. stat() follows links, so a link to a folder will do.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


// Whether the file is used at all. LoadSettings() clears it when no folder can be found, which
// makes ApplySettings() and SaveSettings() do nothing.
bool g_use = false;
std::string g_folder;
// What the file said, or the defaults. It stays unchanged after LoadSettings(), as
// CurrentSettings() falls back on it for what it cannot ask the device.
Settings g_loaded;

// A press on a widget, as the mouse gives it: the click's own path.
template <class W> void ClickOn(const W *w)
{
    // ClickDispatch() needs somewhere to put its quit flag; it is dropped here. The point is one
    // pixel in from the widget's x1, y1 corner.
    bool quit = false;
    ClickDispatch(w->x1 + 1, w->y1 + 1, quit);
}

} // namespace

// Compares field by field, so a new setting must be added here by hand or a difference in it goes
// unseen. The cursor places are compared exactly.
bool Settings::operator==(const Settings &o) const
{
    return port == o.port && timebase == o.timebase && voltmeter_period == o.voltmeter_period &&
           mode == o.mode && channels == o.channels && trigger_source == o.trigger_source &&
           trigger_point == o.trigger_point && trigger_level == o.trigger_level &&
           trigger_position == o.trigger_position && normal == o.normal && view == o.view &&
           zoom == o.zoom && offset == o.offset && points == o.points &&
           averaging == o.averaging && cursors == o.cursors &&
           cursor_places == o.cursor_places && cursor_t1_s == o.cursor_t1_s &&
           cursor_t2_s == o.cursor_t2_s && cursor_v1_v == o.cursor_v1_v &&
           cursor_v2_v == o.cursor_v2_v;
}

std::string SettingsText(const Settings &s)
{
    std::string t = std::string(kFirstLine) + "\n";
    auto line = [&t](const char *key, const std::string &value) {
        t += std::string(key) + " = " + value + "\n";
    };
    // Seventeen significant digits bring back the very same double: 0.1 is written
    // 0.10000000000000001. The longest such text fits both this buffer and the 40 characters
    // RealIn() allows.
    auto real = [](double d) {
        char b[40];
        snprintf(b, sizeof b, "%.17g", d);
        return std::string(b);
    };
    // An empty port gets no line, since PortIn() refuses an empty value and the next read would
    // report damage.
    if (!s.port.empty())
        line("port", s.port);
    line("timebase", TimebaseName(s.timebase));
    line("timer", std::to_string(s.voltmeter_period));
    line("mode", ModeName(s.mode));
    line("channels", std::to_string(s.channels));
    line("trigger_source", s.trigger_source == 2 ? "A2" : "A0");
    line("trigger_point", OnOff(s.trigger_point));
    line("trigger_level", std::to_string(s.trigger_level));
    line("trigger_position", std::to_string(s.trigger_position));
    line("normal_mode", OnOff(s.normal));
    line("view", kViews[static_cast<int>(s.view)]);
    line("zoom", std::to_string(s.zoom));
    line("offset", std::to_string(s.offset));
    line("style", s.points ? "point" : "line");
    line("averaging", s.averaging == 1 ? "off" : std::to_string(s.averaging));
    line("cursors", kCursorNames[static_cast<int>(s.cursors)]);
    // All four places or none, as ParseSettings() keeps them only when complete.
    if (s.cursor_places)
        for (const PlaceKey &k : kPlaceKeys)
            line(k.key, real(s.*k.field));
    return t;
}

Settings ParseSettings(const std::string &text, bool *damaged)
{
    *damaged = false;
    const size_t first_end = text.find('\n');
    // With no line break first_end is npos and the whole text is taken as the first line. Size is
    // checked here too, because ReadSettings() stops reading just past the limit and leaves the
    // refusal to this test.
    if (text.size() > kMaxBytes || Trim(text.substr(0, first_end)) != kFirstLine) {
        *damaged = true;
        return Settings();
    }
    Settings s;
    bool placed[kPlaces] = {};
    size_t start = first_end == std::string::npos ? text.size() : first_end + 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string l = Trim(text.substr(start, end - start));
        start = end + 1;
        if (l.empty() || l[0] == '#')
            continue;
        // Only the first '=' splits, so a value may hold others: "port = /dev/a=b" gives
        // "/dev/a=b". When a key comes twice the later good value wins.
        const size_t eq = l.find('=');
        if (eq == std::string::npos) {
            *damaged = true;
            continue;
        }
        // A wrong value leaves the default, not what it half set.
        Settings tried = s;
        if (TakeLine(Trim(l.substr(0, eq)), Trim(l.substr(eq + 1)), &tried, placed))
            s = tried;
        else
            *damaged = true;
    }
    // Missing places are not damage. With three of four read, all are set back to 0, so a
    // half-known set never reaches the cursors.
    s.cursor_places = std::all_of(placed, placed + kPlaces, [](bool p) { return p; });
    if (!s.cursor_places)
        s.cursor_t1_s = s.cursor_t2_s = s.cursor_v1_v = s.cursor_v2_v = 0;
    return s;
}

std::string SettingsFolder()
{
    // Only an absolute XDG_CONFIG_HOME counts; another is ignored.
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // A relative or empty value falls through to HOME.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/osci";
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/osci";
    return "";
}

Settings ReadSettings(const std::string &folder)
{
    const std::string path = SettingsPath(folder);
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has this name; the S_ISREG
    // check below then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // No file is the normal first run and gets no warning.
        if (errno != ENOENT)
            WarnDamaged(path);
        return Settings();
    }
    std::string text;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[4096];
    // Reads until the end or until the text exceeds kMaxBytes, so a huge file costs at most one
    // buffer beyond the limit.
    while (ok && text.size() <= kMaxBytes) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    bool damaged = !ok;
    // After a failed read the part already received is not parsed: the defaults are used whole.
    Settings s = ok ? ParseSettings(text, &damaged) : Settings();
    if (damaged)
        WarnDamaged(path);
    return s;
}

bool WriteSettings(const std::string &folder, const Settings &s)
{
    const std::string path = SettingsPath(folder);
    // Beside the final file, so that rename() stays within one file system. mkstemp() overwrites
    // the X's in place, hence a string that can be modified.
    std::string temp = path + ".XXXXXX";
    int fd = -1;
    bool ok = MakeFolders(folder) && (fd = mkstemp(&temp[0])) >= 0;
    if (ok) {
        // The data must be on disk before the rename, or a crash could leave the real name on an
        // incomplete file.
        ok = WriteAll(fd, SettingsText(s)) && fsync(fd) == 0;
        // close() stands first so that it runs even when the write failed; its own error counts as
        // a failure too.
        ok = close(fd) == 0 && ok;
        ok = ok && rename(temp.c_str(), path.c_str()) == 0;
        if (!ok)
            unlink(temp.c_str());
    }
    if (!ok) {
        LogMessage(LogLevel::Warning, "Settings not kept: %s: %s\n", path.c_str(),
                   strerror(errno));
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing here does not change the result: the new file is already in place under its name.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void UseSettingsFile(bool use)
{
    g_use = use;
}

// Must run before ApplySettings() and SaveSettings(), which use the folder and the values it
// stores.
void LoadSettings()
{
    g_loaded = Settings();
    if (!g_use)
        return;
    g_folder = SettingsFolder();
    if (g_folder.empty()) {
        LogMessage(LogLevel::Warning, "Settings not kept: no HOME or XDG_CONFIG_HOME\n");
        g_use = false;
        return;
    }
    g_loaded = ReadSettings(g_folder);
    SetRememberedPort(g_loaded.port);
}

void ApplySettings()
{
    if (!g_use)
        return;
    const Settings &s = g_loaded;
    bool changed = false;
    // The panel's values, as its boxes set them.
    if (s.voltmeter_period != Stimer->GetValue()) {
        Stimer->SetValue(s.voltmeter_period);
        SetVoltmeterPeriod(s.voltmeter_period);
        changed = true;
    }
    if (s.timebase != Sdivisor->GetValue()) {
        Sdivisor->SetValue(s.timebase);
        CalldivisorSelect();
        changed = true;
    }
    // Szoom counts from 0 and ZOOM from 1: a zoom of 1 to 10 is given to it as 0 to 9.
    if (s.zoom != ZOOM) {
        Szoom->SetValue(s.zoom - 1);
        OnSzoomSelect();
        changed = true;
    }
    if (s.offset != DESPLAZAMIENTO) {
        Sdesplazamiento->SetValue(s.offset);
        DESPLAZAMIENTO = s.offset;
        changed = true;
    }
    // `points` matches a MODOLINE other than 0. The click switches the style, so it is made only
    // when the two differ.
    if (s.points != (MODOLINE != 0))
        ClickOn(BModoDibujo);
    // The device's: channels before the trigger, whose position depends on
    // them, and the mode last, since a single mode asks for its frame at once.
    const DeviceView dev = CurrentDevice();
    if (s.channels == 2 && dev.connected && dev.two_channels && dev.channels != 2)
        ToggleSecondChannel();
    // The device is asked again rather than read from `dev`, which was taken before the second
    // channel was switched on.
    if (s.trigger_source == 2 && CurrentDevice().channels == 2 && CurrentTrigger().source != 2)
        ToggleTriggerSource();
    if (CurrentTrigger().settable) {
        // Without a point set by the user, the level and position in the file are not sent.
        if (s.trigger_point) {
            SetTrigger(s.trigger_level, s.trigger_position);
            changed = true;
        }
        if (s.normal != CurrentTrigger().normal)
            ToggleNormalMode();
    }
    // Indexed by mode number: mode 0 is RadioButton4, and modes 1 to 3 are RadioButton1 to
    // RadioButton3.
    Chequeo *const boxes[4] = {RadioButton4, RadioButton1, RadioButton2, RadioButton3};
    if (s.mode != CurrentDevice().mode)
        ClickOn(boxes[s.mode]);
    if (s.view == ViewKind::kXy && CurrentDevice().channels == 2 && !XyViewOn())
        ToggleXyView();
    if (s.view == ViewKind::kSpectrum && !SpectrumViewOn())
        ToggleSpectrumView();
    if (s.averaging != AveragingDepth()) {
        SetAveragingDepth(s.averaging);
        changed = true;
    }
    // The cursor mode is reached by key presses, three at most for the four kinds; the bound also
    // ends the loop if the wanted one never comes up.
    for (int i = 0; i < 3 && static_cast<int>(CursorsMode()) != static_cast<int>(s.cursors); ++i)
        CursorKey();
    if (s.cursors != CursorKind::kOff && s.cursor_places) {
        SetCursorsAt({s.cursor_t1_s, s.cursor_t2_s, s.cursor_v1_v, s.cursor_v2_v});
        changed = true;
    }
    // One redraw covers all the values set directly. The clicks and toggles above do not set
    // `changed`.
    if (changed) {
        RedrawScope();
        ShowTriggerStatus();
        Repaint();
    }
}

Settings CurrentSettings()
{
    // Starts from the file's values, so whatever is not overwritten below is written back as it
    // was.
    Settings s = g_loaded;
    s.timebase = Sdivisor->GetValue();
    s.voltmeter_period = CurrentDevice().voltmeter_period;
    s.mode = CurrentDevice().mode;
    s.zoom = ZOOM;
    s.offset = DESPLAZAMIENTO;
    s.points = MODOLINE != 0;
    s.view = SpectrumViewOn() ? ViewKind::kSpectrum : XyViewOn() ? ViewKind::kXy : ViewKind::kTime;
    s.averaging = AveragingDepth();
    s.cursors = static_cast<CursorKind>(static_cast<int>(CursorsMode()));
    // Places are kept only while cursors are on; with them off, those from the file are dropped as
    // well.
    s.cursor_places = s.cursors != CursorKind::kOff;
    if (s.cursor_places) {
        const CursorPlaces p = CursorsAt();
        s.cursor_t1_s = p.t1_s;
        s.cursor_t2_s = p.t2_s;
        s.cursor_v1_v = p.v1_v;
        s.cursor_v2_v = p.v2_v;
    } else {
        s.cursor_t1_s = s.cursor_t2_s = s.cursor_v1_v = s.cursor_v2_v = 0;
    }
    // What only a device can say stays as the file had it without one.
    const DeviceView dev = CurrentDevice();
    if (!dev.connected)
        return s;
    // Only an absolute path is taken, the one kind PortIn() accepts on the next read; otherwise
    // the earlier port stays.
    if (dev.port != nullptr && dev.port[0] == '/')
        s.port = dev.port;
    // A board with one channel leaves the file's channel choice and trigger source alone, ready
    // for one that has two.
    if (dev.two_channels) {
        s.channels = dev.channels;
        s.trigger_source = CurrentTrigger().source;
    }
    const TriggerView t = CurrentTrigger();
    // While the trigger cannot be set, its values from the file stay, normal mode included.
    if (t.settable) {
        s.trigger_point = t.point_set;
        s.trigger_level = t.level;
        s.trigger_position = t.index;
        s.normal = t.normal;
    }
    return s;
}

void SaveSettings()
{
    // The result is not needed: WriteSettings() has already logged a failure, and the older file
    // remains.
    if (g_use)
        WriteSettings(g_folder, CurrentSettings());
}
