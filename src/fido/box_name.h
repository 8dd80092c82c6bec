// Box codes and box names: an address as eleven base-32 digits, cut to an 8.3 name.
#pragma once

#include <string>

#include "fido/address.h"

namespace zelt {

// 11 digits: zone 3, net 3, node 3, point 2, most significant first.
std::string BoxCode(const FidoAddress& address);
// Digits 2 to 9, ".", digits 10 and 11: "024SS001.00" for 2:5020/1.
std::string BoxName(const FidoAddress& address);
// The address of a box or base name (a trailing "H" changes nothing); all 0 when the name
// has 10 characters or fewer.
FidoAddress BoxAddress(const std::string& name);
// True for a name that BoxAddress reads as an address: 8 base-32 digits, ".", 2 more, and for
// a hold box or base one "H" (case ignored). A file in BASE of any other name is no base.
bool IsBoxName(const std::string& name);

}  // namespace zelt
