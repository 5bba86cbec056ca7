// The Qt Core tests' main: a QCoreApplication, as wynpost itself runs, then GoogleTest. No widget
// library is linked, so these tests prove that their units need none.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
