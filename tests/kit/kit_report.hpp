// The kit runner's verdicts and texts, apart from the calls that gather
// their inputs: why a suite counts as failed, its line on the console, its
// block in summary.txt, the machine's name for Windows, whether the run has a
// console window of its own, and the bench suite's figure that the
// real-browser suite's verdict needs. No system headers: the unit tests build it
// natively.
#pragma once

#include "gtest_xml.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// What the runner saw of one suite's program once it ended or was ended.
struct SuiteEnd {
    bool timedOut = false;                      // ended by the runner at its time limit
    unsigned timeLimit = 0;                     // that limit, in seconds
    unsigned long exitCode = 0;                 // the program's, as GetExitCodeProcess gives it
    bool reportWritten = false;                 // the XML file exists
    std::optional<std::vector<TestCase>> cases; // the report, when it parses
};

// An exit code as people look it up: a status such as 0xC0000005 in hex.
inline std::string exitCodeText(unsigned long code) {
    if (code < 0x10000) return std::to_string(code);
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

// WinVerifyTrust's answer on a file's signature, as summary.txt gives it:
// what the code means, then the code itself.
inline std::string trustText(unsigned long code) {
    struct Meaning {
        unsigned long code;
        const char* text;
    };
    static constexpr Meaning meanings[] = {
        {0x00000000UL, "trusted"},
        {0x800B0100UL, "not signed"},
        {0x800B0109UL, "signed, by a certificate whose root is not trusted here"},
        {0x800B010AUL, "signed, by a certificate with no chain to a trusted root"},
        {0x800B0101UL, "signed, by a certificate that has expired"},
        {0x800B0111UL, "signed, by a certificate this machine distrusts"},
        {0x80096010UL, "signed, but the file is not what was signed"},
        {0x800B0004UL, "not trusted"},
        {0x800B0003UL, "not a kind of file it can check"},
        {0x80092026UL, "refused by this machine's security settings"},
    };
    const char* text = "another answer";
    for (const Meaning& meaning : meanings)
        if (meaning.code == code) text = meaning.text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    return std::string(text) + " (WinVerifyTrust " + hex + ")";
}

inline std::string durationText(unsigned seconds) {
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds) + " s";
}

// Why the suite failed beyond its failed cases; empty when nothing is wrong
// beyond them. GoogleTest ends with 0 when every test passed and 1 when one
// failed: any other end, a missing or broken report and a report without a
// single test all make the suite fail.
inline std::string suiteProblem(const SuiteEnd& end) {
    const std::string code = "exited with code " + exitCodeText(end.exitCode);
    if (end.timedOut) return "did not end within its time limit of " + durationText(end.timeLimit);
    if (!end.reportWritten) return code + " and wrote no report";
    if (!end.cases) return code + " and its report does not parse";
    const Tally counts = tally(*end.cases);
    if (end.exitCode == 1 && counts.failed == 0) return code + " though no test failed";
    if (end.exitCode != 0 && end.exitCode != 1)
        return code + (end.exitCode >= 0xC0000000 ? " (a crash)" : "") +
               " after writing its report";
    if (end.cases->empty()) return "ran no tests";
    return {};
}

struct SuiteResult {
    std::string name;
    std::string problem; // why the suite counts as failed beyond its cases
    std::string note;    // why it did not run, when that is no fault
    std::vector<TestCase> cases;
    bool ran = false;
    bool failed() const { return !problem.empty() || tally(cases).failed > 0; }
};

// The properties a case records for the summary are named "summary.<name>".
inline constexpr std::string_view summaryPrefix = "summary.";

inline std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

inline std::string countsText(const Tally& counts) {
    return std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.skipped) + " skipped";
}

