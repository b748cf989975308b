// message_box_probe.cpp: one box shown by the console's own message-box code,
// as the report box ("yesno") or as an OK box ("ok"), and the answer written
// out once the box is answered. The box tests play the learner against it.
#include <cstdio>
#include <cstring>

#include "platform/message_box.h"

namespace {

const char* answer_name(platform::BoxAnswer answer)
{
    switch (answer) {
    case platform::BoxAnswer::Yes:
        return "Yes";
    case platform::BoxAnswer::No:
        return "No";
    case platform::BoxAnswer::Ok:
        return "Ok";
    case platform::BoxAnswer::Failed:
        return "Failed";
    case platform::BoxAnswer::Closed:
        return "Closed";
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    const bool ok_box = argc > 1 && std::strcmp(argv[1], "ok") == 0;
    const platform::BoxRequest box{"Box probe", "Line:7\nIllegal function call\nContinue?",
                                   ok_box ? platform::BoxButtons::Ok : platform::BoxButtons::YesNo, !ok_box};
    std::printf("answer %s\n", answer_name(platform::show_message_box(box)));
    return 0;
}
