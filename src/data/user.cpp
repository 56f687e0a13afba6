/*
 * Describes to the store the layout and indexes of users and of the roles they hold. Each schema
 * is built on its first request and then shared.
 */
#include "data/user.h"

namespace bk::data {

using namespace store;

// `email` has the unique index, so two users cannot share one. `role` and `companyId` are indexed
// without that rule, as many users may hold the same value.
const RecordSchema<User>& User::schema() {
    static const RecordSchema<User> s("User", -7838171048429979076LL, {
        prop("allowedPointsOfSale", &User::allowedPointsOfSale),
        prop("companyId", &User::companyId),
        prop("email", &User::email),
        prop("isActive", &User::isActive),
        prop("name", &User::name),
        prop("password", &User::password),
        prop("permissionDenies", &User::permissionDenies),
        prop("permissionExtras", &User::permissionExtras),
        prop("pinCode", &User::pinCode),
        prop("role", &User::role),
    }, {
        IndexSchema::hash("email", -26095440403582047LL, true),
        IndexSchema::hash("role", -7450883916179829259LL, false),
        IndexSchema::hash("companyId", 482756417767355356LL, false),
    });
    return s;
}

// The unique index on `code` means that the text in User::role names at most one role.
const RecordSchema<Role>& Role::schema() {
    static const RecordSchema<Role> s("Role", 5641257444705586666LL, {
        prop("code", &Role::code),
        prop("description", &Role::description),
        prop("grantsAll", &Role::grantsAll),
        prop("isActive", &Role::isActive),
        prop("isSystem", &Role::isSystem),
        prop("name", &Role::name),
        prop("permissions", &Role::permissions),
        prop("seedSynced", &Role::seedSynced),
    }, {IndexSchema::hash("code", 329780482934683790LL, true)});
    return s;
}

}  // namespace bk::data
