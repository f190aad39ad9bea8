// Which drawing stands in for a size or ratio the build did not draw.
#include <gtest/gtest.h>

#include "resources/NearestRaster.h"

namespace {

// The 191x34 and 60x20 names are other sizes, and the last three cannot be read, so no case below
// may return any of them.
const QStringList kDrawn = {
    "143@127x34@1.png",   "143@127x34@1.25.png", "143@127x34@1.5.png", "143@127x34@2.png",
    "143@191x34@1.png",   "143@60x20@3.png",     "143@x@1.png",        "143@127x34@abc.png",
    "143@127x34@1.75.txt"};

TEST(NearestRaster, ChoosesTheSameSizeAtTheSmallestRatioNotBelowElseTheLargest)
{
    // For "most pixels", width times height times ratio squared gives 127x34@2 = 17272, against
    // 6494 for 191x34@1 and 10800 for 60x20@3.
    struct Case {
        const char* what;
        QSize size;
        qreal ratio;
        const char* chosen;
    } cases[] = {
        {"a drawn ratio is itself", {127, 34}, 1.5, "143@127x34@1.5.png"},
        {"110 %: the next ratio up", {127, 34}, 1.104, "143@127x34@1.25.png"},
        {"between two: the one above", {127, 34}, 1.75, "143@127x34@2.png"},
        {"above every ratio: the largest", {127, 34}, 2.5, "143@127x34@2.png"},
        {"below every ratio: the smallest", {127, 34}, 0.5, "143@127x34@1.png"},
        {"no drawing of the size: the most pixels", {40, 40}, 1.0, "143@127x34@2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A ratio of 1.104 lies above 1, so 1.25 is the smallest drawn ratio not below it.
        EXPECT_EQ(NearestRaster(kDrawn, c.size, c.ratio), QString::fromLatin1(c.chosen));
    }
}

TEST(NearestRaster, NamesItCannotReadAreNeverChosen)
{
    // An empty list chooses nothing and yields an empty string.
    EXPECT_EQ(NearestRaster({}, {127, 34}, 1.0), QString());
    // Even with nothing else on offer, a missing size, a ratio that is not a number, a non-PNG
    // file, no size or ratio at all, a zero width or a negative ratio is still not chosen.
    EXPECT_EQ(NearestRaster({"143@x@1.png", "143@127x34@abc.png", "143@127x34@1.75.txt", "143.png",
                             "143@0x34@1.png", "143@127x34@-1.png"},
                            {127, 34}, 1.0),
              QString());
}

}  // namespace
