// SPDX-License-Identifier: GPL-3.0-or-later
// averaging.cpp - the screen's running mean of frames.
#include "averaging.h"

#include "actions.h"
#include "stages.h"
#include "globals.h"
#include "model.h"
#include "scope_map.h"

namespace {

ScopeModel::Averaging &A()
{
    return ScreenModel().averaging;
}

// The readout's purple (readout.cpp).
const SDL_Color kColour = {128, 0, 160, 0};

} // namespace

Frame AveragedFrame(const Frame &f)
{
    // The frame is kept as it came, before any averaging, so that CycleAveraging() can start a new
    // mean from it.
    A().raw = f;
    A().raw_valid = true;
    // Set before the pipeline runs, so that this frame is taken in under the device's present
    // mode.
    A().stage.SetMode(CurrentDevice().mode);
    // The stages in their order; the pipeline holds no state of its own.
    return FramePipeline{&A().stage}.Apply(f);
}

int AveragingDepth()
{
    return A().stage.Average().Depth();
}

int AveragedFrames()
{
    return A().stage.Average().Depth() == 1 ? 0 : A().stage.Average().Count();
}

void SetAveragingDepth(int depth)
{
    A().stage.Average().SetDepth(depth);
}

bool LastFrameReceived(Frame *f)
{
    // With no frame held, *f is left untouched.
    if (A().raw_valid)
        *f = A().raw;
    return A().raw_valid;
}

std::string AveragingText()
{
    return A().stage.Average().Text();
}

void DrawAveragingText()
{
    const std::string text = A().stage.Average().Text();
    if (!text.empty())
        DrawCornerText(text);
}

void ResetAveraging()
{
    // Depth 1 makes the stage pass frames through unchanged; the old raw frame stays in memory but
    // is no longer handed out.
    A().stage.Average().SetDepth(1);
    A().raw_valid = false;
}

void DrawCornerText(const std::string &text)
{
    if (screen == nullptr || font1 == nullptr || text.empty())
        return;
    SDL_Surface *s = TTF_RenderUTF8_Solid(font1, text.c_str(), kColour);
    if (s == nullptr)
        return;
    SDL_Rect old;
    // The clip is a setting of the shared screen surface, so it is saved here and put back after
    // the blit.
    SDL_GetClipRect(screen, &old);
    SDL_Rect area = {0, 0, 800, static_cast<Uint16>(scope_map::kAreaHeight)};
    SDL_SetClipRect(screen, &area);
    // Aligned right: a text 60 pixels wide starts at kCornerTextRight - 59 and its last column
    // falls on kCornerTextRight.
    SDL_Rect at = {static_cast<Sint16>(kCornerTextRight + 1 - s->w), kCornerTextY, 0, 0};
    SDL_BlitSurface(s, nullptr, screen, &at);
    SDL_SetClipRect(screen, &old);
    SDL_FreeSurface(s);
}
