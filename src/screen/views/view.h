// SPDX-License-Identifier: GPL-3.0-or-later
// view.h - what the scope area shows of a frame: the views behind one
// interface, and their table.
//
// A view draws the area from the scope model (model.h) and the heights in
// DatosPan, takes the presses, drags and releases in the area, may take a
// key before the window's key table does, and says what the key s saves
// of it. None of them flips: Representar() and RedrawScope() (scope.h) put
// the area on the window after the view in force has drawn it.
//
// ViewInForce() is the view the model chose, or the time view where the
// chosen one cannot show what is shown (the XY view of a frame of one
// channel). A new view is its own file in this folder, defining a View
// and a function that returns it, plus one line in kViews (view.cpp) and
// its ViewId in model.h.
#ifndef OSCI_VIEW_H
#define OSCI_VIEW_H

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "model.h"

// What the key s writes of a view beside the frame: comment lines for the
// CSV, and a file of its own (the spectrum's CSV), empty for none.
struct ViewSave {
    std::vector<std::pair<std::string, std::string>> comments;
    std::string spectrum_csv;
};

class View {
public:
    virtual ~View() = default;
    // Whether it can show what the model holds now.
    virtual bool Shows(const ScopeModel &) const { return true; }
    // The area for the frame shown, its heights in DatosPan: no flip.
    virtual void DrawFrame(ScopeModel &m) = 0;
    // The area with no frame yet (the measurement line is drawn after it).
    virtual void DrawBare(ScopeModel &m) = 0;
    // A press in the scope area at (x, y).
    virtual void Press(ScopeModel &m, int button, int x, int y) = 0;
    // The pointer moved to (x, y) with the left button held.
    virtual void Drag(ScopeModel &m, int x, int y) = 0;
    // A button let go anywhere in the window.
    virtual void Release(ScopeModel &m, int button) = 0;
    // A key, before the window's table sees it: true when taken.
    virtual bool Key(ScopeModel &, const SDL_keysym &) { return false; }
    // `frame_saved`: the file holds the frame shown, not a voltmeter reading.
    virtual ViewSave Save(const ScopeModel &, bool frame_saved) const = 0;
};

// The table's entry for `id`; the time view for an id it lacks.
View &ViewOf(ViewId id);
View &ViewInForce();

// The views, one file each.
View &TimeView();
View &XyView();
View &SpectrumView();

#endif
