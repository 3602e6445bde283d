#include "e2e_support.hpp"

#include "browser.hpp"
#include "platform.hpp"
#include "process_run.hpp"
#include "product.hpp"
#include "shortcut.hpp"
#include "text.hpp"
#include "wide_text.hpp"
#include "win32_handle.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <winioctl.h> // after windows.h, which it needs

namespace e2e {

namespace {

fs::path buildFolder() {
    return testsupport::moduleFolder();
}

using launcher::Handle;

// The temporary folder with its long names: Windows may name it by short
// ones (RUNNER~1), which the programs started there would not repeat.
fs::path temporaryFolder() {
    const std::wstring named = fs::temp_directory_path().wstring();
    std::wstring full(GetLongPathNameW(named.c_str(), nullptr, 0), L'\0');
    if (full.empty()) return named;
    full.resize(GetLongPathNameW(named.c_str(), full.data(), static_cast<DWORD>(full.size())));
    return full;
}

// This user's token less the groups Administrators and Users, which then
// match deny entries only, and less every privilege but bypassing traverse
// checks. What it makes (the launcher's children, their files) belongs to
// the user, as an ordinary user's would: an administrator's token would give
// it to Administrators. Made once; null when it cannot be made.
HANDLE tokenWithoutMachineBrowsers() {
    static const Handle restricted = []() -> Handle {
        std::vector<BYTE> user = currentUserSid();
        HANDLE opened = nullptr;
        if (user.empty() || !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &opened))
            return Handle();
        const Handle own(opened);
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        PSID users = nullptr;
        PSID system = nullptr;
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &administrators);
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0,
                                 0, 0, 0, 0, &users);
        AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
        SID_AND_ATTRIBUTES disabled[] = {{administrators, 0}, {users, 0}};
        HANDLE made = nullptr;
        CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, 2, disabled, 0, nullptr, 0, nullptr,
                              &made);
        Handle token(made);
        // The default owner and the default DACL of new objects: the user,
        // and the system.
        const auto aclSize = static_cast<DWORD>(sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) +
                                                GetLengthSid(user.data()) + GetLengthSid(system));
        std::vector<BYTE> acl(aclSize);
        const auto defaultAcl = reinterpret_cast<PACL>(acl.data());
        TOKEN_OWNER owner{user.data()};
        TOKEN_DEFAULT_DACL dacl{defaultAcl};
        const bool complete =
            token && InitializeAcl(defaultAcl, aclSize, ACL_REVISION) &&
            AddAccessAllowedAce(defaultAcl, ACL_REVISION, GENERIC_ALL, user.data()) &&
            AddAccessAllowedAce(defaultAcl, ACL_REVISION, GENERIC_ALL, system) &&
            // Wine cannot set a token's owner, and has no use for it.
            (testsupport::runningUnderWine() ||
             SetTokenInformation(token.get(), TokenOwner, &owner, sizeof owner)) &&
            SetTokenInformation(token.get(), TokenDefaultDacl, &dacl, sizeof dacl);
        FreeSid(administrators);
        FreeSid(users);
        FreeSid(system);
        return complete ? std::move(token) : Handle();
    }();
    return restricted.get();
}

// Whether the path leads somewhere: a link is followed.
bool reachable(const fs::path& path) {
    const Handle opened(CreateFileW(longForm(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(opened);
}

// The first of the launcher's fixed browser candidates that a process with
// this token could open; empty when there is none (as under Wine, which
// ignores ACLs, but whose prefix has no browser there).
std::wstring machineBrowserWithinReach(HANDLE token) {
    HANDLE duplicated = nullptr;
    if (!DuplicateTokenEx(token, TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, SecurityImpersonation,
                          TokenImpersonation, &duplicated))
        return L"<the token cannot be tried: error " + std::to_wstring(GetLastError()) + L">";
    const Handle impersonation(duplicated);
    std::vector<std::u16string> fixed = launcher::edgeCandidates(u"", u"");
    const std::vector<std::u16string> chrome = launcher::chromeCandidates(u"", u"");
    fixed.insert(fixed.end(), chrome.begin(), chrome.end());
    if (!SetThreadToken(nullptr, impersonation.get()))
        return L"<the token cannot be tried: error " + std::to_wstring(GetLastError()) + L">";
    std::wstring found;
    for (const std::u16string& candidate : fixed) {
        const std::wstring path(candidate.begin(), candidate.end());
        if (!path.empty() && reachable(path)) {
            found = path;
            break;
        }
    }
    RevertToSelf();
    return found;
}

} // namespace

std::vector<BYTE> currentUserSid() {
    std::vector<BYTE> user;
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return user;
    const Handle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size && GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        user.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    }
    return user;
}

fs::path freshFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path folder = temporaryFolder() / L"launcher-e2e" / name;
    removeTree(folder);
    createFolders(folder);
    return folder;
}

