// alert.h: the console's alerts, shown on the thread that meets the failure.
#pragma once

#include <string>

namespace console {

// Caption "Alert", an OK button; returns when it is answered.
void show_alert(const std::string& text);

} // namespace console
