// A streaming multipart/form-data parser over the raw body. The body is
// read to its end whatever the form holds, so a bad form never leaves
// bytes in the connection that would be taken for the next request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvelo {

struct formPart {
    std::string name;      // the form field
    std::string filename;  // as sent; "" for a plain field
};

// The boundary of a "multipart/form-data" Content-Type.
outcome<std::string> formBoundary(std::string_view contentType);

class multipartParser {
public:
    using partFn = std::function<outcome<>(const formPart&)>;
    using dataFn = std::function<outcome<>(const char*, size_t)>;
    using endFn = std::function<outcome<>()>;

    multipartParser(std::string boundary, partFn onPart, dataFn onData, endFn onEnd);

    outcome<> feed(const char* data, size_t n);
    // After the last byte: a failure when the closing boundary never came.
    outcome<> finish() const;

private:
    // Runs the state machine over in, which it shortens by what it has
    // settled; what is left waits for the bytes that follow.
    outcome<> run(std::string_view& in);
    outcome<> step(std::string_view& in, bool& more);

    enum class state { preamble, afterBoundary, headers, body, done };
    state state_ = state::preamble;
    std::string dash_;   // "--" boundary
    std::string delim_;  // CRLF "--" boundary
    std::string held_;   // the unsettled end of the bytes fed before
    partFn onPart_;
    dataFn onData_;
    endFn onEnd_;
};

} // namespace tarvelo
