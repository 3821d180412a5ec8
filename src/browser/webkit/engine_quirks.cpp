#include "browser/webkit/engine_quirks.h"

#include <utility>

namespace tavimor::browser::webkit::quirks {

void applyToSettings(WebKitSettings* /*settings*/)
{
    // No setting to work around with WebKitGTK 2.50. A workaround added here says which engine
    // behaviour it covers and the version that fixes it, so that it can be removed then.
}

void applyToWebView(GtkWidget* webView)
{
    for (GtkWidget* child = gtk_widget_get_first_child(webView); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT_VIEW(child)) {
            gtk_widget_set_can_focus(child, FALSE);
            gtk_widget_set_focusable(child, FALSE);
        }
}

void LoadsAfterFailure::failed()
{
    phase_ = Phase::failedLoadFinishing;
}

bool LoadsAfterFailure::committed()
{
    if (phase_ != Phase::errorPageDue && phase_ != Phase::failedLoadFinishing)
        return false;
    phase_ = Phase::errorPageLoading;
    return true;
}

void LoadsAfterFailure::finished()
{
    switch (phase_) {
    case Phase::failedLoadFinishing:
        // The failed load is over; its error page is still to come.
        phase_ = Phase::errorPageDue;
        if (!errorPageWait_.active())
            errorPageWait_.start(kErrorPageWait, [this] { release(); });
        break;
    case Phase::errorPageLoading:
        release();
        break;
    case Phase::idle:
    case Phase::errorPageDue:
        break;
    }
}

void LoadsAfterFailure::run(std::function<void()> load)
{
    if (phase_ == Phase::idle) {
        load();
        return;
    }
    held_.push_back(std::move(load));
}

void LoadsAfterFailure::release()
{
    phase_ = Phase::idle;
    errorPageWait_.cancel();
    if (held_.empty())
        return;
    // From the loop: the engine's FINISHED handler must return before the next load starts.
    released_.post([held = std::exchange(held_, {})] {
        for (auto& load : held)
            load();
    });
}

bool isRefusedPortCommit(const std::string& startedAddress, const std::string& committedAddress)
{
    if (committedAddress != "about:blank")
        return false;
    GUri* uri = g_uri_parse(startedAddress.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri);
    const int port = g_uri_get_port(uri);
    const bool refused = scheme && port > 0 &&
                         ((g_str_equal(scheme, "https") && port != 443) || (g_str_equal(scheme, "http") && port != 80));
    g_uri_unref(uri);
    return refused;
}

}  // namespace tavimor::browser::webkit::quirks
