#pragma once

// Pages of the clients module pushed over the whole window (the client
// form, the profile): a title bar with a back button over the page's body.
// A pushed page follows the window's size and deletes itself when closed.

#include "app/ui/window_page.h"

namespace bk::clients::ui {

// The full-window page of the clients screens.
using ClientPage = app::ui::WindowPage;
using app::ui::pushPage;

}  // namespace bk::clients::ui
