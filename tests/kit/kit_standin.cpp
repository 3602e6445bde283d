// A stand-in for a suite's program, for the tests of the kit runner's
// verdicts: copied into a kit under each suite program's name, it ends the
// way KIT_STANDIN says for the suite it runs as. The suite's name is that of
// the report the runner asks for (--gtest_output=xml:...\<suite>.xml).
//
// KIT_STANDIN=launcher=fail;installer=crash  (a suite not named passes)
//   pass      a report of one passed and one skipped case, exit code 0
//   fail      a report with one failed case, exit code 1, as GoogleTest ends
//   crash     a passing report, then the exit code of an access violation
//   noreport  exit code 0 and no report
//   notests   a report of no test at all, exit code 0
//   hang      never ends
// A passing report carries summary properties: the suite's name, the
// command line run-tests.cmd handed on (KIT_CMDLINE), the launcher's cost the
// runner handed on (LAUNCHER_KIT_LAUNCHER_MS) and, as the bench suite, a
// launcher figure of median 2.5.
//
// kit-standin.exe --double-click SCRIPT [ARGUMENTS] starts SCRIPT as
// Explorer starts a double-clicked .cmd file, cmd /c ""SCRIPT" ARGUMENTS", in
// a console of its own, and ends with cmd's exit code once cmd has ended.
#include "wide_text.hpp"
#include "win32_handle.hpp"

#include <windows.h>

#include <string>

namespace {

using wide_text::environmentValue;
using wide_text::utf8;

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// What KIT_STANDIN asks of `suite`.
std::wstring behaviourOf(const std::wstring& suite) {
    const std::wstring all = L";" + environmentValue(L"KIT_STANDIN") + L";";
    const std::wstring key = L";" + suite + L"=";
    const std::size_t at = all.find(key);
    if (at == std::wstring::npos) return L"pass";
    const std::size_t start = at + key.size();
    return all.substr(start, all.find(L';', start) - start);
}

std::string testCase(const char* name, const std::string& inside) {
    const std::string start = std::string("    <testcase name=\"") + name +
                              "\" status=\"run\" result=\"completed\" time=\"0\" "
                              "classname=\"StandIn\"";
    return inside.empty() ? start + " />\n" : start + ">\n" + inside + "    </testcase>\n";
}

std::string report(const std::string& cases) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"AllTests\">\n"
           "  <testsuite name=\"StandIn\">\n" +
           cases + "  </testsuite>\n</testsuites>\n";
}

bool write(const std::wstring& path, const std::string& text) {
    const launcher::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

int doubleClick(const std::wstring& script, const std::wstring& arguments) {
    std::wstring line = L"cmd.exe /c \"\"" + script + L"\" " + arguments + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &created))
        return 3;
    const launcher::Handle process(created.hProcess);
    const launcher::Handle thread(created.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exitCode = 3;
    GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wstring(argv[1]) == L"--double-click")
        return doubleClick(argv[2], argc > 3 ? argv[3] : L"");
    const std::wstring option = L"--gtest_output=xml:";
    std::wstring xml;
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]).starts_with(option)) xml = argv[i] + option.size();
    if (xml.empty()) return 3;
    const std::size_t slash = xml.find_last_of(L'\\');
    const std::wstring file = slash == std::wstring::npos ? xml : xml.substr(slash + 1);
    const std::wstring suite = file.substr(0, file.rfind(L'.'));
    const std::wstring behaviour = behaviourOf(suite);

    const auto property = [](const std::string& name, const std::wstring& value) {
        return "        <property name=\"summary." + name + "\" value=\"" + escaped(utf8(value)) +
               "\"/>\n";
    };
    // As the bench suite, a launcher figure; as any, the launcher's cost as
    // the runner handed it on (the real-browser suite gets the bench's).
    const std::string properties =
        "      <properties>\n" + property("standin.suite", suite) +
        property("standin.cmdline", environmentValue(L"KIT_CMDLINE")) +
        property("standin.launcher_cost", environmentValue(L"LAUNCHER_KIT_LAUNCHER_MS")) +
        (suite == L"bench" ? property("bench.launcher_ms", L"min 1.5 / median 2.5 / max 3.5")
                           : "") +
        "      </properties>\n";
    const std::string skipped =
        "      <skipped message=\"standin.cpp:1&#x0A;needs Windows: a stand-in\"></skipped>\n";
    const std::string passing = report(testCase("Passes", properties) + testCase("Skips", skipped));

    if (behaviour == L"hang") Sleep(INFINITE);
    if (behaviour == L"noreport") return 0;
    if (behaviour == L"notests") return write(xml, report("")) ? 0 : 3;
    if (behaviour == L"fail") {
        const std::string failure = "      <failure message=\"standin.cpp:2&#x0A;Expected "
                                    "equality\" type=\"\"><![CDATA[standin.cpp:2\n"
                                    "</testcase> in a message]]></failure>\n";
        return write(xml, report(testCase("Passes", properties) + testCase("Fails", failure))) ? 1
                                                                                               : 3;
    }
    if (!write(xml, passing)) return 3;
    if (behaviour == L"crash") TerminateProcess(GetCurrentProcess(), 0xC0000005);
    return 0;
}
