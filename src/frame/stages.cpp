// SPDX-License-Identifier: GPL-3.0-or-later
// stages.cpp - the stages between the device's frame and the views.
#include "stages.h"

Frame AverageStage::Apply(const Frame &f)
{
    if (average_.Depth() == 1)
        return f;
    average_.Feed(f, mode_);
    return average_.Mean();
}

Frame FramePipeline::Apply(const Frame &f) const
{
    Frame out = f;
    for (FrameStage *stage : stages_)
        out = stage->Apply(out);
    return out;
}
