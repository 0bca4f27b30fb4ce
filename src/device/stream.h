// SPDX-License-Identifier: GPL-3.0-or-later
// stream.h - a gapless stream from the device, for any front end: started
// at the timebase and channel mode in force, its blocks handed out as they
// come, and stopped with the device back in the conversation.
//
// Calls, in order:
//   StartStream()   sends "STREAM=" and reads the answer; not kStarted, with one
//                   line through the log sink, when the device offers no
//                   stream, when the line's rate cannot carry this timebase
//                   (refused here, before asking: the line names the
//                   timebases that do stream at this rate), when the device
//                   refuses it ("STREAM REFUSED D B") or gives no answer;
//   StreamStep()    once a pass while StreamRunning(): drains what has come
//                   into the decoder (stream_blocks.h), whose good blocks
//                   and losses go to the listener's OnStreamBlock() and
//                   OnStreamLoss() (device_listener.h), in the stream's
//                   order; a stream that stays silent for kStreamSilenceMs
//                   is over (a stall, or the device gone), said in a line;
//   StopStream()    sends a line feed alone (even once the program has been
//                   asked to end: the device must stop sampling) and reads
//                   the blocks up to the end notice, handed out as above,
//                   within kStreamSilenceMs of silence; false when the
//                   notice did not come.
// While a stream runs the acquisition step (MiTimer) sends and reads
// nothing, and the link gets every byte as a sign of life (LinkStep still
// sees a port that is gone, and says so). The StreamStep() after the
// LinkStep() that lost the device ends the stream, its blocks in doubt
// reported; so a front end calls it every pass while StreamRunning().
#ifndef OSCI_STREAM_H
#define OSCI_STREAM_H

#include <cstdint>

#include "device_values.h"
#include "stream_blocks.h"

// No byte for this long while a stream runs: stalled, or gone.
constexpr long kStreamSilenceMs = 1000;

StreamStart StartStream();
bool StreamRunning();
// The stream running, or the last one.
StreamInfo CurrentStream();
// Bytes taken this pass; -1 when the stream ended by itself now (a stall,
// the port gone, an end the host did not ask for).
int StreamStep();
bool StopStream();
const StreamBlockCounts &StreamCounts();
// The stream is forgotten without a word (the device lost, a new run).
void ForgetStream();

#endif
