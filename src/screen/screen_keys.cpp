// SPDX-License-Identifier: GPL-3.0-or-later
// screen_keys.cpp - the keys c, h and ? and the cursors' mouse.
#include "screen_keys.h"

#include "cursors.h"
#include "key_help.h"
#include "panel.h"
#include "scope.h"
#include "scope_map.h"
#include "view.h"

namespace {

const Frame *Last()
{
    return ShownFrame();
}

bool IsModifier(SDLKey k)
{
    // The range takes in the lock keys too, so Caps Lock alone neither shows nor hides the help.
    return k >= SDLK_NUMLOCK && k <= SDLK_COMPOSE;
}

bool IsHelpKey(const SDL_keysym &key)
{
    // SDL 1.2 fills unicode only when its translation is enabled; Shift with the slash key finds
    // the ? without it.
    return key.sym == SDLK_h || key.sym == SDLK_QUESTION || key.unicode == '?' ||
           (key.sym == SDLK_SLASH && (key.mod & KMOD_SHIFT) != 0);
}

} // namespace

bool KeyHelpTakesKey(const SDL_keysym &key)
{
    // Tested before the help's state, or the Shift of a typed ? would already hide the help and
    // the ? show it again.
    if (IsModifier(key.sym))
        return false;
    if (KeyHelpShown()) {
        // The state changes first because the redraw paints the help according to it.
        SetKeyHelpShown(false);
        RedrawScope();
        return true;
    }
    if (!IsHelpKey(key))
        return false;
    SetKeyHelpShown(true);
    RedrawScope();
    return true;
}

bool CursorsInView()
{
    // The XY square and the spectrum have no time axis for them.
    return CursorsShown() && &ViewInForce() == &TimeView();
}

void CursorKey()
{
    CycleCursors(Last());
    RedrawScope();
    ShowTriggerStatus();
}

bool CursorPress(int button, int x, int y)
{
    if (button != SDL_BUTTON_LEFT || !CursorsInView())
        return false;
    CursorPressAt(Last(), x, y);
    RedrawScope();
    return true;
}

void CursorMotion(int x, int y)
{
    if (!CursorDragging())
        return;
    // A drag may run down into the panel: row 400 counts as 269, the area's last.
    if (y >= scope_map::kAreaHeight)
        y = scope_map::kAreaHeight - 1;
    CursorDragTo(Last(), x, y);
    RedrawScope();
}

void CursorButtonUp(int button)
{
    // No view is asked for, so a cursor picked before a change of view is still let go.
    if (button == SDL_BUTTON_LEFT)
        CursorRelease();
}

std::vector<std::pair<std::string, std::string>> CursorCommentsForSave(bool frame_saved)
{
    return ViewInForce().Save(ScreenModel(), frame_saved).comments;
}