fs::path folderOfLength(const fs::path& parent, std::size_t length) {
    const std::size_t parentLength = parent.wstring().size();
    EXPECT_GT(length, parentLength + 1) << parent << " is too long already";
    return parent / std::wstring(length - parentLength - 1, L'l');
}

std::wstring longForm(const fs::path& path) {
    const std::wstring given = path.wstring();
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return given;
    if (given.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + given.substr(2);
    return L"\\\\?\\" + given;
}

void createFolders(const fs::path& folder) {
    if (GetFileAttributesW(longForm(folder).c_str()) != INVALID_FILE_ATTRIBUTES) return;
    createFolders(folder.parent_path());
    ASSERT_TRUE(CreateDirectoryW(longForm(folder).c_str(), nullptr)) << folder;
}

namespace {

// The links made for the running test, each with whether it stands for a
// folder.
std::vector<std::pair<fs::path, bool>>& linksMade() {
    static std::vector<std::pair<fs::path, bool>> links;
    return links;
}

// Removes a link as a link. Under Wine a link is a Linux one, made by Linux's
// ln, and Wine's own calls go through it (DeleteFileW deletes what a file
// link leads to): Linux's rm removes it.
void removeLink(const fs::path& link, bool folder) {
    if (testsupport::runningUnderWine()) {
        runLinuxProgram({"rm", "-f", unixName(link)});
        return;
    }
    const std::wstring name = longForm(link);
    if (folder)
        RemoveDirectoryW(name.c_str());
    else
        DeleteFileW(name.c_str());
}

// Removes what Windows shows of a tree: a file, a link (never followed) or a
// folder with what it holds.
void removeEntries(const fs::path& path) {
    const std::wstring target = longForm(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        removeLink(path, folder);
        return;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!folder) {
        DeleteFileW(target.c_str());
        return;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((target + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") removeEntries(path / name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(target.c_str());
}

// When a test ends, the links it made go: none is left for whoever removes
// the test folders later (the kit's runner removes its work folder with
// Windows' calls, which under Wine go through a link, or do not even see one
// that leads nowhere).
class LinksMadeRemoval : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { removeLinksMade(); }
};

[[maybe_unused]] const bool linksMadeRemovalListens = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LinksMadeRemoval);
    return true;
}();

} // namespace

void removeLinksMade() {
    for (auto link = linksMade().rbegin(); link != linksMade().rend(); ++link)
        removeLink(link->first, link->second);
    linksMade().clear();
}

void removeTree(const fs::path& path) {
    removeEntries(path);
    if (testsupport::runningUnderWine() && pathExists(path)) {
        // What Windows' calls cannot remove under Wine, as a run that ended
        // early leaves it: folders locked by a Linux mode, links (Wine lists
        // none that leads nowhere). Linux's rm never follows a link.
        runLinuxProgram({"chmod", "-R", "u+rwx", unixName(path)});
        runLinuxProgram({"rm", "-rf", unixName(path)});
    }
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

bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(10);
    }
}

