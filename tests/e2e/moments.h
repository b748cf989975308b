// moments.h: the moments of a run at which the reliability tests cut in.
#pragma once

namespace e2e {

enum class Moment { AnswerEntry, TonePause, Printing, ClosingPrompt };
constexpr Moment Moments[] = {Moment::AnswerEntry, Moment::TonePause, Moment::Printing, Moment::ClosingPrompt};

constexpr const char* name(Moment moment)
{
    switch (moment) {
    case Moment::AnswerEntry: return "answer entry";
    case Moment::TonePause: return "the tone's pause";
    case Moment::Printing: return "printing";
    case Moment::ClosingPrompt: return "the closing prompt";
    }
    return "?";
}

} // namespace e2e
