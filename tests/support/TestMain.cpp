// The main of every test program: the private folders come first, before
// anything reads HOME or an XDG variable.

#include "support/PrivateFolders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    orbelletest::PrivateFolders folders;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
