// Under Wine, every start of a program must succeed, or any case may fail by
// chance. Debian's Wine has no preloader, and Linux (6.10 and later) places
// the heap of each Wine process up to 1 GiB above the loader at 0x7d000000;
// about one process in a few thousand then finds its heap on the page where
// Wine maps the shared user data (0x7ffe0000), dies before it runs, and the
// start of it fails with ERROR_INTERNAL_ERROR (tests/wine/start_probe.sh
// shows it). The scripts that run these programs under Wine therefore start
// Wine with a fixed address layout (setarch -R), which every process started
// from here inherits.
#include "e2e_support.hpp"
#include "platform.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(UnderWine, ProgramsRunWithAFixedAddressLayout) {
    SKIP_ON_WINDOWS("the address layout is that of the Linux processes Wine runs in");
    // A Linux program started from here runs with this process's personality;
    // ADDR_NO_RANDOMIZE is 0x0040000.
    EXPECT_EQ(
        runLinuxProgram({"sh", "-c", "[ $((0x$(cat /proc/self/personality) & 0x40000)) -ne 0 ]"}),
        0)
        << "Wine runs with Linux's random address layout, and about one start in a few "
           "thousand fails with error 1359: start it with setarch -R";
}

} // namespace
} // namespace e2e
