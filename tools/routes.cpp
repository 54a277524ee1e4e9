/*
 * Binds API paths to their handlers in one table and registers them on the mux. The loop wraps
 * each handler in auth, so a new entry gets the guard without a further step. Requests that match
 * no entry go to the static page server through the mux's rest handler.
 */
#include "tools/routes.h"

#include "server/mux.h"
#include "server/static.h"
#include "tools/checkimage.h"
#include "tools/compress.h"
#include "tools/doc2pdf.h"
#include "tools/desktop.h"
#include "tools/imagestopdf.h"
#include "tools/info.h"
#include "tools/jobs.h"
#include "tools/merge.h"
#include "tools/ocr.h"
#include "tools/organize.h"
#include "tools/pagenumbers.h"
#include "tools/progress.h"
#include "tools/protect.h"
#include "tools/rotate.h"
#include "tools/split.h"
#include "tools/texttopdf.h"
#include "tools/unlock.h"
#include "tools/watermark.h"

namespace tarvelo {

void newMux(mux& m) {
    // The handlers share the signature of tool, so a new endpoint needs its header above and one
    // entry here.
    const std::pair<const char*, tool> api[] = {
        {"/api/info", handleInfo},
        {"/api/merge", handleMerge},
        {"/api/split", handleSplit},
        {"/api/images-to-pdf", handleImagesToPDF},
        {"/api/check/image", handleCheckImage},
        {"/api/text-to-pdf", handleTextToPDF},
        {"/api/compress", handleCompress},
        {"/api/rotate", handleRotate},
        {"/api/organize", handleOrganize},
        {"/api/protect", handleProtect},
        {"/api/unlock", handleUnlock},
        {"/api/documents-to-pdf", handleDocumentsToPDF},
        {"/api/page-numbers", handlePageNumbers},
        {"/api/watermark", handleWatermark},
        {"/api/ocr", handleOCR},
        {"/api/progress", handleProgress},
        {"/api/job/start", handleJobStart},
        {"/api/job/add", handleJobAdd},
        {"/api/job/finish", handleJobFinish},
        {"/api/job/abort", handleJobAbort},
        {"/api/open", handleOpen},
        {"/api/choose-folder", handleChooseFolder},
    };
    for (const auto& [path, h] : api) m.route(path, auth(h));
    // The page server is passed as it is, without the auth wrapper the API entries get.
    m.rest(servePage);
}

} // namespace tarvelo
