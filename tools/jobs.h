// "/api/job/*": output jobs through which the page saves files it made
// itself, one by one or as one ZIP archive, all or nothing.
#pragma once

#include "server/reply.h"
#include "server/request.h"

namespace tarvelo {

// Body {"folder", "zip", "outDir"}; replies {"job": id}.
outcome<reply> handleJobStart(const request& r);
// Query job and name, body the file's bytes; replies {"count": n}.
outcome<reply> handleJobAdd(const request& r);
// Query job; saves every file or the archive and replies with a result.
outcome<reply> handleJobFinish(const request& r);
// Query job; always replies {"ok": true}.
outcome<reply> handleJobAbort(const request& r);

} // namespace tarvelo
