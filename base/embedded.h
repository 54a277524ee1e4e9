// Files compiled into the executable: the page under "ui/", the fallback
// fonts under "fonts/".
#pragma once

#include <optional>
#include <string_view>

namespace tarvelo {

std::optional<std::string_view> embeddedFile(std::string_view name);

} // namespace tarvelo
