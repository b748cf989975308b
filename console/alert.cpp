/*
 * Shows text in a box captioned Alert, with one OK button.
 */
#include "console/alert.h"

#include "platform/message_box.h"

namespace console {

void show_alert(const std::string& text)
{
    platform::show_message_box({"Alert", text, platform::BoxButtons::Ok, false});
}

} // namespace console
