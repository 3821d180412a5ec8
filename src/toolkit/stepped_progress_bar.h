#pragma once
// An indeterminate progress bar that steps instead of animating.
//
// A block in the bar's CSS `color` slides across a pale track of the same colour. GTK's own
// ProgressBar::pulse() starts an animation on the frame clock, so the window is redrawn at the
// display's frame rate, web view included; without a GPU that costs half a core in the software
// renderer. This bar instead steps a few times a second from a timer that runs only while it is
// mapped, and each step only redraws the bar: its size never changes, so nothing is laid out again.
// A hidden bar costs nothing.

#include "toolkit/scoped_timer.h"

#include <gtkmm/widget.h>

#include <chrono>

namespace tavimor::tk {

class SteppedProgressBar final : public Gtk::Widget {
public:
    SteppedProgressBar();

protected:
    void on_map() override;
    void on_unmap() override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // Smooth enough for a hint, cheap enough to ignore.
    static constexpr std::chrono::milliseconds kStepInterval{150};
    static constexpr int kStepsPerSweep = 12;
    static constexpr double kBlockFraction = 0.3;
    static constexpr double kTrackOpacity = 0.24;

    int position_ = 0;
    ScopedTimer step_;
    void step();
};

}  // namespace tavimor::tk
