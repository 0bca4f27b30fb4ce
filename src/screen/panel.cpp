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
#include "objetos.h"
#include "protocol.h"
#include "scope.h"
#include "scope_map.h"
#include "window_copy.h"
#include "xgrafi.h"

namespace {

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
// The status field shows one of those; it gets the port's name back after.
bool g_status_ours = false;
bool g_no_trigger_told = false;
bool g_xy_press_told = false;
// A left press in the scope area moves the trigger point while it is held.
bool g_dragging = false;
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
    if (g_no_trigger_told)
        return;
    g_no_trigger_told = true;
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

void ClickDispatch(int x, int y, bool &quit)
{
    unsigned char hit;
    if (BDOWN_T->get(x, y)) {
        MarkRadio(RadioButton3);
        Choose(3);
        BDOWN_T->Dibujar(true);
    } else if (BUP_T->get(x, y)) {
        MarkRadio(RadioButton2);
        Choose(2);
        BUP_T->Dibujar(true);
    } else if (Bexit->get(x, y)) {
        Bexit->Dibujar(true);
        quit = true;
    } else if (RadioButton1->get(x, y)) {
        if (!RadioButton1->value())
            MarkRadio(RadioButton1);
        RadioButton1->Dibujar();
        Choose(1);
    } else if (RadioButton2->get(x, y)) {
        if (!RadioButton2->value())
            MarkRadio(RadioButton2);
        RadioButton2->Dibujar();
        Choose(2);
    } else if (RadioButton3->get(x, y)) {
        if (!RadioButton3->value())
            MarkRadio(RadioButton3);
        RadioButton3->Dibujar();
        Choose(3);
    } else if (RadioButton4->get(x, y)) {
        if (!RadioButton4->value())
            MarkRadio(RadioButton4);
        RadioButton4->Dibujar();
        Choose(0);
    } else if ((hit = Stimer->get(x, y)) != 0) {
        Step(Stimer, hit);
        SetVoltmeterPeriod(Stimer->GetValue());
        ModifiG();
    } else if ((hit = Sdesplazamiento->get(x, y)) != 0) {
        Step(Sdesplazamiento, hit);
        DESPLAZAMIENTO = Sdesplazamiento->GetValue();
        // The trace is drawn again at once; the flip below shows the box too.
        Representar(1);
        ModifiG();
    } else if ((hit = Szoom->get(x, y)) != 0) {
        Step(Szoom, hit);
        OnSzoomSelect();
        Representar(1);
    } else if ((hit = Sdivisor->get(x, y)) != 0) {
        Step(Sdivisor, hit);
        CalldivisorSelect();
    } else if (BModoDibujo->get(x, y)) {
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
    } else if (CheckA2->get(x, y)) {
        ToggleSecondChannel(); // draws the box and shows it
        return;
    } else {
        return; // no control hit: nothing is flipped
    }
    ShowWholeWindow();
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
    if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT)
        return;
    // The XY square has no time axis to put an index on.
    if (XyViewOn() && TwoChannelsShown()) {
        if (!g_xy_press_told)
            LogMessage(LogLevel::Warning, "The trigger is set in the time view: the key x returns to it\n");
        g_xy_press_told = true;
        return;
    }
    if (!CurrentTrigger().settable) {
        TellNoTrigger();
        return;
    }
    if (button == SDL_BUTTON_LEFT) {
        SetTrigger(scope_map::CountAtY(y, ReferenceCount()),
                   scope_map::IndexAtX(x, ZOOM, DESPLAZAMIENTO));
        g_dragging = true;
    } else {
        RestoreTrigger();
        g_dragging = false;
    }
    RedrawScope();
    ShowTriggerStatus();
}

void ScopeAreaDrag(int x, int y)
{
    if (!g_dragging || !CurrentTrigger().settable)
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
    if (button != SDL_BUTTON_LEFT || !g_dragging)
        return;
    g_dragging = false;
    EndTriggerDrag();
    ShowTriggerStatus();
}

bool ScopeAreaDragging()
{
    return g_dragging;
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
        if ((dev.mode == 2 || dev.mode == 3) && trig.waiting)
            want = kWaitingText;
        else if (trig.normal)
            want = kNormalText;
    }
    if (CursorStatusText() != nullptr) // the cursors say what a click does
        want = CursorStatusText();
    if (want != nullptr) {
        g_status_ours = true;
    } else {
        if (!g_status_ours)
            return;
        g_status_ours = false;
        want = StatusFieldName(dev.port);
    }
    if (strcmp(Bdevice->text, want) != 0)
        PrintConsola(want);
}

void ForgetTriggerScreenState()
{
    g_status_ours = false;
    g_no_trigger_told = false;
    g_xy_press_told = false;
    g_dragging = false;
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
