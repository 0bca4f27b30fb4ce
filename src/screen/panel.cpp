// SPDX-License-Identifier: GPL-3.0-or-later
// panel.cpp - the control panel below the scope area: its widgets, its
// redraw, the status field and the click dispatch.
#include "panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "actions.h"
#include "csv.h"
#include "cursors.h"
#include "globals.h"
#include "log.h"
#include "messages.h"
#include "model.h"
#include "objetos.h"
#include "protocol.h"
#include "scope.h"
#include "scope_map.h"
#include "view.h"
#include "window_copy.h"
#include "xgrafi.h"

namespace {

ScopeModel::Panel &P()
{
    return ScreenModel().panel;
}

// The second channel, A2, on or off; enabled when the device offers it.
// Beside the basic panel's twenty, the panel's own.
Chequeo *CheckA2 = nullptr;

// Entries of the list boxes must outlive the boxes: they are constants.
const char *const kZoomEntries[10] = {"ZOOMx1", "ZOOMx2", "ZOOMx3", "ZOOMx4", "ZOOMx5",
                                      "ZOOMx6", "ZOOMx7", "ZOOMx8", "ZOOMx9", "ZOOMx10"};
// The timebase's labels ("66.000 m/s"), made once from the rates and kept
// for the process, as the box keeps only their pointers.
std::string g_timebase_labels[6];
const int kStartTimebaseIndex = 3; // "66.000 m/s", DIV16

const char *kTitle = "Vontrelv4r1";
const char *kFormula = "F=(muestras/s)/(9.8666*divisiones)";

// Marks one box of the radio group and clears the other three; draws nothing.
void MarkRadio(Chequeo *marked)
{
    Chequeo *group[4] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    for (Chequeo *c : group)
        c->set(c == marked);
}

// Texts of the status field while a trigger the user set is in force.
const char *kWaitingText = "Waiting for trigger";
const char *kNormalText = "Normal mode";
// A dragged point goes out at most once per main-loop pass.
const long kDragSendGapMs = 15;

// A mode (a single mode asks for its frame at once), and the status field
// that says whether it waits.
void Choose(int mode)
{
    EnterMode(mode);
    ShowTriggerStatus();
}

void TellNoTrigger()
{
    if (P().no_trigger_told)
        return;
    P().no_trigger_told = true;
    LogMessage(LogLevel::Warning,
               "The device has no settable trigger: clicks in the scope area change nothing\n");
}

// The A2 box's looks from the device: whether they changed.
bool SyncChannelBox()
{
    const DeviceView d = CurrentDevice();
    const bool enabled = d.connected && d.two_channels, on = enabled && d.channels == 2;
    if (CheckA2->enabled == enabled && CheckA2->value() == on)
        return false;
    CheckA2->enabled = enabled;
    CheckA2->set(on);
    return true;
}

// The box and its label, drawn and put on the window at once.
void DrawChannelBox()
{
    CheckA2->Dibujar();
    if (screen == nullptr)
        return;
    int w = 0, h = 0;
    if (font == nullptr || TTF_SizeText(font, CheckA2->label, &w, &h) != 0)
        w = h = 0;
    const int right = std::min(CheckA2->x2 + 4 + w, screen->w - 1);
    const int bottom = std::min(std::max(CheckA2->y2, CheckA2->y1 + h), screen->h - 1);
    SDL_Rect r = {static_cast<Sint16>(CheckA2->x1), static_cast<Sint16>(CheckA2->y1),
                  static_cast<Uint16>(right - CheckA2->x1 + 1),
                  static_cast<Uint16>(bottom - CheckA2->y1 + 1)};
    ShowRects(1, &r);
}

// Why a second-channel key did nothing: one line.
void TellOneChannel()
{
    const DeviceView d = CurrentDevice();
    if (!d.connected || !d.two_channels)
        SayWhyNoSecondChannel();
    else
        LogMessage(LogLevel::Warning, "Only A0 is on: the key 2 or the A2 box turns A2 on\n");
}

// Applies a spin-box hit: 1 steps up, 2 steps down.
template <class Box> void Step(Box *b, unsigned char hit)
{
    if (hit == 2)
        b->Decrem();
    else
        b->Increm();
}

} // namespace

