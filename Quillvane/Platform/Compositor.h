#pragma once

// The desktop's compositing manager, without which window opacity and translucent corners do not show.
namespace Compositor {

// Whether one runs now. False without a display.
bool isActive();

} // namespace Compositor
