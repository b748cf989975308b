// The unit tests' main. Many tests start threads and then end a process in a
// death test; the threadsafe style runs each death test in a fresh process
// instead of forking one that has threads.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
