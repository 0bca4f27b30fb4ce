// SPDX-License-Identifier: GPL-3.0-or-later
// mode.h - the acquisition modes by name: Mode in code, their numbers on
// the wire and in MODO (0 voltmeter, 1 automatic, 2 trigger up, 3 trigger
// down). Front ends get it through actions.h and test a mode with
// IsSingleShot() rather than by its number.
#ifndef OSCI_MODE_H
#define OSCI_MODE_H

// The modes by name; their numbers are MODO's and the wire's.
enum class Mode { kVoltmeter = 0, kAutomatic = 1, kTriggerUp = 2, kTriggerDown = 3 };
constexpr int kModeVoltmeter = static_cast<int>(Mode::kVoltmeter);
constexpr int kModeAutomatic = static_cast<int>(Mode::kAutomatic);
constexpr int kModeTriggerUp = static_cast<int>(Mode::kTriggerUp);
constexpr int kModeTriggerDown = static_cast<int>(Mode::kTriggerDown);
// The modes that ask for one frame at a time, each asked for (trigger up
// and trigger down); DeviceView::mode is taken as its number.
constexpr bool IsSingleShot(Mode mode)
{
    return mode == Mode::kTriggerUp || mode == Mode::kTriggerDown;
}
constexpr bool IsSingleShot(int mode)
{
    return mode == kModeTriggerUp || mode == kModeTriggerDown;
}

#endif
