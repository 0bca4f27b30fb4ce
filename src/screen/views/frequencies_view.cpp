// SPDX-License-Identifier: GPL-3.0-or-later
// frequencies_view.cpp - the spectrum view: each channel's magnitude spectrum
// in the scope area (its drawing in frequency_view.h); a press sets no
// trigger, and the key s saves the spectrum's CSV beside the frame.
#include "view.h"

#include "actions.h"
#include "frequencies.h"
#include "frequency_view.h"
#include "panel.h"
#include "scope.h"
#include "screen_keys.h"

namespace {

class SpectrumPicture : public View {
public:
    void DrawFrame(ScopeModel &m) override
    {
        DrawSpectrumView(m.ShownFrame(), ReferenceScale());
        DrawOldLabel(false, true);
        DrawFrameReadout();
    }
    void DrawBare(ScopeModel &) override { DrawSpectrumView(nullptr, ReferenceScale()); }
    void Press(ScopeModel &, int button, int, int) override { SpectrumViewTakesPress(button); }
    // No trigger is dragged here; a cursor picked before the key f is let go
    // where it is.
    void Drag(ScopeModel &, int x, int y) override { CursorMotion(x, y); }
    void Release(ScopeModel &, int button) override
    {
        ScopeAreaRelease(button);
        CursorButtonUp(button);
    }
    ViewSave Save(const ScopeModel &m, bool frame_saved) const override
    {
        ViewSave s;
        if (frame_saved && m.frame_valid && m.shown == Shown::kTrace)
            s.spectrum_csv = SpectrumCsv(FrameSpectra(m.frame, ReferenceScale()));
        return s;
    }
};

} // namespace

View &SpectrumView()
{
    static SpectrumPicture view;
    return view;
}
