// "/api/protect": each PDF encrypted with AES-256 under the passwords and
// permissions the user chose.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handleProtect(const request& r);

} // namespace tarvelo
