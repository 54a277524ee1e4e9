// One file stored in an output job.
#pragma once

#include <string>

namespace tarvelo {

struct jobFile {
    std::string tmp;   // the stored copy in the job's work folder
    std::string name;  // its name in the output, unique within the job
};

} // namespace tarvelo
