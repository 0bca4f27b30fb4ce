// SPDX-License-Identifier: GPL-3.0-or-later
// stages.h - the work done on a frame between the device and the views.
//
// A FrameStage is one function of frames: Apply() takes the frame that
// comes out of the stage before it and gives the one the next stage, and
// in the end the views, get. A stage may keep frames it was given (the
// average keeps its last N). FramePipeline holds the stages in their order
// and runs them: the screen hands each frame received to Apply() and
// shows, measures and saves what comes out. The pipeline does not own its
// stages; their owner keeps them for as long as the pipeline runs them.
//
//   AverageStage average;           // long-lived: it holds 64 frames
//   FramePipeline pipeline({&average});
//   average.SetMode(mode);          // what else the stage keys on
//   Frame shown = pipeline.Apply(received);
//
// A stage that makes a channel of its own (a math channel) adds it to the
// frame it returns with Frame::SetChannels() and fills its run.
#ifndef OSCI_STAGES_H
#define OSCI_STAGES_H

#include <initializer_list>
#include <vector>

#include "average.h"
#include "frame.h"

class FrameStage {
public:
    virtual ~FrameStage() = default;
    virtual Frame Apply(const Frame &f) = 0;
};

// The running mean of FrameAverage (average.h) as a stage: the frame as it
// came while the depth is 1, else the mean after taking it in under the
// mode last set.
class AverageStage : public FrameStage {
public:
    Frame Apply(const Frame &f) override;
    void SetMode(int mode) { mode_ = mode; }
    FrameAverage &Average() { return average_; }
    const FrameAverage &Average() const { return average_; }

private:
    FrameAverage average_;
    int mode_ = 0;
};

class FramePipeline {
public:
    FramePipeline() = default;
    FramePipeline(std::initializer_list<FrameStage *> stages) : stages_(stages) {}
    // Puts `stage` at the end of the list.
    void Add(FrameStage *stage) { stages_.push_back(stage); }
    // The frame out of the last stage; `f` itself with no stages.
    Frame Apply(const Frame &f) const;

private:
    std::vector<FrameStage *> stages_;
};

#endif
