#pragma once
// The window icon compiled into the program: 32 x 32 RGBA.

#include "platform/image.h"

namespace quilm {

platform::Image default_window_icon();

}  // namespace quilm
