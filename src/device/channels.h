// SPDX-License-Identifier: GPL-3.0-or-later
// channels.h - the channel mode of a device that offers "ch=2": frames of
// A0 alone (1) or of A0 and A2 sampled alternately (2), and the CHAN=
// commands that carry it.
//
// Two values: the mode chosen (SetChannels() of actions.h) and the mode the
// device holds, as far as the host knows: the last CHAN= sent, 1 after a
// reset. Every frame request records the mode held when it went out
// (pending_reply.h), and a frame whose own layout (its byte 813) differs
// from its request's is not handed out. Such a frame says the device holds
// another mode than the host thought (a CHAN= lost on the line, a device
// that started again unseen): ChannelsSeen() notes it, and the next frame
// request sends the chosen mode first.
//
// A device that did not offer "ch=2" is never sent a CHAN=, and every frame
// of it is one of A0 alone, whatever its byte 813 holds.
//
// Calls: ChooseChannels() keeps the wish; WriteChannels() sends CHAN= and
// records it (the acquisition does both, with what follows from a command
// on the line: acquisition.h's SendChannels()); ChannelsDeviceAttached()
// after a device's return, which starts in mode 1.
#ifndef OSCI_CHANNELS_H
#define OSCI_CHANNELS_H

// Whether the device in use offered "ch=2".
bool ChannelsOffered();
// 1 or 2: the mode the user chose; false, nothing changed, for any other n.
bool ChooseChannels(int n);
int ChannelsChosen();
// The mode the device holds for the next frame request.
int ChannelsHeld();
// Whether a CHAN= is due before the next frame request: the device offered
// two channels, a port is open, and it holds another mode than the chosen.
bool ChannelsToSend();
// "CHAN=<n>" on the line; the device holds n from its next frame request.
void WriteChannels(int n);
// A frame of the current setting came with the layout `channels` although
// its request went out under another: the device holds that one.
void ChannelsSeen(int channels);
// A device found again starts in mode 1; the chosen mode goes out again.
void ChannelsDeviceAttached();
// Mode 1 chosen and held, as at start.
void ResetChannelsState();

#endif
