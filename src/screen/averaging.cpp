// SPDX-License-Identifier: GPL-3.0-or-later
// averaging.cpp - the screen's running mean of frames.
#include "averaging.h"

#include "actions.h"
#include "stages.h"
#include "globals.h"
#include "scope_map.h"

namespace {

// 55 kB of frames: kept here for the run, not on a stack.
AverageStage g_average_stage;
FrameAverage &g_average = g_average_stage.Average();
FramePipeline g_stages{&g_average_stage};
// The last frame received as it came, shown again when the depth changes.
Frame g_raw;
bool g_raw_valid = false;

// The readout's purple (readout.cpp).
const SDL_Color kColour = {128, 0, 160, 0};

} // namespace

Frame AveragedFrame(const Frame &f)
{
    g_raw = f;
    g_raw_valid = true;
    g_average_stage.SetMode(CurrentDevice().mode);
    return g_stages.Apply(f);
}

int AveragingDepth()
{
    return g_average.Depth();
}

int AveragedFrames()
{
    return g_average.Depth() == 1 ? 0 : g_average.Count();
}

void SetAveragingDepth(int depth)
{
    g_average.SetDepth(depth);
}

bool LastFrameReceived(Frame *f)
{
    if (g_raw_valid)
        *f = g_raw;
    return g_raw_valid;
}

std::string AveragingText()
{
    return g_average.Text();
}

void DrawAveragingText()
{
    const std::string text = g_average.Text();
    if (!text.empty())
        DrawCornerText(text);
}

void ResetAveraging()
{
    g_average.SetDepth(1);
    g_raw_valid = false;
}

void DrawCornerText(const std::string &text)
{
    if (screen == nullptr || font1 == nullptr || text.empty())
        return;
    SDL_Surface *s = TTF_RenderUTF8_Solid(font1, text.c_str(), kColour);
    if (s == nullptr)
        return;
    SDL_Rect old;
    SDL_GetClipRect(screen, &old);
    SDL_Rect area = {0, 0, 800, static_cast<Uint16>(scope_map::kAreaHeight)};
    SDL_SetClipRect(screen, &area);
    SDL_Rect at = {static_cast<Sint16>(kCornerTextRight + 1 - s->w), kCornerTextY, 0, 0};
    SDL_BlitSurface(s, nullptr, screen, &at);
    SDL_SetClipRect(screen, &old);
    SDL_FreeSurface(s);
}