Chequeo *ChannelBox()
{
    return CheckA2;
}

void CreateWidgets()
{
    Bacerca = new Boton(560, 480, "Acerca");
    Bexit = new Boton(672, 480, "Salir");
    BDOWN_T = new Boton(154, 384, 32, 24, "*");
    BUP_T = new Boton(154, 352, 32, 24, "*");
    RadioButton1 = new Chequeo(16, 320, "Auto");
    RadioButton1->set(true);
    RadioButton2 = new Chequeo(16, 352, "Tri. UP");
    RadioButton3 = new Chequeo(16, 384, "Tri. DOWN");
    RadioButton4 = new Chequeo(16, 416, "Voltimetro");
    StaticText1 = new TextoS(26, 448, "A0");
    StaticText2 = new TextoS(26, 480, "TIMER");
    Titulo = new TextoS(304, 304, kTitle);
    Tvoltios = new TextoE(55, 448, "Volt.");
    Tdivisor = new TextoE(304, 408, "DIVxx");
    Bdevice = new TextoE(570, 344, 205, 24, "device");
    Stimer = new SpinBox(100, 480, 50, 24, 7, 20, 1);
    Sdesplazamiento = new SpinBox(304, 312, 50, 24, 0, 100, 1);
    Tdesplaza = new TextoS(364, 314, "Desplazar");
    Szoom = new SpinBoxS(304, 344, 116, 24);
    for (const char *e : kZoomEntries)
        Szoom->Append(e);
    Sdivisor = new SpinBoxS(304, 376, 150, 24);
    for (int k = 0; k < 6; ++k) {
        if (g_timebase_labels[k].empty())
            g_timebase_labels[k] = SampleRateLabel(proto::kSampleRates[k]);
        Sdivisor->Append(g_timebase_labels[k].c_str());
    }
    BModoDibujo = new CBoton(425, 344, "POINT");
    // In the row below TIMER's, where the mode boxes' column goes on.
    CheckA2 = new Chequeo(16, 512, "A2");
    CheckA2->enabled = false;
}

void InitPanelValues()
{
    Stimer->SetValue(CurrentDevice().voltmeter_period);
    Sdivisor->SetValue(kStartTimebaseIndex);
    CalldivisorSelect();
    MODOLINE = 0;
    BModoDibujo->SetValue(MODOLINE != 0);
    BModoDibujo->SetLabel("LINE");
    ModifiG();
    Repaint();
}

void Repaint()
{
    Bexit->Dibujar(false);
    RadioButton1->Dibujar();
    RadioButton2->Dibujar();
    RadioButton3->Dibujar();
    RadioButton4->Dibujar();
    StaticText1->Dibujar();
    StaticText2->Dibujar();
    setcolor(253, 251, 7);
    PrintTexto(16, 270, kTitle, font2);
    Tvoltios->Dibujar();
    Stimer->Dibujar();
    Sdesplazamiento->Dibujar();
    Tdesplaza->Dibujar();
    BDOWN_T->Dibujar(false);
    BUP_T->Dibujar(false);
    Szoom->Dibujar();
    Sdivisor->Dibujar();
    Tdivisor->Dibujar();
    BModoDibujo->Dibujar();
    Bdevice->Dibujar();
    // Bdevice leaves the colour at black: the formula is drawn in it.
    PrintTexto(304, 440, kFormula, font1);
    SyncChannelBox();
    CheckA2->Dibujar();
    DrawMessageLine();
    ShowWholeWindow();
}

void PrintConsola(const char *text)
{
    Bdevice->Value(text);
    Bdevice->Dibujar();
    ShowWholeWindow();
}

void OnSzoomSelect()
{
    ZOOM = Szoom->GetValue() + 1;
}

void CalldivisorSelect()
{
    // The field shows the command as sent (DIV128 ... DIV4).
    // The field copies the text it is given.
    Tdivisor->Value(SetTimebase(Sdivisor->GetValue()));
}

void ModifiG()
{
}

