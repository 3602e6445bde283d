#include "e2e_support.hpp"

#include "app_url.hpp"
#include "process_run.hpp"
#include "shortcut.hpp"
#include "text.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace e2e {

namespace {

fs::path buildFolder() {
    return testsupport::moduleFolder();
}

struct OwnedHandle {
    HANDLE handle;
    ~OwnedHandle() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

} // namespace

fs::path freshFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path folder = fs::temp_directory_path() / L"launcher-e2e" / name;
    removeTree(folder);
    if (pathExists(folder)) {
        // A run that ended early may have left folders locked.
        runLinuxProgram({"chmod", "-R", "u+rwx", unixName(folder)});
        removeTree(folder);
    }
    createFolders(folder);
    return folder;
}

fs::path folderOfLength(const fs::path& parent, std::size_t length) {
    const std::size_t parentLength = parent.wstring().size();
    EXPECT_GT(length, parentLength + 1) << parent << " is too long already";
    return parent / std::wstring(length - parentLength - 1, L'l');
}

std::wstring longForm(const fs::path& path) {
    return L"\\\\?\\" + path.wstring();
}

void createFolders(const fs::path& folder) {
    if (GetFileAttributesW(longForm(folder).c_str()) != INVALID_FILE_ATTRIBUTES) return;
    createFolders(folder.parent_path());
    ASSERT_TRUE(CreateDirectoryW(longForm(folder).c_str(), nullptr)) << folder;
}

void removeTree(const fs::path& path) {
    const std::wstring target = longForm(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteFileW(target.c_str());
        return;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((target + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") removeTree(path / name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(target.c_str());
}

void placeStandIn(const fs::path& path) {
    createFolders(path.parent_path());
    ASSERT_TRUE(
        CopyFileW(longForm(buildFolder() / L"recorder.exe").c_str(), longForm(path).c_str(), FALSE))
        << path;
}

std::string unixName(const fs::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!convert) return {};
    char* name = convert(path.wstring().c_str());
    if (!name) return {};
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

int runLinuxProgram(const std::vector<std::string>& command) {
    // Wine gives no handle to wait on for a Linux program, so a shell runs
    // the command and then writes its exit status to a file that this side
    // waits for. Wine hands a Linux program its arguments split by the Windows
    // rules, so each is quoted the Windows way (none ends in a backslash).
    static int runs = 0;
    const fs::path status = fs::temp_directory_path() / L"launcher-e2e" /
                            (L"linux-status-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++runs));
    createFolders(status.parent_path());
    std::vector<std::string> arguments{"/bin/sh", "-c", "s=$1; shift; \"$@\"; echo $? >\"$s\"",
                                       "sh", unixName(status)};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::string line;
    for (const std::string& argument : arguments) {
        line += line.empty() ? "\"" : " \"";
        for (const char c : argument) {
            if (c == '"') line += '\\';
            line += c;
        }
        line += '"';
    }
    // Linux names are UTF-8.
    std::wstring commandLine(line.size(), L'\0');
    commandLine.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                            commandLine.data(), static_cast<int>(commandLine.size()))));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created))
        return -1;
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string written = pathExists(status) ? readFile(status) : std::string();
        if (!written.empty() && written.back() == '\n') {
            DeleteFileW(longForm(status).c_str());
            return std::stoi(written);
        }
        Sleep(10);
    }
    return -1;
}

void makeLink(const fs::path& link, const fs::path& target) {
    createFolders(link.parent_path());
    ASSERT_EQ(runLinuxProgram({"ln", "-sfn", unixName(target), unixName(link)}), 0) << link;
    ASSERT_TRUE(pathExists(link)) << link << " does not lead to " << target;
}

void makeDanglingLink(const fs::path& link) {
    // Wine keeps Windows symbolic links as Linux ones; Linux's ln makes one.
    // Wine lists no dangling link, so the link first points at a file, is
    // seen through it, and dangles once that file is deleted. The target is
    // relative to the link's folder; a link left by an earlier run is replaced.
    createFolders(link.parent_path());
    const fs::path target = link.wstring() + L".target";
    writeFile(target, "target");
    ASSERT_EQ(runLinuxProgram({"ln", "-sfn", link.filename().string() + ".target", unixName(link)}),
              0);
    ASSERT_EQ(readFile(link), "target") << "ln did not make " << link;
    ASSERT_TRUE(DeleteFileW(target.c_str()));
    ASSERT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the link should dangle";
}

std::wstring Record::field(const std::wstring& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? L"<missing " + key + L">" : found->second;
}

std::vector<Record> recordsOf(const fs::path& standIn) {
    std::vector<Record> records;
    const fs::path recordFile = standIn.wstring() + L".record";
    if (!pathExists(recordFile)) return records;
    const std::string bytes = readFile(recordFile);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::wistringstream lines(text);
    Record record;
    for (std::wstring line; std::getline(lines, line);) {
        if (line == L"end") {
            records.push_back(std::move(record));
            record = {};
            continue;
        }
        const std::size_t equals = line.find(L'=');
        const std::wstring key = line.substr(0, equals);
        const std::wstring value = line.substr(equals + 1);
        if (key == L"env")
            record.environment.push_back(value);
        else
            record.fields[key] = value;
    }
    return records;
}

LauncherRun runLauncher(const std::vector<std::wstring>& environment, const fs::path& currentFolder,
                        const std::wstring& arguments, bool inheritHandles) {
    const std::wstring launcher = (buildFolder() / L"windows-launcher.exe").wstring();
    const std::wstring commandLine =
        L"\"" + launcher + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const testsupport::JobRun run = testsupport::runInJob(
        launcher, commandLine, environment, currentFolder.c_str(), 30000, inheritHandles);
    EXPECT_TRUE(run.started) << "the launcher could not be started";
    EXPECT_TRUE(run.ended) << "the launcher, or a process it started, did not end";
    return LauncherRun{run.exitCode, run.processes};
}

void runStandIn(const fs::path& standIn, const std::vector<std::wstring>& environment,
                bool inheritHandles) {
    const testsupport::JobRun run =
        testsupport::runInJob(standIn.wstring(), L"\"" + standIn.wstring() + L"\"", environment,
                              nullptr, 30000, inheritHandles);
    EXPECT_TRUE(run.started && run.ended) << standIn << " did not run";
}

std::vector<std::wstring> baseEnvironment(const fs::path& programFiles,
                                          const fs::path& programFilesX86,
                                          const std::wstring& path) {
    return {L"SystemRoot=C:\\windows", L"ProgramFiles=" + programFiles.wstring(),
            L"ProgramFiles(x86)=" + programFilesX86.wstring(), L"PATH=" + path};
}

std::wstring withRoot(std::wstring text, const fs::path& root) {
    for (std::size_t at; (at = text.find(L"{root}")) != std::wstring::npos;)
        text.replace(at, 6, root.wstring());
    return text;
}

std::wstring appUrl() {
    const std::u16string url = launcher::widen(launcher::appURL);
    return std::wstring(url.begin(), url.end());
}

std::string shortcutBytes() {
    return launcher::shortcutContent();
}

std::string readFile(const fs::path& path) {
    const OwnedHandle file{CreateFileW(longForm(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)};
    std::string bytes;
    if (file.handle == INVALID_HANDLE_VALUE) return "<cannot open " + path.string() + ">";
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.handle, buffer, sizeof buffer, &count, nullptr) && count > 0)
        bytes.append(buffer, count);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    createFolders(path.parent_path());
    const OwnedHandle file{CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

bool pathExists(const fs::path& path) {
    return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace e2e
