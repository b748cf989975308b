#include "platform/message_box.h"

#include <array>
#include <mutex>
#include <utility>

#include <SDL2/SDL_messagebox.h>

namespace platform {
namespace {

std::mutex handler_mutex;
MessageBoxHandler box_handler;

constexpr int OkButton = 0;
constexpr int YesButton = 1;
constexpr int NoButton = 2;
// SDL leaves this when the box was closed without a button.
constexpr int NoButtonChosen = -1;

BoxAnswer show_sdl_box(const BoxRequest& request)
{
    const std::array<SDL_MessageBoxButtonData, 1> ok_buttons = {{
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, OkButton, "OK"},
    }};
    // No escape button: Escape leaves a Yes/No box as it is.
    const std::array<SDL_MessageBoxButtonData, 2> yes_no_buttons = {{
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, YesButton, "Yes"},
        {0, NoButton, "No"},
    }};
    const bool yes_no = request.buttons == BoxButtons::YesNo;

    // SDL has no system-modal style: the box has no owner window and blocks
    // only the calling thread, so request.system_modal changes nothing here.
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = request.caption.c_str();
    data.message = request.text.c_str();
    data.numbuttons = yes_no ? static_cast<int>(yes_no_buttons.size()) : static_cast<int>(ok_buttons.size());
    data.buttons = yes_no ? yes_no_buttons.data() : ok_buttons.data();
    data.colorScheme = nullptr;

    int chosen = NoButtonChosen;
    if (SDL_ShowMessageBox(&data, &chosen) != 0)
        return BoxAnswer::Failed;
    switch (chosen) {
    case YesButton:
        return BoxAnswer::Yes;
    case NoButton:
        return BoxAnswer::No;
    case OkButton:
        return BoxAnswer::Ok;
    default:
        // SDL's X11 box ends so on the window manager's close request.
        return BoxAnswer::Closed;
    }
}

BoxAnswer show_once(const BoxRequest& request)
{
    MessageBoxHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        handler = box_handler;
    }
    // The handler runs outside the lock: it may block like a real box.
    if (handler)
        return handler(request);
    return show_sdl_box(request);
}

} // namespace

BoxAnswer show_message_box(const BoxRequest& request)
{
    for (;;) {
        const BoxAnswer answer = show_once(request);
        if (answer != BoxAnswer::Closed)
            return answer;
        // Only a choice of Yes or No answers a Yes/No box; the close button of
        // an OK box is its one answer.
        if (request.buttons == BoxButtons::Ok)
            return BoxAnswer::Ok;
    }
}

MessageBoxHandler set_message_box_handler(MessageBoxHandler handler)
{
    std::lock_guard lock(handler_mutex);
    return std::exchange(box_handler, std::move(handler));
}

} // namespace platform
