// SPDX-License-Identifier: GPL-3.0-or-later
// view.cpp - the table of views.
#include "view.h"

namespace {

struct ViewEntry {
    ViewId id;
    View &(*view)();
};

// The time view first: it stands in for any view that cannot show.
const ViewEntry kViews[] = {
    {ViewId::kTime, TimeView},
    {ViewId::kXy, XyView},
    {ViewId::kSpectrum, SpectrumView},
};

} // namespace

View &ViewOf(ViewId id)
{
    for (const ViewEntry &e : kViews)
        if (e.id == id)
            return e.view();
    return kViews[0].view();
}

View &ViewInForce()
{
    ScopeModel &m = ScreenModel();
    View &chosen = ViewOf(m.view);
    return chosen.Shows(m) ? chosen : kViews[0].view();
}
