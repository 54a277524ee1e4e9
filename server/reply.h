// The one place a tool's answer becomes an HTTP reply.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "server/response.h"

namespace tarvelo {

// What a tool answers on success: the JSON of its 200 reply (a conversion's
// result, a job id, the program's info...).
using reply = nlohmann::ordered_json;

// JSON text with <, >, &, U+2028 and U+2029 escaped, as the page expects.
std::string jsonText(const nlohmann::ordered_json& v);

// 200 with the value as JSON and a line end, or 400 with {"error": message};
// a body over its size limit, at any depth of wrapping, is worded with the
// limit.
void answer(response& w, const outcome<reply>& out);

} // namespace tarvelo
