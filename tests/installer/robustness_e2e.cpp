// What real machines do to an installation: a file held with delete sharing,
// a locked file or a running launcher during an upgrade and an uninstall,
// leftovers of a cut-off run, another setup holding the lock, two setups at
// once, an installation moved with /D=, and a full drive. After each, either
// the new installation is whole or the earlier one is, exactly as it was:
// exe, uninstaller and the one entry all for the same version and folder.
// What holds a file or the lock is installer-holder.exe, beside this program.
#include "installer_fixture.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace installer_e2e;

// The log every run appends to, as setup.exe finds it: under TEMP, which
// this program hands on unchanged.
fs::path setupLog() {
    return fs::temp_directory_path() / setupLogName;
}

// The log's text (UTF-16 with a byte-order mark), its line ends as they are.
std::wstring logText() {
    const std::string bytes = readFile(setupLog());
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    if (!text.empty() && text.front() == L'\xFEFF') text.erase(0, 1);
    return text;
}

// The lines of the log that do not start with the local date and time.
std::vector<std::wstring> undatedLines(const std::wstring& log) {
    static const std::wregex dated(L"^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]");
    std::vector<std::wstring> undated;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find(L'\n', start);
        if (end == std::wstring::npos) end = log.size();
        std::wstring line = log.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!std::regex_search(line, dated)) undated.push_back(line);
        start = end + 1;
    }
    return undated;
}

// ntdll's queries, by the number of what they are asked.
using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
using QueryObject = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
template <typename Function>
Function fromNtdll(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}
constexpr ULONG objectName = 1, objectType = 2; // OBJECT_INFORMATION_CLASS
constexpr ULONG extendedHandles = 64;           // SYSTEM_INFORMATION_CLASS
constexpr LONG lengthMismatch = static_cast<LONG>(0xC0000004L);

// The kernel's name of what a handle of this process stands for, or the
// name of its kind ("Mutant", "File", ...); "" when it has none.
std::wstring objectInformation(HANDLE handle, ULONG what) {
    static const auto query = fromNtdll<QueryObject>("NtQueryObject");
    std::vector<std::byte> buffer(4096);
    ULONG length = 0;
    if (!query ||
        query(handle, what, buffer.data(), static_cast<ULONG>(buffer.size()), &length) < 0)
        return L"";
    // OBJECT_NAME_INFORMATION and PUBLIC_OBJECT_TYPE_INFORMATION both start
    // with the name.
    struct {
        USHORT length, maximumLength;
        PWSTR buffer;
    } name{};
    std::memcpy(&name, buffer.data(), sizeof name);
    return name.buffer ? std::wstring(name.buffer, name.length / sizeof(wchar_t)) : L"";
}

// Whether `process` has opened the mutex that this process has open as
// `mutex`: the system's list of handles holds one of that process whose
// object, duplicated here, is a mutex of the same name.
bool hasOpened(HANDLE process, HANDLE mutex) {
    // SYSTEM_HANDLE_INFORMATION_EX's entries (class 64), whose process ids
    // are not cut to 16 bits.
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT backTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    static const auto query = fromNtdll<Query>("NtQuerySystemInformation");
    if (!query) return false;
    std::vector<std::byte> buffer(1 << 20);
    ULONG length = 0;
    LONG status = 0;
    while ((status = query(extendedHandles, buffer.data(), static_cast<ULONG>(buffer.size()),
                           &length)) == lengthMismatch)
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 65536));
    if (status < 0) return false;
    ULONG_PTR count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const std::size_t header = 2 * sizeof(ULONG_PTR);
    count = std::min<ULONG_PTR>(count, (buffer.size() - header) / sizeof(Entry));
    const std::wstring name = objectInformation(mutex, objectName);
    const DWORD id = GetProcessId(process);
    for (ULONG_PTR index = 0; index < count; ++index) {
        Entry entry{};
        std::memcpy(&entry, buffer.data() + header + index * sizeof entry, sizeof entry);
        if (entry.processId != id) continue;
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(entry.handle), GetCurrentProcess(),
                             &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        const Handle owned(copy);
        // Only a mutex's name is asked for: asking a pipe's can hang.
        if (objectInformation(copy, objectType) == L"Mutant" &&
            objectInformation(copy, objectName) == name)
            return true;
    }
    return false;
}

