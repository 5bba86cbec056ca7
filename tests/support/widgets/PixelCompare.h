/*
 * Gives pixel tests an assertion result that says where and how two images differ.
 */
#pragma once
// Image comparison for pixel tests: size first, then format, then the first differing pixel.
#include <QImage>
#include <gtest/gtest.h>

// Equal sizes are needed before the loops, which use one pair of bounds for both images. Rows are
// scanned from the top and each from the left, so the reported point is the topmost difference.
// The comparison includes alpha, while the message prints the low 24 bits: 0xFF102030 appears as
// 0x102030. Two null images count as the same.
inline ::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << " instead of " << expected.width()
               << "x" << expected.height();
    if (actual.format() != expected.format())
        return ::testing::AssertionFailure()
               << "format " << int(actual.format()) << " instead of " << int(expected.format());
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): 0x"
                                                     << std::hex << (actual.pixel(x, y) & 0xFFFFFF)
                                                     << " instead of 0x" << (expected.pixel(x, y) & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}
