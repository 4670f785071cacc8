// Deleting a file now or at the next start: a held file's deletion waits for the start
// and happens there (wineboot -r), a free one goes now, and a file that stays keeps its
// read-only attribute.
#include "setup/install/file_delete.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using install_test::PendingMoves;

TEST(FileDelete, NowOrAtTheNextStart) {
    install_test::RebootStateGuard reboot;
    struct Row {
        const char* label;
        bool readOnly;
        bool held;        // by another program, without sharing
        bool atNextStart; // asked to wait for the next start as well
        int scheduled;
        int inUse;
    };
    const Row rows[] = {
        {"a free file", false, false, false, 0, 0},
        {"a read-only file", true, false, false, 0, 0},
        {"a held file", false, true, false, 1, 1},
        {"a held read-only file", true, true, false, 1, 1},
        {"a free file that a waiting replacement would bring back", false, false, true, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        install_test::ClearRebootState();
        test::TempDir dir;
        const std::string path = dir / "gone.dll";
        test::WriteFileBytes(path, "bytes");
        if (row.readOnly) {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        std::unique_ptr<install_test::HeldFile> holder;
        if (row.held) {
            holder = std::make_unique<install_test::HeldFile>(path);
            ASSERT_TRUE(holder->IsHeld());
        }
        EXPECT_EQ(IsFileHeldForDeletion(path.c_str()), row.held ? 1 : 0);
        int scheduled = -1;
        int inUse = -1;
        EXPECT_EQ(DeleteFileNowOrAtNextStart(path.c_str(), row.atNextStart, &scheduled, &inUse), 1);
        EXPECT_EQ(scheduled, row.scheduled);
        EXPECT_EQ(inUse, row.inUse);
        EXPECT_EQ(test::PathExists(path), row.held);
        const install_test::MoveList moves = PendingMoves();
        if (row.scheduled) {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].first, install_test::NtName(path));
            EXPECT_EQ(moves[0].second, "");
        } else {
            EXPECT_TRUE(moves.empty());
        }
        if (holder) {
            holder->Release();
        }
        if (row.scheduled) {
            ASSERT_TRUE(install_test::RestartPrefix());
            EXPECT_FALSE(test::PathExists(path)) << "the next start deletes it";
        }
    }
}

TEST(FileDelete, AMissingFileIsNotDeleted) {
    test::TempDir dir;
    int scheduled = -1;
    int inUse = -1;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DeleteFileNowOrAtNextStart((dir / "missing.dll").c_str(), false, &scheduled, &inUse),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(scheduled, 0);
    EXPECT_EQ(inUse, 0);
    EXPECT_EQ(IsFileHeldForDeletion((dir / "missing.dll").c_str()), 0);
}

} // namespace
