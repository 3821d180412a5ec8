/*
 * Runs a script of ours in the page and turns its result into a pending yes, no or nothing.
 * scriptAnswer picks the engine call by whether the script has arguments and hands a heap Answer
 * to it as callback data. settle, reached from either callback, completes that Answer and frees
 * it.
 */
#include "browser/webkit/page_scripts.h"

#include "toolkit/gobject_ref.h"

#include <memory>

namespace tavimor::browser::webkit {

namespace {

using Answer = tk::Completer<std::optional<bool>>;

// Both engine calls end here, with the view as the source.
void settle(GObject* source, GAsyncResult* result, gpointer data, bool function)
{
    // Takes back the Answer allocated in scriptAnswer, so it is freed once it is completed.
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    GError* error = nullptr;
    auto value = tk::GRef<JSCValue>::adopt(
        function ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
                 : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (error) {
        g_debug("a script of ours could not run in the page: %s", error->message);
        g_error_free(error);
    }
    // A failed call leaves value null; that, or a result that is not a boolean, such as a number
    // or undefined, gives nullopt.
    answer->complete(value && jsc_value_is_boolean(value.get()) ? std::optional(jsc_value_to_boolean(value.get()) != 0)
                                                                : std::nullopt);
}

}  // namespace

tk::Pending<std::optional<bool>> scriptAnswer(WebKitWebView* view, const PageScript& script)
{
    Answer answer;
    auto pending = answer.pending();
    // The length goes with the data, so the source need not end in a NUL.
    const auto length = static_cast<gssize>(script.source.size());
    if (script.arguments) {
        webkit_web_view_call_async_javascript_function(
            view, script.source.data(), length, script.arguments, script.world, nullptr, script.cancellable,
            +[](GObject* source, GAsyncResult* result, gpointer data) { settle(source, result, data, true); },
            new Answer(answer));
    } else {
        webkit_web_view_evaluate_javascript(
            view, script.source.data(), length, script.world, nullptr, script.cancellable,
            +[](GObject* source, GAsyncResult* result, gpointer data) { settle(source, result, data, false); },
            new Answer(answer));
    }
    return pending;
}

}  // namespace tavimor::browser::webkit
