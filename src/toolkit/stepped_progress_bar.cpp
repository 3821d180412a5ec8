#include "toolkit/stepped_progress_bar.h"

#include <gtkmm/snapshot.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace tavimor::tk {

SteppedProgressBar::SteppedProgressBar() : Glib::ObjectBase("TavimorSteppedProgressBar")
{
    set_hexpand(true);
    set_valign(Gtk::Align::START);
    // It lies over what it reports on: clicks there belong to what lies below.
    set_can_target(false);
    property_accessible_role() = Gtk::Accessible::Role::PROGRESS_BAR;
}

void SteppedProgressBar::on_map()
{
    Gtk::Widget::on_map();
    step_.start(kStepInterval, [this] { step(); });
}

void SteppedProgressBar::step()
{
    position_ = (position_ + 1) % kStepsPerSweep;
    queue_draw();
    step_.restart(kStepInterval);
}

void SteppedProgressBar::on_unmap()
{
    step_.cancel();
    Gtk::Widget::on_unmap();
}

void SteppedProgressBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const double width = get_width(), height = get_height();
    if (width <= 0 || height <= 0)
        return;
    GdkRGBA rgba;
    // GTK 4.8's call: the build pins GTK's API at 4.8, so gtk_widget_get_color (4.10) is not ours
    // to use, and this one's later deprecation is silent.
    gtk_style_context_get_color(gtk_widget_get_style_context(gobj()), &rgba);
    Gdk::RGBA color(rgba.red, rgba.green, rgba.blue, rgba.alpha);
    Gdk::RGBA track = color;
    track.set_alpha(color.get_alpha() * kTrackOpacity);
    const graphene_rect_t whole = GRAPHENE_RECT_INIT(0.0f, 0.0f, float(width), float(height));
    snapshot->append_color(track, &whole);
    // The block enters at one edge and leaves at the other, in the reading direction.
    const double block = width * kBlockFraction;
    double start = -block + (width + block) * (position_ + 0.5) / kStepsPerSweep;
    if (get_direction() == Gtk::TextDirection::RTL)
        start = width - start - block;
    const double left = std::max(0.0, start), right = std::min(width, start + block);
    if (right <= left)
        return;
    const graphene_rect_t moving = GRAPHENE_RECT_INIT(float(left), 0.0f, float(right - left), float(height));
    snapshot->append_color(color, &moving);
}

}  // namespace tavimor::tk
