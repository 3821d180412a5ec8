#pragma once
// A permission prompt that asks nobody: it records each question as an open "dialog", stacked in
// the order they were asked, and a test answers them one by one. Answers arrive on a later loop
// iteration, as they do from a real dialog.

#include "browser/permission_prompt.h"
#include "toolkit/navigator.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tavimor::testing {

class FakePermissionPrompt : public browser::PermissionPrompt {
public:
    struct Question {
        tk::NavigationRoot* root;
        browser::PermissionKind kind;
        std::string origin;
        tk::Completer<browser::PermissionDecision> answer;
    };

    tk::Pending<browser::PermissionDecision> ask(tk::NavigationRoot& root, browser::PermissionKind kind,
                                                 const std::string& origin) override
    {
        questions_.push_back({&root, kind, origin, {}});
        return questions_.back().answer.pending();
    }

    void withdrawAll() override
    {
        for (auto& q : questions_)
            if (!q.answer.isCompleted())
                q.answer.complete(browser::PermissionDecision::none);
    }

    // Every question asked so far, answered or not, oldest first.
    const std::vector<Question>& asked() const { return questions_; }

    // The questions still waiting, bottom first: the last one is on top.
    std::vector<const Question*> open() const
    {
        std::vector<const Question*> waiting;
        for (const auto& q : questions_)
            if (!q.answer.isCompleted())
                waiting.push_back(&q);
        return waiting;
    }

    // Answers the topmost open question, as a person answers the dialog they see.
    void answerTop(browser::PermissionDecision decision)
    {
        for (auto it = questions_.rbegin(); it != questions_.rend(); ++it)
            if (!it->answer.isCompleted()) {
                it->answer.complete(decision);
                return;
            }
        throw std::logic_error("no open question to answer");
    }

private:
    std::vector<Question> questions_;
};

// A navigation root for logic tests that never show anything: the fake prompt never asks it for
// a window.
class DetachedNavigationRoot : public tk::NavigationRoot {
public:
    tk::PlatformWindow window() override { throw std::logic_error("a detached navigation root has no window"); }
};

}  // namespace tavimor::testing
