#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include "platform/FileSystem.h"

namespace ostrel::platform {
namespace {

void writeFile(const std::string& path, const char* text) { std::ofstream(path) << text; }

FileIdentity statIdentity(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The store tells a replaced database file by this identity alone.
TEST(FileIdentityTest, NamesTheRegularFileThatThePathLeadsTo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string file = base + "/data.db";
    writeFile(file, "one");

    const std::optional<FileIdentity> first = regularFileIdentity(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, statIdentity(file));

    // A link to the same file is the same file.
    ASSERT_EQ(::symlink(file.c_str(), (base + "/link.db").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (base + "/hard.db").c_str()), 0);
    EXPECT_EQ(regularFileIdentity(base + "/link.db"), first);
    EXPECT_EQ(regularFileIdentity(base + "/hard.db"), first);

    // A copy moved over the name is another file.
    writeFile(base + "/copy.db", "one");
    ASSERT_EQ(std::rename((base + "/copy.db").c_str(), file.c_str()), 0);
    const std::optional<FileIdentity> replaced = regularFileIdentity(file);
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *first);
    EXPECT_EQ(*replaced, statIdentity(file));
}

TEST(FileIdentityTest, NoneWhereThereIsNoRegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    ASSERT_EQ(::symlink((base + "/gone").c_str(), (base + "/dangling").c_str()), 0);
    for (const std::string& path :
         {base, base + "/missing.db", base + "/dangling", std::string("/dev/null"), std::string()})
        EXPECT_FALSE(regularFileIdentity(path)) << path;
}

}  // namespace
}  // namespace ostrel::platform
