// SPDX-License-Identifier: GPL-3.0-or-later
// model.cpp - the one scope model.
#include "model.h"

#include "globals.h"

ScopeModel &ScreenModel()
{
    // 55 kB of frames in the averaging: kept for the run, not on a stack.
    static ScopeModel model;
    return model;
}

int ScopeModel::Zoom()
{
    return ZOOM;
}

int ScopeModel::Offset()
{
    return DESPLAZAMIENTO;
}

bool ScopeModel::Points()
{
    return MODOLINE == 1;
}
