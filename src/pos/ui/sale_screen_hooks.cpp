/*
 * Keeps the one shared hook table, built on first use.
 */
#include "pos/ui/sale_screen_hooks.h"

namespace bk::pos::ui {

SaleScreenHooks& SaleScreenHooks::instance() {
    static SaleScreenHooks hooks;
    return hooks;
}

}  // namespace bk::pos::ui
