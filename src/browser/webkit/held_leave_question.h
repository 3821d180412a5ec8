#pragma once
// A page's "leave this page?" question (its beforeunload handler's), held while the program asks
// the user. The page's script waits until it is answered, which happens exactly once: by answer(),
// or as "stay" when destroyed unanswered.

#include <webkit/webkit.h>

#include <utility>

namespace tavimor::browser::webkit {

class HeldLeaveQuestion {
public:
    explicit HeldLeaveQuestion(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
    ~HeldLeaveQuestion() { answer(false); }
    HeldLeaveQuestion(const HeldLeaveQuestion&) = delete;
    HeldLeaveQuestion& operator=(const HeldLeaveQuestion&) = delete;

    // True leaves the page. Only the first call counts.
    void answer(bool leave)
    {
        WebKitScriptDialog* dialog = std::exchange(dialog_, nullptr);
        if (!dialog)
            return;
        webkit_script_dialog_confirm_set_confirmed(dialog, leave);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    }

private:
    WebKitScriptDialog* dialog_;
};

}  // namespace tavimor::browser::webkit
