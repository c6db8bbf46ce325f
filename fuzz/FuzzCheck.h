#pragma once
#include <sanitizer/common_interface_defs.h>

#include <cstdio>

// Stops the run as a crash when a promise of the code under test is broken.
// The text goes where the sanitizer reports go, which libFuzzer keeps open
// when it closes the program's own output.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            char fuzzCheckText[512];                                                                                   \
            std::snprintf(fuzzCheckText, sizeof fuzzCheckText, "FUZZ_CHECK failed: %s (%s:%d)", #cond, __FILE__,       \
                          __LINE__);                                                                                   \
            __sanitizer_report_error_summary(fuzzCheckText);                                                           \
            __builtin_trap();                                                                                          \
        }                                                                                                              \
    } while (0)
