/*
 * Answers with the progress found under the given id, or a default reading if none is found.
 */
#include "tools/progress.h"

#include "server/progressboard.h"

namespace tarvelo {

outcome<reply> handleProgress(const request& r) {
    progressReading now = progressOf(r.param("id")).value_or(progressReading{});
    return reply{{"fraction", now.fraction}, {"what", now.what}};
}

} // namespace tarvelo
