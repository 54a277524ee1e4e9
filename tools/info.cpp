#include "tools/info.h"

#include "base/platform.h"
#include "base/version.h"
#include "pdftools/office.h"
#include "pdftools/recognise.h"
#include "server/config.h"
#include "server/reply.h"

namespace tarvelo {

outcome<reply> handleInfo(const request&) {
    // The page offers Documents to PDF only where the office suite is
    // installed, and otherwise says what to install.
    const bool office = !findOffice().soffice.empty();
    return reply{{"outDir", defaultDir},
                 {"home", homeDir()},
                 {"version", programVersion},
                 {"officeMissing", office ? "" : officePackages},
                 {"ocrLanguages", ocrLanguages()}};
}

} // namespace tarvelo
