// Start-up resets of the portable platform layer, called by runtime::Start.
#pragma once

namespace filelayer {
void ResetLayer();
}
namespace heap {
void ResetHook();
}