// The suite's line on the console, its name padded to a column.
inline std::string suiteLine(const SuiteResult& r) {
    std::string line = r.name + std::string(r.name.size() < 14 ? 14 - r.name.size() : 1, ' ');
    if (!r.note.empty()) return line + "not run: " + r.note + "\n";
    if (r.ran) line += countsText(tally(r.cases));
    if (!r.problem.empty()) line += (r.ran ? "; FAILED: " : "FAILED: ") + r.problem;
    return line + "\n";
}

// The suite's block in summary.txt: its line, then each failed and skipped
// case, then every figure and fact its cases recorded for the summary.
inline std::string summaryOf(const SuiteResult& r) {
    std::string text = "Suite " + r.name + ": ";
    if (!r.note.empty()) return text + "not run (" + r.note + ")\n";
    if (r.ran) text += countsText(tally(r.cases));
    if (!r.problem.empty()) text += (r.ran ? "; FAILED: " : "FAILED: ") + r.problem;
    text += "\n";
    for (const TestCase& c : r.cases) {
        if (c.outcome == Outcome::failed) text += "  failed  " + c.name + "\n";
        if (c.outcome == Outcome::skipped)
            text += "  skipped " + c.name + ": " + oneLine(c.reason) + "\n";
    }
    for (const TestCase& c : r.cases)
        for (const Property& p : c.properties)
            if (p.name.starts_with(summaryPrefix))
                text +=
                    "  " + p.name.substr(summaryPrefix.size()) + " = " + oneLine(p.value) + "\n";
    return text;
}

// The median of a figure recorded as "min 200.4 / median 420.0 / max 578.3"
// (the bench suite's), as written; none when the text reads otherwise.
inline std::optional<std::string> medianOf(const std::string& figure) {
    const std::string before = " / median ", after = " / max ";
    const std::size_t start = figure.find(before);
    if (!figure.starts_with("min ") || start == std::string::npos) return std::nullopt;
    const std::size_t end = figure.find(after, start + before.size());
    if (end == std::string::npos) return std::nullopt;
    const std::string median = figure.substr(start + before.size(), end - start - before.size());
    if (median.empty() || median.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    return median;
}

// The value of a property some case of the suite recorded; none when no
// case did.
inline std::optional<std::string> recorded(const std::vector<TestCase>& cases,
                                           const std::string& name) {
    for (const TestCase& c : cases)
        for (const Property& p : c.properties)
            if (p.name == name) return p.value;
    return std::nullopt;
}

// Windows' name for the running system, from RtlGetVersion and the values
// under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion. A server reports
// version 10 too, so its InstallationType ("Server", "Server Core") decides,
// and its ProductName names it; a client's ProductName says "Windows 10" on
// Windows 11 as well, so there the build number decides.
inline std::string windowsName(unsigned long major, unsigned long build,
                               const std::string& installationType, const std::string& productName,
                               const std::string& release) {
    std::string name;
    if (installationType.starts_with("Server"))
        name = productName.empty() ? "Windows Server" : productName;
    else if (major == 10)
        name = build >= 22000 ? "Windows 11" : "Windows 10";
    else
        name = productName;
    if (!release.empty()) name += (name.empty() ? "" : " ") + release;
    return name;
}

// Whether `part` is in `text`, letters A to Z matched in either case.
inline bool containsNoCase(std::wstring_view text, std::wstring_view part) {
    const auto lower = [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    if (part.empty() || part.size() > text.size()) return part.empty();
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && lower(text[at + i]) == lower(part[i]))
            ++i;
        if (i == part.size()) return true;
    }
    return false;
}

// Whether cmd was started for this script alone, as a double click starts
// it (cmd /c ""C:\kit\run-tests.cmd" "), rather than from a prompt that
// stays open. `commandLine` is cmd's own with its quotes taken out (as
// run-tests.cmd hands it over), `script` the script's file name.
inline bool startedForScriptAlone(std::wstring_view commandLine, std::wstring_view script) {
    return !script.empty() && containsNoCase(commandLine, L" /c ") &&
           containsNoCase(commandLine, script);
}

} // namespace kit
