// Wine's own default handler end to end. With no browser and PATH naming
// Wine's system folder, the launcher starts Wine's rundll32; url.dll hands the
// address to the shell, which ends in winebrowser, and winebrowser runs the
// Linux programs named in HKCU\Software\Wine\WineBrowser "Browsers" with the
// address as argument. A recording script is the only program named there, so
// nothing of the chain can reach a browser of the machine.
#include "e2e_support.hpp"
#include "platform.hpp"
#include "process_run.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace e2e {
namespace {

void setBrowsers(const std::wstring& programs) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const LSTATUS status =
        RegSetValueExW(key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(programs.c_str()),
                       static_cast<DWORD>((programs.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

// A registry text value; "" names the key's default value.
std::wstring registryText(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return L"<no key>";
    DWORD size = 0;
    std::wstring text;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        text.resize(size / sizeof(wchar_t) + 1);
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(wcslen(text.c_str()));
    }
    RegCloseKey(key);
    return text;
}

std::wstring widenUtf8(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

class HandlerChain : public ::testing::Test {
protected:
    fs::path root = freshFolder();
    fs::path home = root / L"home";
    fs::path work = root / L"work";
    fs::path script = root / L"record-address.sh";
    fs::path record = root / L"record-address.sh.record";

    void SetUp() override {
        SKIP_ON_WINDOWS("Wine's own rundll32, url.dll and winebrowser chain to a Linux program");
        // Wine's shell hands web addresses to winebrowser, and no browser
        // lies where the launcher looks.
        ASSERT_NE(registryText(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", L"")
                      .find(L"winebrowser"),
                  std::wstring::npos);
        for (const wchar_t* fixed : {L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application",
                                     L"C:\\Program Files\\Microsoft\\Edge\\Application",
                                     L"C:\\Program Files\\Google\\Chrome\\Application",
                                     L"C:\\Program Files (x86)\\Google\\Chrome\\Application"})
            ASSERT_FALSE(pathExists(fixed)) << fs::path(fixed);
        createFolders(home / L"Desktop");
        createFolders(work);
        // The shell runs it, so it needs no execute bit.
        writeFile(script, "printf '%s\\n' \"$1\" >>\"$0.record\"\n");
        setBrowsers(L"\"/bin/sh\" \"" + widenUtf8(unixName(script)) + L"\"");
    }

    // Any later chain in this prefix ends in a program that does nothing.
    void TearDown() override {
        if (testsupport::runningUnderWine()) setBrowsers(L"/bin/true");
    }

    // The addresses recorded, once every run of the script has ended. Call it
    // when the chain's Windows side has ended: winebrowser starts the script
    // without waiting for it, but returns only once the script runs (Wine's
    // spawn reads a pipe that closes at the exec), so then no run of the
    // script can start any more, and each is found by its command line.
    std::vector<std::string> addressesOnceWritten() const {
        // "[/]" matches the slash; the command lines of the shell and grep,
        // which hold the pattern as it is written, do not match it.
        const std::string pattern = "[/]" + unixName(script).substr(1);
        const bool ended = waitUntil([&] {
            return runLinuxProgram({"sh", "-c", "! grep -qsa -- \"$1\" /proc/[0-9]*/cmdline", "sh",
                                    pattern}) == 0;
        });
        EXPECT_TRUE(ended) << "the script still runs a minute after the chain ended";
        std::vector<std::string> lines;
        std::istringstream text(pathExists(record) ? readFile(record) : std::string());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(HandlerChain, TheAddressReachesTheLinuxSideOnceAndBothShortcutsGiveTheSame) {
    const std::wstring url = appUrl();
    const std::string address(url.begin(), url.end());
    const LauncherRun run =
        runLauncher({L"SystemRoot=C:\\windows", L"ProgramFiles=" + (root / L"none").wstring(),
                     L"ProgramFiles(x86)=" + (root / L"none").wstring(),
                     L"PATH=C:\\windows\\system32", L"USERPROFILE=" + home.wstring()},
                    work);
    EXPECT_EQ(run.exitCode, 0u);
    // The launcher, rundll32 and winebrowser at least.
    EXPECT_GE(run.processes, 3u);
    EXPECT_EQ(addressesOnceWritten(), std::vector<std::string>{address});

    // Wine's shell reads each shortcut file and opens what it names.
    const fs::path shortcuts[] = {
        home / L"Desktop" / shortcutName(),
        home / L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs" / shortcutName()};
    const testsupport::Environment environment = testsupport::ownEnvironment();
    std::vector<std::string> expected{address};
    for (const fs::path& shortcut : shortcuts) {
        ASSERT_EQ(readFile(shortcut), shortcutBytes());
        const testsupport::JobRun opened = testsupport::runInJob(
            L"C:\\windows\\system32\\start.exe", L"start /wait \"" + shortcut.wstring() + L"\"",
            environment, nullptr, 30000);
        EXPECT_TRUE(opened.started && opened.ended) << shortcut;
        expected.push_back(address);
        EXPECT_EQ(addressesOnceWritten(), expected) << shortcut;
    }
}

} // namespace
} // namespace e2e