namespace {

// A radio box of the group: marked alone, drawn, its mode chosen.
void PickRadio(Chequeo *box, int mode)
{
    if (!box->value())
        MarkRadio(box);
    box->Dibujar();
    Choose(mode);
}

void ToggleDrawingStyle()
{
    if (BModoDibujo->GetValue()) {
        MODOLINE = 0;
        BModoDibujo->SetValue(false);
        BModoDibujo->SetLabel("LINE");
    } else {
        MODOLINE = 1;
        BModoDibujo->SetValue(true);
        BModoDibujo->SetLabel("POINT");
    }
    BModoDibujo->Dibujar();
}

// One control of the panel: its hit test at (x, y) (0 for a miss, for a
// spin box 1 its upper arrow and 2 its lower), what a hit does, and whether
// the window is flipped after.
struct PanelClick {
    unsigned char (*hit)(int x, int y);
    void (*act)(unsigned char hit, bool &quit);
    bool flip;
};

// In the order the controls are tested: the first hit acts alone.
const PanelClick kPanelClicks[] = {
    {[](int x, int y) -> unsigned char { return BDOWN_T->get(x, y); },
     [](unsigned char, bool &) {
         MarkRadio(RadioButton3);
         Choose(3);
         BDOWN_T->Dibujar(true);
     },
     true},
    {[](int x, int y) -> unsigned char { return BUP_T->get(x, y); },
     [](unsigned char, bool &) {
         MarkRadio(RadioButton2);
         Choose(2);
         BUP_T->Dibujar(true);
     },
     true},
    {[](int x, int y) -> unsigned char { return Bexit->get(x, y); },
     [](unsigned char, bool &quit) {
         Bexit->Dibujar(true);
         quit = true;
     },
     true},
    {[](int x, int y) -> unsigned char { return RadioButton1->get(x, y); },
     [](unsigned char, bool &) { PickRadio(RadioButton1, 1); }, true},
    {[](int x, int y) -> unsigned char { return RadioButton2->get(x, y); },
     [](unsigned char, bool &) { PickRadio(RadioButton2, 2); }, true},
    {[](int x, int y) -> unsigned char { return RadioButton3->get(x, y); },
     [](unsigned char, bool &) { PickRadio(RadioButton3, 3); }, true},
    {[](int x, int y) -> unsigned char { return RadioButton4->get(x, y); },
     [](unsigned char, bool &) { PickRadio(RadioButton4, 0); }, true},
    {[](int x, int y) -> unsigned char { return Stimer->get(x, y); },
     [](unsigned char hit, bool &) {
         Step(Stimer, hit);
         SetVoltmeterPeriod(Stimer->GetValue());
         ModifiG();
     },
     true},
    {[](int x, int y) -> unsigned char { return Sdesplazamiento->get(x, y); },
     [](unsigned char hit, bool &) {
         Step(Sdesplazamiento, hit);
         DESPLAZAMIENTO = Sdesplazamiento->GetValue();
         // The trace is drawn again at once; the flip after shows the box too.
         Representar(1);
         ModifiG();
     },
     true},
    {[](int x, int y) -> unsigned char { return Szoom->get(x, y); },
     [](unsigned char hit, bool &) {
         Step(Szoom, hit);
         OnSzoomSelect();
         Representar(1);
     },
     true},
    {[](int x, int y) -> unsigned char { return Sdivisor->get(x, y); },
     [](unsigned char hit, bool &) {
         Step(Sdivisor, hit);
         CalldivisorSelect();
     },
     true},
    {[](int x, int y) -> unsigned char { return BModoDibujo->get(x, y); },
     [](unsigned char, bool &) { ToggleDrawingStyle(); }, true},
    // Draws the box and shows it itself.
    {[](int x, int y) -> unsigned char { return CheckA2->get(x, y); },
     [](unsigned char, bool &) { ToggleSecondChannel(); }, false},
};

} // namespace

void ClickDispatch(int x, int y, bool &quit)
{
    for (const PanelClick &c : kPanelClicks) {
        const unsigned char hit = c.hit(x, y);
        if (hit == 0)
            continue;
        c.act(hit, quit);
        if (c.flip)
            ShowWholeWindow();
        return;
    }
    // No control hit: nothing is flipped.
}

const char *StatusFieldName(const char *name)
{
    if (name == nullptr)
        return "";
    const size_t shown = kLabelSize - 1;
    size_t n = strlen(name);
    return n > shown ? name + (n - shown) : name;
}

bool InScopeArea(int x, int y)
{
    return x >= 0 && x < 800 && y >= 0 && y < scope_map::kAreaHeight;
}

