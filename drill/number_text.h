// number_text.h: the text the drill prints for a number.
#pragma once

#include <string>

namespace drill {

// A sign position (space or "-"), at most 7 significant digits, no zero
// before the point, exponent form for large and very small values.
//  - 7 gives " 7"; -0.25 gives "-.25"; 10000000 gives " 1E+07"
std::string number_text(float value);

} // namespace drill
