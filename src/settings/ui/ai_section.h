#pragma once

namespace bk::settings::ui {

// Registers the "Inteligencia Artificial" settings section (order 9).
void installAiSection();

}  // namespace bk::settings::ui
