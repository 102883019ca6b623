// The open file's start and its notes as a list file may hold them, under
// UBSan: a start near the end of the range is refused by the checks a
// resume makes, without a sum overflowing on the way.
#include "scan/innerstarts.h"

#include <climits>
#include <gtest/gtest.h>

TEST(ResumeNotesUnderSanitizers, AStartNearTheEndOfTheRangeIsRefusedWithoutOverflow)
{
    const int64_t mediumEnd = int64_t(1) << 30, fileBytes = int64_t(1) << 20;
    int64_t start = -1;
    std::vector<InnerStart> notes;
    EXPECT_FALSE(DecodeResumeNotes("9223372036854775000 1:4096 9223372036854779096 3 c", start, notes));
    ASSERT_TRUE(DecodeResumeNotes("9223372036854775000 1:4096 8192 3 c", start, notes));
    ASSERT_EQ(start, INT64_C(9223372036854775000));
    InnerStarts inner;
    EXPECT_FALSE(inner.restore(notes, fileBytes, start, mediumEnd));
    EXPECT_FALSE(inner.restore(notes, fileBytes, start, mediumEnd, true));
    for (const int64_t at : {start, INT64_MAX, INT64_MAX - fileBytes + 1})
        EXPECT_FALSE(FileLiesBetween(at, fileBytes, 512, mediumEnd));
    EXPECT_FALSE(FileLiesBetween(mediumEnd, INT64_MAX, 0, mediumEnd));
    EXPECT_FALSE(FileLiesBetween(INT64_MIN, fileBytes, INT64_MIN, mediumEnd));
    // A start on the medium: the file fits up to the end, not a byte past it.
    EXPECT_TRUE(FileLiesBetween(mediumEnd - fileBytes, fileBytes, 512, mediumEnd));
    EXPECT_FALSE(FileLiesBetween(mediumEnd - fileBytes + 1, fileBytes, 512, mediumEnd));
    EXPECT_FALSE(FileLiesBetween(0, fileBytes, 512, mediumEnd));
}