void ScopeAreaPress(int button, int x, int y)
{
    ViewInForce().Press(ScreenModel(), button, x, y);
}

void TriggerPress(int button, int x, int y)
{
    if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT)
        return;
    if (!CurrentTrigger().settable) {
        TellNoTrigger();
        return;
    }
    if (button == SDL_BUTTON_LEFT) {
        SetTrigger(scope_map::CountAtY(y, ReferenceCount()),
                   scope_map::IndexAtX(x, ZOOM, DESPLAZAMIENTO));
        P().dragging = true;
    } else {
        RestoreTrigger();
        P().dragging = false;
    }
    RedrawScope();
    ShowTriggerStatus();
}

void ScopeAreaDrag(int x, int y)
{
    if (!P().dragging || !CurrentTrigger().settable)
        return;
    if (x < 0)
        x = 0;
    if (y >= scope_map::kAreaHeight)
        y = scope_map::kAreaHeight - 1;
    DragTrigger(scope_map::CountAtY(y, ReferenceCount()),
                scope_map::IndexAtX(x, ZOOM, DESPLAZAMIENTO), kDragSendGapMs);
    RedrawScope();
}

void ScopeAreaRelease(int button)
{
    if (button != SDL_BUTTON_LEFT || !P().dragging)
        return;
    P().dragging = false;
    EndTriggerDrag();
    ShowTriggerStatus();
}

bool ScopeAreaDragging()
{
    return P().dragging;
}

void ToggleNormalMode()
{
    if (!CurrentTrigger().settable) {
        TellNoTrigger();
        return;
    }
    SwitchNormalMode(!CurrentTrigger().normal);
    ShowTriggerStatus();
}

void ShowTriggerStatus()
{
    const DeviceView dev = CurrentDevice();
    if (!dev.connected || Bdevice == nullptr)
        return;
    const TriggerView trig = CurrentTrigger();
    const char *want = nullptr;
    if ((trig.point_set || trig.normal) && trig.settable) {
        if (IsSingleShot(dev.mode) && trig.waiting)
            want = kWaitingText;
        else if (trig.normal)
            want = kNormalText;
    }
    if (CursorStatusText() != nullptr) // the cursors say what a click does
        want = CursorStatusText();
    if (want != nullptr) {
        P().status_ours = true;
    } else {
        if (!P().status_ours)
            return;
        P().status_ours = false;
        want = StatusFieldName(dev.port);
    }
    if (strcmp(Bdevice->text, want) != 0)
        PrintConsola(want);
}

void ForgetTriggerScreenState()
{
    P().status_ours = false;
    P().no_trigger_told = false;
    P().xy_press_told = false;
    P().dragging = false;
}

void ToggleSecondChannel()
{
    const DeviceView d = CurrentDevice();
    if (!d.connected || !d.two_channels) {
        TellOneChannel();
        return;
    }
    const int want = d.channels == 2 ? 1 : 2;
    if (!SetChannels(want)) {
        LogMessage(LogLevel::Error, "The device did not take %d channel%s\n", want, want == 2 ? "s" : "");
        return;
    }
    if (want == 1 && XyViewOn())
        SetXyView(false);
    // A trigger point's markers take the source's colour with two channels.
    else if (CurrentTrigger().point_set)
        RedrawScope();
    SyncChannelBox();
    DrawChannelBox();
}

void ToggleTriggerSource()
{
    if (CurrentDevice().channels != 2) {
        TellOneChannel();
        return;
    }
    const int want = CurrentTrigger().source == 2 ? 0 : 2;
    if (!SetTriggerSource(want)) {
        LogMessage(LogLevel::Error, "The device did not take A%d as the trigger source\n", want);
        return;
    }
    LogMessage(LogLevel::Info, "Trigger source A%d\n", want);
    RedrawScope();
}

void ToggleXyView()
{
    if (!XyViewOn() && CurrentDevice().channels != 2) {
        TellOneChannel();
        return;
    }
    SetXyView(!XyViewOn());
}

void ShowChannelControl()
{
    if (CheckA2 == nullptr || !SyncChannelBox())
        return;
    if (!CheckA2->value() && XyViewOn())
        SetXyView(false);
    DrawChannelBox();
}