bool running(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// The installer cases here, with what a whole installation's files must be:
// the uninstaller that setup.exe under test writes (from a run of its own,
// once per program), and the exe and uninstaller the older setup.exe placed
// in this case.
class Robust : public Installer {
protected:
    std::string olderExe, olderUninstaller;

    void SetUp() override {
        Installer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        captureNewerUninstaller();
    }

    void captureNewerUninstaller() {
        if (!newerUninstaller().empty()) return;
        const fs::path folder = root / L"reference";
        ASSERT_EQ(runSetup(setupExe, L"/S /D=" + folder.wstring()), 0u);
        newerUninstaller() = readFile(folder / uninstallerName);
        ASSERT_EQ(uninstall(), 0u);
        ASSERT_FALSE(entryExists());
    }

    static std::string& newerUninstaller() {
        static std::string bytes;
        return bytes;
    }

    // The older setup.exe with these arguments after /S; what it placed is
    // what an older installation holds from then on.
    DWORD installOlderWith(const std::wstring& arguments, const fs::path& folder) {
        EXPECT_FALSE(olderSetupExe.empty()) << "--older-setup=PATH is missing";
        const DWORD code = runSetup(olderSetupExe, L"/S" + arguments);
        olderExe = readFile(folder / exeName);
        olderUninstaller = readFile(folder / uninstallerName);
        return code;
    }
    DWORD installOlder() { return installOlderWith(L"", installFolder()); }

    // A whole installation of `shownVersion` in `folder`, its exe and
    // uninstaller byte for byte that version's.
    ::testing::AssertionResult whole(const std::wstring& shownVersion,
                                     const fs::path& folder = installFolder()) const {
        ::testing::AssertionResult result = wholeInstallation(shownVersion, folder);
        if (!result) return result;
        const bool newer = shownVersion == version;
        if (readFile(folder / uninstallerName) != (newer ? newerUninstaller() : olderUninstaller))
            return ::testing::AssertionFailure()
                   << (folder / uninstallerName) << " is not the uninstaller of " << shownVersion;
        if (!newer && readFile(folder / exeName) != olderExe)
            return ::testing::AssertionFailure()
                   << (folder / exeName) << " is not the exe of " << shownVersion;
        return result;
    }
};

std::vector<std::wstring> sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class HeldDuringUpgrade : public Robust, public ::testing::WithParamInterface<Hold> {};

// The earlier exe is moved aside and deleted; a running one stays aside
// until the next run or the uninstaller, which removes it.
TEST_P(HeldDuringUpgrade, TheUpgradeSucceedsAndTheNewVersionIsWhole) {
    ASSERT_EQ(installOlder(), 0u);
    ASSERT_TRUE(whole(olderVersion));
    Holder holder(GetParam(), (installFolder() / exeName).wstring());
    EXPECT_EQ(install(), 0u);
    EXPECT_TRUE(whole(version)) << "while held by " << holdName(GetParam());
    holder.release();
    EXPECT_TRUE(whole(version)) << "once let go";
    std::vector<std::wstring> expected = installedNames;
    if (GetParam() == Hold::runningLauncher) expected.push_back(exeName + L".old0");
    EXPECT_EQ(namesIn(installFolder()), sorted(expected));
    EXPECT_EQ(uninstallInPlace(), 0u);
    // In place, the uninstaller cannot delete itself.
    EXPECT_EQ(namesIn(installFolder()), std::vector<std::wstring>{uninstallerName})
        << "the uninstaller left more than itself";
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldDuringUpgrade,
                         ::testing::Values(Hold::sharedReader, Hold::runningLauncher),
                         holdCaseName);

// A file that can be neither renamed nor deleted, the exe or one placed
// after it: the files placed before it go back (else the clean-up deletes
// them under their aside names and the entry names an installation without
// its exe), the run fails with 1603 and says which file stopped it.
struct Placed {
    const char* name;
    const std::wstring& file;
};

void PrintTo(const Placed& placed, std::ostream* out) {
    *out << placed.name;
}

class LockedDuringUpgrade : public Robust, public ::testing::WithParamInterface<Placed> {};

TEST_P(LockedDuringUpgrade, TheUpgradeFailsWith1603AndTheOlderInstallationStaysAsItWas) {
    const fs::path locked = installFolder() / GetParam().file;
    ASSERT_EQ(installOlder(), 0u);
    ASSERT_TRUE(whole(olderVersion));
    const Snapshot before = snapshot();
    const KeptFile userLog(setupLog());
    DeleteFileW(setupLog().c_str());
    Holder holder(Hold::lockingReader, locked.wstring());
    EXPECT_EQ(install(), exitFailed);
    holder.release();
    EXPECT_TRUE(whole(olderVersion));
    expectUnchanged(before, "an upgrade stopped by a locked file");
    EXPECT_EQ(namesIn(installFolder()), installedNames);
    // The administrator's line: the code, and the file that stopped the run.
    const std::wstring log = logText();
    EXPECT_NE(log.find(L"Not installed (exit code " + std::to_wstring(exitFailed) + L"): " +
                       locked.wstring() + L" cannot be moved aside"),
              std::wstring::npos)
        << "the log does not name the file: " << log;
    EXPECT_EQ(undatedLines(log), std::vector<std::wstring>{}) << "log lines without date and time";
}

INSTANTIATE_TEST_SUITE_P(Files, LockedDuringUpgrade,
                         ::testing::Values(Placed{"Exe", exeName},
                                           Placed{"Uninstaller", uninstallerName},
                                           Placed{"Notices", noticesName}),
                         [](const auto& tested) { return std::string(tested.param.name); });

class HeldDuringUninstall : public Robust, public ::testing::WithParamInterface<Hold> {};

// A reader with delete sharing cannot keep the exe; a running launcher or a
// locked exe stops the uninstall with 1603, the installation whole.
TEST_P(HeldDuringUninstall, AReaderDoesNotStopItARunningOrLockedExeDoes) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    Holder holder(GetParam(), (installFolder() / exeName).wstring());
    const DWORD code = uninstallInPlace();
    if (GetParam() != Hold::sharedReader) {
        EXPECT_EQ(code, exitFailed);
        holder.release();
        expectUnchanged(before, "an uninstall refused by a held exe");
        EXPECT_TRUE(whole(version));
    } else {
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(entryExists()) << "while the exe is held";
        holder.release();
        // The exe did not come back; in place, the uninstaller cannot delete itself.
        EXPECT_EQ(namesIn(installFolder()), std::vector<std::wstring>{uninstallerName});
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldDuringUninstall,
                         ::testing::Values(Hold::sharedReader, Hold::lockingReader,
                                           Hold::runningLauncher),
                         holdCaseName);

// A run cut off (power lost, killed) leaves new files under temporary names
// and earlier ones aside; a name an earlier run passed over leaves a higher
// number. The next run clears them all before it places anything.
class Leftovers : public Robust, public ::testing::WithParamInterface<bool> {};

TEST_P(Leftovers, GoBeforeTheRunPlacesAnything) {
    if (GetParam()) {
        ASSERT_EQ(installOlder(), 0u);
    }
    for (const std::wstring& name :
         {exeName + L".new", uninstallerName + L".new", noticesName + L".new", exeName + L".old3",
          uninstallerName + L".old0", noticesName + L".old9"})
        e2e::writeFile(installFolder() / name, "left by a cut-off run");
    EXPECT_EQ(install(), 0u);
    EXPECT_TRUE(whole(version));
    EXPECT_EQ(namesIn(installFolder()), installedNames);
}

INSTANTIATE_TEST_SUITE_P(Over, Leftovers, ::testing::Bool(), [](const auto& tested) {
    return std::string(tested.param ? "AnOlderInstallation" : "Nothing");
});

// One setup or uninstaller at a time: the lock is the named mutex, here
// owned by installer-holder.exe as another setup would.
class OneAtATime : public Robust {};

// Until the lock is let go, nothing may be logged or installed; after, the
// setup goes on. That setup.exe is at the lock shows in the system's list
// of handles: it has opened the mutex, which it waits for next.
TEST_F(OneAtATime, ASetupWaitsForTheOtherAndThenInstalls) {
    const KeptFile userLog(setupLog());
    DeleteFileW(setupLog().c_str());
    Holder lock(Hold::setupLock, setupLockName);
    const Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, setupLockName.c_str()));
    ASSERT_TRUE(mutex) << "the lock is not there: error " << GetLastError();
    Started waiting(setupExe, inQuotes(setupExe) + L" /S", environment());
    waiting.resume();
    ASSERT_TRUE(waiting.process());
    EXPECT_TRUE(e2e::waitUntil([&] {
        return hasOpened(waiting.process(), mutex.get()) || !running(waiting.process());
    })) << "setup.exe did not come to its lock within a minute";
    EXPECT_TRUE(running(waiting.process())) << "setup.exe ended while another held the lock";
    EXPECT_FALSE(pathExists(setupLog()))
        << "setup.exe went on while another held the lock: " << logText();
    EXPECT_FALSE(pathExists(installFolder())) << "setup.exe installed while another held the lock";
    lock.release();
    EXPECT_EQ(waiting.finish(), 0u) << "a setup that waited for another";
    EXPECT_TRUE(whole(version));
}

