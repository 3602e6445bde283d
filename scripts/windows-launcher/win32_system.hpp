// The seam's implementation on Win32: wide functions, UTF-16 throughout,
// long paths passed in extended-length form.
#pragma once

#include "system.hpp"
#include "win32_handle.hpp"

#include <vector>

namespace launcher {

class Win32System final : public System {
public:
    std::optional<std::u16string> variable(std::u16string_view name) override;
    std::vector<std::u16string> environmentEntries() override;
    FileKind queryFile(const std::u16string& path, bool followLinks) override;
    std::optional<FileIdentity> fileIdentity(const std::u16string& path) override;
    bool createFolder(const std::u16string& path) override;
    bool writeFile(const std::u16string& path, std::string_view bytes) override;
    bool createProcess(const ProcessRequest& request) override;

private:
    // Handles of started processes, kept unused until the launcher exits.
    std::vector<Handle> startedProcesses_;
};

} // namespace launcher
