/*
 * Holds the one registered client form opener and calls it with no client for a new form, or with
 * the given client for an existing one.
 */
#include "clients/client_form_opener.h"

namespace bk::clients {

namespace {
// Empty until setClientFormOpener is called, so both open functions test it first.
ClientFormOpener& opener() {
    static ClientFormOpener instance;
    return instance;
}
}  // namespace

void setClientFormOpener(ClientFormOpener o) { opener() = std::move(o); }

bool openNewClientForm(state::AppScope& scope, QWidget* from, std::function<void()> closed) {
    if (!opener()) return false;
    opener()(scope, from, std::nullopt, std::move(closed));
    return true;
}

bool openClientFormFor(state::AppScope& scope, QWidget* from, data::Client client, std::function<void()> closed) {
    if (!opener()) return false;
    opener()(scope, from, std::move(client), std::move(closed));
    return true;
}

}  // namespace bk::clients