// While another holds the lock, setup.exe and the uninstaller each give up
// after their wait. Both are started at once, so that one wait covers both.
TEST_F(OneAtATime, ASetupAndAnUninstallerGiveUpWith1618AndChangeNothing) {
    ASSERT_EQ(install(), 0u);
    const Snapshot before = snapshot();
    Holder lock(Hold::setupLock, setupLockName);
    const std::wstring uninstaller = (installFolder() / uninstallerName).wstring();
    Started setup(setupExe, inQuotes(setupExe) + L" /S", environment());
    Started uninstall(uninstaller, inQuotes(uninstaller) + L" /S _?=" + installFolder().wstring(),
                      environment());
    setup.resume();
    uninstall.resume();
    EXPECT_EQ(setup.finish(), exitAlreadyRunning) << "setup.exe";
    EXPECT_EQ(uninstall.finish(), exitAlreadyRunning) << "the uninstaller";
    lock.release();
    expectUnchanged(before, "a run that gave up");
    EXPECT_TRUE(whole(version));
}

// Two silent setups, the second let go some milliseconds after the first,
// each round a different gap from none to 90 ms: one waits for the other's
// lock. Without the lock, these rounds show the two colliding.
struct AtOnce {
    bool overOlder;
    DWORD gapMs;
};

