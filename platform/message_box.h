// message_box.h: in place of MessageBoxA. The one seam through which tests
// see and answer every box the console would show.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Failed, Ok, Yes, No };

struct BoxRequest {
    std::string caption;
    std::string text; // line feeds are line breaks
    BoxButtons buttons = BoxButtons::Ok;
    bool system_modal = false;
};

// Blocks the calling thread until the box is answered; Failed when it could
// not be shown.
BoxAnswer show_message_box(const BoxRequest& request);

// Tests answer the boxes themselves; an empty handler restores the real box.
using MessageBoxHandler = std::function<BoxAnswer(const BoxRequest&)>;
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

} // namespace platform