int runLinuxProgram(const std::vector<std::string>& command) {
    // Wine gives no handle to wait on for a Linux program, so a shell runs
    // the command and then writes its exit status to a file that this side
    // waits for. Wine hands a Linux program its arguments split by the Windows
    // rules, so each is quoted the Windows way (none ends in a backslash).
    static LONG runs = 0;
    const fs::path status = fs::temp_directory_path() / L"launcher-e2e" /
                            (L"linux-status-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(InterlockedIncrement(&runs)));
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
    const launcher::Handle process(created.hProcess);
    const launcher::Handle thread(created.hThread);
    // The shell writes the status and its line end with one write.
    std::string written;
    if (!waitUntil([&] {
            written = pathExists(status) ? readFile(status) : std::string();
            return !written.empty() && written.back() == '\n';
        }))
        return -1;
    DeleteFileW(longForm(status).c_str());
    return std::stoi(written);
}

const char* nameOf(LinkKind kind) {
    return kind == LinkKind::junction ? "junction" : "symbolic";
}

namespace {

// A mount point, the kind of reparse point a junction is: the target's
// NT name ("\??\C:\x") then its name for display, each ended by a NUL.
bool makeJunction(const fs::path& link, const fs::path& target) {
    if (!CreateDirectoryW(longForm(link).c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    const std::size_t namesSize = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    struct Header {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
    };
    std::vector<char> buffer(sizeof(Header) + namesSize);
    const Header header{IO_REPARSE_TAG_MOUNT_POINT,
                        static_cast<WORD>(8 + namesSize),
                        0,
                        0,
                        static_cast<WORD>(substitute.size() * sizeof(wchar_t)),
                        static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)),
                        static_cast<WORD>(print.size() * sizeof(wchar_t))};
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.c_str(),
                (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof header + (substitute.size() + 1) * sizeof(wchar_t),
                print.c_str(), (print.size() + 1) * sizeof(wchar_t));
    const Handle folder(
        CreateFileW(longForm(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    return folder &&
           DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                           static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
}

void skip(const char* why) {
    GTEST_SKIP() << why;
}

// Makes the link on this platform; false when the test is to stop (skipped
// or failed). A dangling symbolic link under Wine is made elsewhere.
bool linkTo(const fs::path& link, const std::wstring& target, bool folder, LinkKind kind) {
    createFolders(link.parent_path());
    linksMade().emplace_back(link, folder || kind == LinkKind::junction);
    if (testsupport::runningUnderWine()) {
        if (kind == LinkKind::junction) {
            skip("needs Windows: Wine makes no junctions; its Linux links stand for links");
            return false;
        }
        // Wine keeps Windows symbolic links as Linux ones; Linux's ln makes one.
        const int status = runLinuxProgram({"ln", "-sfn", unixName(target), unixName(link)});
        EXPECT_EQ(status, 0) << "ln did not make " << link;
        return status == 0;
    }
    if (kind == LinkKind::junction) {
        const bool made = makeJunction(link, target);
        EXPECT_TRUE(made) << "no junction at " << link << ": error " << GetLastError();
        return made;
    }
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(longForm(link).c_str(), target.c_str(), flags)) return true;
    if (GetLastError() == ERROR_PRIVILEGE_NOT_HELD) {
        skip("Developer Mode is off: no symbolic links without it (or an administrator)");
        return false;
    }
    ADD_FAILURE() << "no symbolic link at " << link << ": error " << GetLastError();
    return false;
}

} // namespace

bool makeLink(const fs::path& link, const fs::path& target, LinkKind kind) {
    const DWORD attributes = GetFileAttributesW(longForm(target).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << target << " is missing";
    if (!linkTo(link, target.wstring(), attributes & FILE_ATTRIBUTE_DIRECTORY, kind)) return false;
    EXPECT_TRUE(reachable(link)) << link << " does not lead to " << target;
    return reachable(link);
}

bool makeDanglingLink(const fs::path& link, LinkKind kind) {
    const fs::path target = link.wstring() + L".target";
    if (testsupport::runningUnderWine() && kind == LinkKind::symbolic) {
        // Wine lists no dangling link, so the link first points at a file, is
        // seen through it, and dangles once that file is deleted. The target
        // is relative to the link's folder; a link left by an earlier run is
        // replaced.
        createFolders(link.parent_path());
        linksMade().emplace_back(link, false);
        writeFile(target, "target");
        EXPECT_EQ(
            runLinuxProgram({"ln", "-sfn", link.filename().string() + ".target", unixName(link)}),
            0);
        EXPECT_EQ(readFile(link), "target") << "ln did not make " << link;
        EXPECT_TRUE(DeleteFileW(longForm(target).c_str()));
    } else if (!linkTo(link, target.wstring(), kind == LinkKind::junction, kind)) {
        return false;
    }
    // Nothing is there to be reached; on Windows the link itself is seen.
    EXPECT_FALSE(reachable(link)) << "the link should dangle";
    if (!testsupport::runningUnderWine()) {
        const DWORD attributes = GetFileAttributesW(longForm(link).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            << link << " was not made";
    }
    return !::testing::Test::HasFailure();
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

bool longPathsEnabled() {
    DWORD value = 0;
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                        L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
           value != 0;
}

namespace {

// A copy of the recording stand-in in a folder of its own, free of records.
fs::path freshStandIn(const wchar_t* folder) {
    const fs::path standIn = temporaryFolder() / L"launcher-e2e" / folder / L"recorder.exe";
    removeTree(standIn.parent_path());
    placeStandIn(standIn);
    return standIn;
}

// Why no program runs with the restricted token, found by starting the
// recording stand-in once with it; empty when it ran. Without it every
// launcher case would fail its own way, none saying why.
const std::string& restrictedStartProblem(HANDLE token) {
    static const std::string problem = [token]() -> std::string {
        const fs::path standIn = freshStandIn(L"restricted-start");
        const testsupport::JobRun run =
            testsupport::runInJob(standIn.wstring(), L"\"" + standIn.wstring() + L"\"",
                                  {testsupport::systemRootEntry()}, nullptr, 30000, false, token);
        if (!run.started) return "it could not be started: error " + std::to_string(run.error);
        if (!run.ended) return "it did not end within 30 s";
        if (run.exitCode != 0) return "it ended with exit code " + std::to_string(run.exitCode);
        if (recordsOf(standIn).size() != 1) return "it recorded nothing";
        return "";
    }();
    return problem;
}

} // namespace

StartAnswers windowsStarts(const fs::path& program, const fs::path& currentFolder) {
    const HANDLE token = tokenWithoutMachineBrowsers();
    if (!token) {
        ADD_FAILURE() << "no restricted token: error " << GetLastError();
        return {};
    }
    const fs::path control = freshStandIn(L"start-control");
    const testsupport::JobRun run = testsupport::runInJob(
        control.wstring(), L"\"" + control.wstring() + L"\"",
        {testsupport::systemRootEntry(), L"RECORDER_TRY_START=" + program.wstring()},
        currentFolder.c_str(), 150000, false, token);
    const std::vector<Record> records = recordsOf(control);
    DeleteFileW(longForm(program.wstring() + L".record").c_str());
    if (!run.started || !run.ended || records.size() != 1) {
        ADD_FAILURE() << "the control start did not run: error " << run.error;
        return {};
    }
    return {records[0].field(L"tryStart"), records[0].field(L"tryStartExtended")};
}

LauncherRun runLauncher(const std::vector<std::wstring>& environment, const fs::path& currentFolder,
                        const std::wstring& arguments, bool inheritHandles, bool expectStart) {
    const std::wstring launcher = (buildFolder() / L"windows-launcher.exe").wstring();
    const std::wstring commandLine =
        L"\"" + launcher + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const HANDLE token = tokenWithoutMachineBrowsers();
    if (!token) {
        ADD_FAILURE() << "no restricted token: error " << GetLastError();
        return {};
    }
    if (!restrictedStartProblem(token).empty()) {
        ADD_FAILURE() << "no program runs with the restricted token the launcher is given: the "
                         "recording stand-in, started once with it, failed: "
                      << restrictedStartProblem(token);
        return {};
    }
    // Should a browser of the machine be within its reach, the launcher
    // would open it: better no run at all. (Under Wine a test may put one
    // there on purpose.)
    static const std::wstring withinReach =
        testsupport::runningUnderWine() ? L"" : machineBrowserWithinReach(token);
    if (!withinReach.empty()) {
        ADD_FAILURE() << "the launcher would reach the machine's browser " << fs::path(withinReach);
        return {};
    }
    const testsupport::JobRun run = testsupport::runInJob(
        launcher, commandLine, environment, currentFolder.c_str(), 30000, inheritHandles, token);
    if (expectStart) {
        EXPECT_TRUE(run.started) << "the launcher could not be started: error " << run.error;
    }
    if (run.started) {
        EXPECT_TRUE(run.ended) << "the launcher, or a process it started, did not end";
    }
    return LauncherRun{run.started, run.error, run.exitCode, run.processes};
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
    return {testsupport::systemRootEntry(), L"ProgramFiles=" + programFiles.wstring(),
            L"ProgramFiles(x86)=" + programFilesX86.wstring(), L"PATH=" + path};
}

std::wstring withRoot(std::wstring text, const fs::path& root) {
    for (std::size_t at; (at = text.find(L"{root}")) != std::wstring::npos;)
        text.replace(at, 6, root.wstring());
    return text;
}

std::wstring nullDeviceName() {
    return testsupport::runningUnderWine() ? L"\\??\\Z:\\dev\\null" : L"\\Device\\Null";
}

void expectNullStandardHandles(const Record& record) {
    for (const wchar_t* handle : {L"stdin", L"stdout", L"stderr"}) {
        const std::wstring name(handle);
        EXPECT_EQ(record.field(name), L"char") << name;
        EXPECT_EQ(record.field(name + L"Name"), nullDeviceName()) << name;
    }
    EXPECT_EQ(record.field(L"handlesDistinct"), L"1");
    EXPECT_EQ(record.field(L"inputEmpty"), L"1");
    EXPECT_EQ(record.field(L"outputWritable"), L"1");
}

std::wstring appUrl() {
    const std::u16string url = launcher::widen(launcher::appURL);
    return std::wstring(url.begin(), url.end());
}

std::wstring shortcutName() {
    return std::wstring(launcher::shortcutFileName.begin(), launcher::shortcutFileName.end());
}

std::string shortcutBytes() {
    return launcher::shortcutContent();
}

std::string readFile(const fs::path& path) {
    const Handle file(CreateFileW(longForm(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!file) return "<cannot open " + path.string() + ">";
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) && count > 0)
        bytes.append(buffer, count);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    createFolders(path.parent_path());
    const Handle file(CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file) << path << ": error " << GetLastError();
    ASSERT_TRUE(
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

bool pathExists(const fs::path& path) {
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

DWORD attributesOf(const fs::path& path) {
    return GetFileAttributesW(longForm(path).c_str());
}

bool isFolder(const fs::path& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> entriesIn(const fs::path& folder) {
    return wide_text::namesIn(longForm(folder));
}

} // namespace e2e