void PrintTo(const AtOnce& c, std::ostream* out) {
    *out << (c.overOlder ? "over an older installation" : "over nothing") << ", " << c.gapMs
         << " ms apart";
}

std::vector<AtOnce> atOnceRounds() {
    std::vector<AtOnce> rounds;
    for (const bool overOlder : {false, true})
        for (const DWORD gap : {0ul, 5ul, 10ul, 20ul, 30ul, 45ul, 60ul, 90ul})
            rounds.push_back({overOlder, gap});
    return rounds;
}

class TwoSetupsAtOnce : public Robust, public ::testing::WithParamInterface<AtOnce> {};

TEST_P(TwoSetupsAtOnce, BothSucceedAndLeaveOneWholeInstallation) {
    if (GetParam().overOlder) {
        ASSERT_EQ(installOlder(), 0u);
    }
    const std::wstring line = inQuotes(setupExe) + L" /S";
    Started first(setupExe, line, environment());
    Started second(setupExe, line, environment());
    first.resume();
    if (GetParam().gapMs != 0) Sleep(GetParam().gapMs); // the gap is the case, not a wait
    second.resume();
    const DWORD firstCode = first.finish(), secondCode = second.finish();
    EXPECT_TRUE(whole(version)) << "exits " << firstCode << " and " << secondCode;
    EXPECT_EQ(firstCode, 0u);
    EXPECT_EQ(secondCode, 0u);
    EXPECT_EQ(namesIn(installFolder()), installedNames);
}

INSTANTIATE_TEST_SUITE_P(Rounds, TwoSetupsAtOnce, ::testing::ValuesIn(atOnceRounds()),
                         [](const auto& tested) {
                             return std::string(tested.param.overOlder ? "AnOlderInstallation"
                                                                       : "Nothing") +
                                    "_" + std::to_string(tested.param.gapMs) + "ms";
                         });

// An older installation in A moved to B by /D=: B takes it, A keeps only
// the user's own file.
class MovedInstallation : public Robust {
protected:
    fs::path oldFolder, newFolder;

    void move() {
        oldFolder = root / L"A";
        newFolder = root / L"B";
        e2e::createFolders(oldFolder);
        ASSERT_EQ(installOlderWith(L" /D=" + oldFolder.wstring(), oldFolder), 0u);
        ASSERT_TRUE(whole(olderVersion, oldFolder)) << "installed in A";
        e2e::writeFile(oldFolder / L"notes.txt", "the user's");
        ASSERT_EQ(runSetup(setupExe, L"/S /D=" + newFolder.wstring()), 0u)
            << "moving the installation";
    }
};

