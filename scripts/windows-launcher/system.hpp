// The launcher's one seam to the operating system. The stages reach files,
// folders, the environment and process creation only through this interface,
// so tests can stand in for the system and produce failures that a real one
// rarely shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

enum class FileKind {
    missing, // absent, unreachable, or a link whose target is missing
    file,
    folder,
    link, // a symbolic link or junction, reported only when links are not followed
};

struct FileIdentity {
    std::uint32_t volumeSerial = 0;
    std::uint64_t fileIndex = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct ProcessRequest {
    std::u16string applicationName;
    std::u16string commandLine;
    std::u16string environmentBlock; // entries each ended by NUL, then one more NUL
    bool hiddenWindow = false;
};

class System {
public:
    virtual ~System() = default;

    // A variable of the live environment; nullopt when it is not set.
    virtual std::optional<std::u16string> variable(std::u16string_view name) = 0;
    // The entries of the live environment block, in block order.
    virtual std::vector<std::u16string> environmentEntries() = 0;

    // What the path names. With followLinks, symbolic links and junctions are
    // resolved (a dangling one is missing) and any other reparse point is
    // reported as itself; without, a link is reported as FileKind::link.
    virtual FileKind queryFile(const std::u16string& path, bool followLinks) = 0;
    // Volume serial number and file index, links not followed.
    virtual std::optional<FileIdentity> fileIdentity(const std::u16string& path) = 0;

    virtual bool createFolder(const std::u16string& path) = 0;
    // Opens or creates the file, empties it in place if it existed, writes the
    // bytes from its start and closes it. False when any step failed.
    virtual bool writeFile(const std::u16string& path, std::string_view bytes) = 0;

    // Creates the process with null-device standard handles; true when it was
    // created. The process runs on by itself.
    virtual bool createProcess(const ProcessRequest& request) = 0;
};

// A variable's value; unset and empty both read as empty text.
std::u16string readVariable(System& system, std::u16string_view name);

} // namespace launcher
