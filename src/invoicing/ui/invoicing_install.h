#pragma once

namespace bk::invoicing::ui {

// Puts the certificate wizard and the invoicing check into the settings'
// fiscal section.
void install();

}  // namespace bk::invoicing::ui