TEST_F(MovedInstallation, TheNewFolderTakesItAndTheOldOneKeepsOnlyTheUsersFile) {
    ASSERT_NO_FATAL_FAILURE(move());
    EXPECT_TRUE(whole(version, newFolder)) << "moved to B";
    EXPECT_EQ(namesIn(oldFolder), std::vector<std::wstring>{L"notes.txt"});
}

TEST_F(MovedInstallation, AnUpgradeWithoutDStaysInTheFolderTheEntryNames) {
    ASSERT_NO_FATAL_FAILURE(move());
    EXPECT_EQ(install(), 0u);
    EXPECT_TRUE(whole(version, newFolder)) << "upgraded after the move";
    EXPECT_FALSE(pathExists(installFolder())) << "installed into the default folder";
}

// An uninstaller left in the old folder removes its own files, not the live
// entry, nor the installation it names.
TEST_F(MovedInstallation, AnUninstallerLeftInTheOldFolderRemovesOnlyItsOwnFiles) {
    ASSERT_NO_FATAL_FAILURE(move());
    e2e::writeFile(oldFolder / uninstallerName, olderUninstaller);
    e2e::writeFile(oldFolder / exeName, olderExe);
    EXPECT_EQ(uninstallInPlace(oldFolder), 0u);
    EXPECT_FALSE(pathExists(oldFolder / exeName)) << "the old folder's uninstaller left its exe";
    EXPECT_TRUE(whole(version, newFolder)) << "after the old folder's uninstaller";
}

// A drive of the case's own (--full-drive=Q:; the Wine driver mounts a
// small one), filled up before the run: the run fails with 1603 and
// changes nothing.
class FullDrive : public Robust {
protected:
    fs::path drive, filler;

    void SetUp() override {
        Installer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (fullDrive.empty())
            GTEST_SKIP() << "needs a drive to fill: --full-drive=X: names a small one of the "
                            "case's own";
        drive = fullDrive + L"\\";
        filler = drive / L"filler";
        ULARGE_INTEGER free{};
        ASSERT_TRUE(GetDiskFreeSpaceExW(drive.c_str(), &free, nullptr, nullptr))
            << "cannot read " << drive << ": error " << GetLastError();
        ASSERT_LT(free.QuadPart, 64ull << 20) << drive << " is not a small drive: it is left alone";
    }

    void TearDown() override {
        empty();
        Robust::TearDown();
        if (drive.empty()) return;
        e2e::removeTree(drive / L"Fresh");
        e2e::removeTree(drive / L"Kept");
    }

    // Writes the filler until the drive takes no more.
    void fill() {
        const Handle file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot write " << filler << ": error " << GetLastError();
        const std::vector<char> block(4096);
        DWORD written = 0;
        while (WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written,
                         nullptr) &&
               written == block.size()) {
        }
    }
    void empty() {
        if (!filler.empty()) DeleteFileW(filler.c_str());
    }
};

// With an entry left behind by a lost installation: no folder, no entry.
TEST_F(FullDrive, AFirstInstallFailsWith1603AndLeavesNeitherFolderNorEntry) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, entryKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto set = [&](const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    set(L"InstallLocation", (drive / L"Lost").wstring());
    set(L"DisplayVersion", version);
    RegCloseKey(key);
    ASSERT_NO_FATAL_FAILURE(fill());
    EXPECT_EQ(runSetup(setupExe, L"/S /D=" + (drive / L"Fresh").wstring()), exitFailed);
    EXPECT_FALSE(pathExists(drive / L"Fresh"))
        << "the folder stayed: " << ::testing::PrintToString(namesIn(drive / L"Fresh"));
    EXPECT_FALSE(entryExists()) << "an entry with no installation behind it";
}

TEST_F(FullDrive, AnUpgradeFailsWith1603AndChangesNothing) {
    const fs::path kept = drive / L"Kept";
    ASSERT_EQ(installOlderWith(L" /D=" + kept.wstring(), kept), 0u);
    ASSERT_TRUE(whole(olderVersion, kept)) << "installed on the small drive";
    const Values entry = entryValues();
    const auto files = folderFiles(kept);
    ASSERT_NO_FATAL_FAILURE(fill());
    EXPECT_EQ(install(), exitFailed);
    EXPECT_TRUE(whole(olderVersion, kept));
    EXPECT_EQ(entryValues(), entry) << "the entry changed";
    EXPECT_EQ(folderFiles(kept), files) << "the folder changed";
    EXPECT_EQ(namesIn(kept), installedNames);
}

} // namespace
