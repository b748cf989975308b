// message_box.h: in place of MessageBoxA. The one seam through which tests
// see and answer every box the console would show.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class BoxButtons { Ok, YesNo };
// Closed: the box went without a button being chosen (its close button).
// Only a showing gives it; show_message_box never returns it.
enum class BoxAnswer { Failed, Ok, Yes, No, Closed };

struct BoxRequest {
    std::string caption;
    std::string text; // line feeds are line breaks
    BoxButtons buttons = BoxButtons::Ok;
    bool system_modal = false;
};

// Blocks the calling thread until the box is answered; Failed when it could
// not be shown. A Yes/No box has no answer but its buttons: Escape chooses
// nothing, and a box closed without a button is shown again. An OK box
// closed so answers Ok.
BoxAnswer show_message_box(const BoxRequest& request);

// Tests answer the boxes themselves, one showing at a time; an empty handler
// restores the real box.
using MessageBoxHandler = std::function<BoxAnswer(const BoxRequest&)>;
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

} // namespace platform
