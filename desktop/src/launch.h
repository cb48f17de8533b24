#pragma once
// Where the CAD service lives and how it is started.

#include <string>
#include <vector>

#include "backend.h"
#include "platform/context.h"
#include "platform/result.h"

namespace quilm {

// The service's interpreter and the directory it runs in.
struct ServiceLayout {
  std::string interpreter;
  std::string working_dir;
};

// The development checkout when `dev_root` (the value of QUILM_DEV_ROOT, null
// when unset) is valid UTF-8, even empty; otherwise the installed layout under
// the platform's resource directory, whose failure is returned.
platform::Result<ServiceLayout> choose_layout(const char* dev_root,
                                              const platform::PackageMetadata& package);

// `inherited` (a null-terminated "NAME=value" list) with the service's four
// variables set over any of the same name.
std::vector<std::string> service_environment(const char* const* inherited,
                                             const ServiceLayout& layout,
                                             const std::string& data_dir);

// Creates the per-user data directory and its missing parents with permission
// bits 0777 less the file-creation mask. A failure is not reported: the service
// gets the path all the same and meets the problem there.
void create_data_dir(const std::string& path);

// Starts "<interpreter> -m quilm_cad.service" in the layout's working
// directory, as the leader of a new process group, with standard input
// inherited, output and error discarded and SIGPIPE at its default. A relative
// interpreter is taken from the shell's working directory, and the service gets
// it made absolute as its argv[0] and QUILM_PYTHON. Fails with
// "QUILM backend failed to start (<interpreter>): <system error>".
platform::Result<ChildProcess> launch_service(const ServiceLayout& layout,
                                              const std::string& data_dir);

}  // namespace quilm
