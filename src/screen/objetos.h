// SPDX-License-Identifier: GPL-3.0-or-later
// objetos.h - the hand-drawn widgets of the control panel.
//
// Every widget keeps its rectangle as two corners (x1, y1) top-left and
// (x2, y2) = (x1 + width, y1 + height), draws itself onto `screen` with
// Dibujar() and never flips the screen: the caller does once the picture is
// complete. Hit tests are strict: a point on the outline is outside. Texts
// and labels are copies of at most 19 characters; a text field's (TextoE)
// is drawn only inside its outline, so that no glyph is left beside it. There are no virtual
// functions; every instance is used through a pointer of its own class.
//
// Colours each drawing leaves current (callers rely on it):
//   TextoE::Dibujar, SpinBox*::Dibujar       black
//   light button look (Boton released, CBoton true)  black
//   dark button look (Boton pressed, CBoton false)   (200, 200, 200)
//   Chequeo::Dibujar  red when marked, black otherwise; grey
//                     (kDisabledText) when disabled
#ifndef OSCI_OBJETOS_H
#define OSCI_OBJETOS_H

#include "globals.h"

enum { kLabelSize = 20, kListSlots = 15 };

// The greys of a disabled check box: its square, outline and label.
constexpr Uint8 kDisabledFill = 200, kDisabledOutline = 130, kDisabledText = 100;

class Objetos {
public:
    Objetos() {}
};

// A boxed value field on a lavender background.
class TextoE : public Objetos {
public:
    int32_t x1, y1, x2, y2;
    char text[kLabelSize];
    TextoE(int x, int y, const char *text);                       // 100 x 24
    TextoE(int x, int y, int width, int height, const char *text);
    void Value(const char *text);
    void Value(int number);   // "%d"
    void Value(float number); // "%.2f", cut to 19 characters
    void Dibujar();
};

// A static line of text drawn straight onto the window.
class TextoS : public Objetos {
public:
    int32_t x, y;
    char text[kLabelSize];
    TextoS(int x, int y, const char *text);
    void Dibujar();      // in textColor
    void DibujarColor(); // in ColorDefault
};

// A labelled rectangle that can be hit-tested; base of the two buttons.
class Xboton {
public:
    int32_t x1, y1, x2, y2;
    char label[kLabelSize];
    Xboton(int x, int y, int width, int height, const char *label);
    Xboton(int x, int y, const char *label); // 100 x 24
    void SetLabel(const char *label);
    bool get(int x, int y);
};

// A push button; whether it is pressed is said at every drawing.
class Boton : public Xboton {
public:
    Boton(int x, int y, int width, int height, const char *label);
    Boton(int x, int y, const char *label);
    void Dibujar(bool pressed); // dark look when pressed, light otherwise
};

// A toggle button with an on/off state (false at creation).
class CBoton : public Xboton {
public:
    bool state;
    CBoton(int x, int y, const char *label);
    void SetValue(bool state);
    bool GetValue();
    void Dibujar(); // light look when true, dark when false
};

// A 16 x 16 check box with its label to the right. A disabled one (for a
// choice the device does not offer) is drawn greyed, without its mark
// whatever its state; the hit test is the same, the caller says why the
// click does nothing.
class Chequeo : public Objetos {
public:
    int32_t x1, y1, x2, y2;
    bool state;
    char label[kLabelSize];
    bool enabled = true;
    Chequeo(int x, int y, const char *label);
    Chequeo(int x, int y, const char *label, bool state);
    void set(bool state);
    bool value();
    bool get(int x, int y); // inside the square only
    void Dibujar();
};

// Spin boxes: get() answers 1 for the upper arrow, 2 for the lower, 0 else.
class SpinBox : public Objetos {
public:
    int32_t x1, y1, x2, y2;
    int32_t max, min, step;
    int32_t current;
    SpinBox(int x, int y, int width, int height, int min, int max, int step = 1);
    SpinBox(int x, int y); // 50 x 24, 0..10
    void SetValue(int number); // unchecked
    int GetValue();
    void Increm();
    void Decrem();
    unsigned char get(int x, int y);
    void Dibujar();
};

// A choice among up to 15 texts that the caller owns.
class SpinBoxS : public Objetos {
public:
    int32_t x1, y1, x2, y2;
    int32_t current;
    const char *entries[kListSlots];
    SpinBoxS(int x, int y, int width, int height);
    SpinBoxS(int x, int y); // 100 x 24
    void Append(const char *text);
    void SetValue(int index); // unchecked
    int GetValue();
    void Increm();
    void Decrem();
    unsigned char get(int x, int y);
    void Dibujar(); // draws nothing when the slot at `current` is free
};

// A choice among up to 15 texts copied into slots of its own.
class SpinBoxD : public Objetos {
public:
    int32_t x1, y1, x2, y2;
    int32_t current;
    char entries[kListSlots][kLabelSize];
    SpinBoxD(int x, int y, int width, int height);
    SpinBoxD(int x, int y);
    void Append(const char *text);
    void SetValue(int index);
    int GetValue();
    void Increm();
    void Decrem();
    unsigned char get(int x, int y);
    void Dibujar();
};

#endif
