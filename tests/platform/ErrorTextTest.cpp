#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorText.h"

using ostrel::platform::errorText;

// The text is the one std::strerror gives: error-log entries keep their wording.
TEST(ErrorText, SaysWhatStrerrorSays) {
    for (int errnum : {0, EACCES, ENOENT, ENOSPC, EINTR, ECONNREFUSED, 9999, -1}) {
        SCOPED_TRACE(errnum);
        // One thread here, so std::strerror is safe to compare with.
        EXPECT_EQ(errorText(errnum), std::string(std::strerror(errnum)));
    }
}

// Threads asking for different numbers at once each get their own text.
TEST(ErrorText, ConcurrentCallersGetTheirOwnText) {
    const std::vector<int> numbers{EACCES, ENOENT, ENOSPC, EPIPE, 9999};
    std::vector<std::string> expected;
    for (int n : numbers) expected.push_back(errorText(n));
    std::vector<int> wrong(numbers.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < numbers.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                if (errorText(numbers[t]) != expected[t]) ++wrong[t];
        });
    }
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < numbers.size(); ++t) EXPECT_EQ(wrong[t], 0) << numbers[t];
}
