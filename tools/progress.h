#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// "/api/progress?id=…": how far the request the page named id has come,
// {"fraction": 0..1, "what": "Compressing \"a.pdf\", page 41 of 300"};
// {"fraction": 0, "what": ""} while no request runs under that id.
outcome<reply> handleProgress(const request& r);

} // namespace tarvelo
