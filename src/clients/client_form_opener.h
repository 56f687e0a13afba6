#pragma once

// The sale screen opens the client form through this seam: the clients
// module registers the opener when it is installed, so the point of sale
// does not depend on the clients screens.

#include <functional>
#include <optional>

#include "data/client.h"

class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::clients {

// Opens the form for the client (none: a new one) as a page over the window
// of `from`; `closed` runs once the page has closed, saved or not.
using ClientFormOpener = std::function<void(state::AppScope& scope, QWidget* from,
                                            std::optional<data::Client> client, std::function<void()> closed)>;

void setClientFormOpener(ClientFormOpener opener);
// False when no opener is registered.
bool openNewClientForm(state::AppScope& scope, QWidget* from, std::function<void()> closed);
bool openClientFormFor(state::AppScope& scope, QWidget* from, data::Client client, std::function<void()> closed);

}  // namespace bk::clients
