// An in-memory stand-in for the operating system: a table of paths, the
// environment, and a record of what the launcher asked for. Paths are keys as
// written, so a test states exactly which forms exist.
#pragma once

#include "system.hpp"
#include "text.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace launcher::testing {

class FakeSystem : public System {
public:
    struct Entry {
        FileKind kind = FileKind::file;          // as seen with links followed
        FileKind unfollowed = FileKind::missing; // missing: same as kind
        std::optional<FileIdentity> identity;
    };

    // --- set-up ---
    void setVariable(const std::u16string& name, const std::u16string& value) {
        variables_[asciiLower(name)] = value;
        environment.push_back(name + u"=" + value);
    }
    void addFile(const std::u16string& path, std::optional<FileIdentity> identity = std::nullopt) {
        files[path] = Entry{FileKind::file, FileKind::missing, identity};
    }
    void addFolder(const std::u16string& path) {
        files[path] = Entry{FileKind::folder, FileKind::missing, {}};
    }
    // A symbolic link whose target is missing.
    void addDanglingLink(const std::u16string& path) {
        files[path] = Entry{FileKind::missing, FileKind::link, {}};
    }
    // A symbolic link or junction to an existing folder or file.
    void addLink(const std::u16string& path, FileKind target,
                 std::optional<FileIdentity> identity = std::nullopt) {
        files[path] = Entry{target, FileKind::link, identity};
    }

    std::map<std::u16string, Entry> files;
    std::vector<std::u16string> environment;
    std::set<std::u16string> refuseFolderCreation; // createFolder fails
    std::set<std::u16string> createdByOthers;      // createFolder fails, someone else made it
    std::set<std::u16string>
        linkedByOthers; // createFolder fails, someone else put a folder link there
    std::set<std::u16string> refuseWrite;
    std::set<std::u16string> refuseProcess; // by application name

    // --- what the launcher did ---
    std::vector<std::u16string> queried;
    std::vector<std::u16string> createdFolders;
    std::map<std::u16string, std::string> written;
    std::vector<ProcessRequest> processes; // every creation asked for, refused ones included
    // Every change asked for, in order: "write PATH", "folder PATH", "start APPLICATION"
    // for a process created and "refused APPLICATION" for one that was not.
    std::vector<std::u16string> calls;

    // --- System ---
    std::optional<std::u16string> variable(std::u16string_view name) override {
        const auto found = variables_.find(asciiLower(name));
        if (found == variables_.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::u16string> environmentEntries() override { return environment; }

    FileKind queryFile(const std::u16string& path, bool followLinks) override {
        queried.push_back(path);
        const auto found = files.find(path);
        if (found == files.end()) return FileKind::missing;
        if (!followLinks && found->second.unfollowed != FileKind::missing)
            return found->second.unfollowed;
        return found->second.kind;
    }
    std::optional<FileIdentity> fileIdentity(const std::u16string& path) override {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : found->second.identity;
    }
    bool createFolder(const std::u16string& path) override {
        calls.push_back(u"folder " + path);
        if (createdByOthers.count(path)) {
            addFolder(path);
            return false;
        }
        if (linkedByOthers.count(path)) {
            addLink(path, FileKind::folder);
            return false;
        }
        if (refuseFolderCreation.count(path) || files.count(path)) return false;
        createdFolders.push_back(path);
        addFolder(path);
        return true;
    }
    bool writeFile(const std::u16string& path, std::string_view bytes) override {
        calls.push_back(u"write " + path);
        if (refuseWrite.count(path)) return false;
        written[path] = std::string(bytes);
        return true;
    }
    bool createProcess(const ProcessRequest& request) override {
        processes.push_back(request);
        const bool created = !refuseProcess.count(request.applicationName);
        calls.push_back((created ? u"start " : u"refused ") + request.applicationName);
        return created;
    }

private:
    std::map<std::u16string, std::u16string> variables_;
};

} // namespace launcher::testing
