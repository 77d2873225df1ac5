/*
 * Runs all tests inside one Qt application, choosing the offscreen platform first because Qt reads
 * that variable during construction.
 */
#include "core/widgets/application.h"
#include "tests/support/defaultconnection.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvora::KelvoraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kelvora::test::InstallRefusingDefaultConnection();
    return RUN_ALL_TESTS();
}
