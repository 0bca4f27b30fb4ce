// SPDX-License-Identifier: GPL-3.0-or-later
// model.cpp - the one scope model.
#include "model.h"

ScopeModel &ScreenModel()
{
    // 55 kB of frames in the averaging: kept for the run, not on a stack.
    static ScopeModel model;
    return model;
}
