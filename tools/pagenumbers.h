// "/api/page-numbers": a number drawn on the chosen pages, at one of six
// spots as the reader sees the page, in a pattern with {n} and {total}.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

outcome<reply> handlePageNumbers(const request& r);

} // namespace tarvelo
