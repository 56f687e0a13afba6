#pragma once

namespace bk::dashboard {

// Puts the home dashboard in the shell's module registry as module 0.
void install();

}  // namespace bk::dashboard
