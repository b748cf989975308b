// first_prompt.h: a run brought to the prompt of its first exercise, the
// screen checked on the way, for the tests that start from there.
#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "drill_model.h"
#include "harness.h"

namespace e2e {

struct FirstPrompt {
    explicit FirstPrompt(RunOptions options = {}) : run(std::move(options)) {}

    // False, with the failure reported, when the window or the prompt does
    // not come.
    bool reach()
    {
        if (!run.wait_for_window())
            return false;
        const auto first = play.next_question();
        if (!first)
            return false;
        exercise = *first;
        prompt_row = play.transcript().current_row();
        return true;
    }

    DrillRun run;
    DrillPlay play{run};
    Exercise exercise;
    // The row of "? ", where the answer is typed.
    int prompt_row = 0;
};

// A test whose body starts at the first prompt; it is not run when the
// prompt does not come.
class AtFirstPrompt : public testing::Test, protected FirstPrompt {
protected:
    explicit AtFirstPrompt(RunOptions options = {}) : FirstPrompt(std::move(options)) {}
    void SetUp() override { ASSERT_TRUE(reach()); }
};

} // namespace e2e
