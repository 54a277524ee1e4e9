// "/api/job/*": output jobs through which the page saves files it made
// itself, one by one or as one ZIP archive, all or nothing.
#pragma once

#include "server/request.h"

// Body {"folder", "zip", "outDir"}; replies {"job": id}.
void handleJobStart(const request& r, httplib::Response& w);
// Query job and name, body the file's bytes; replies {"count": n}.
void handleJobAdd(const request& r, httplib::Response& w);
// Query job; saves every file or the archive and replies with a result.
void handleJobFinish(const request& r, httplib::Response& w);
// Query job; always replies {"ok": true}.
void handleJobAbort(const request& r, httplib::Response& w);
