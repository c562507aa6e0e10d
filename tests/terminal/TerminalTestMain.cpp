// Widget tests run offscreen with one application object for the whole run.

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nothing of the user's: the terminal gets its folders from each test.
    QStandardPaths::setTestModeEnabled(true);
    // The icons and the shipped base list.
    Q_INIT_RESOURCE(quendal);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
