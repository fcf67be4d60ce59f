// Entry of every test executable: a Qt application object exists for the whole run,
// a widget one for GUI tests (on the offscreen platform that CTest sets). Every case starts with
// the dialog seams empty, so that what one case registered cannot answer (or block) the next one
// when the cases of a binary run in one process.
#include <gtest/gtest.h>
#ifndef KELTOR_STANDALONE_TESTS
#include "platform/DialogSeam.h"
#endif
#ifdef KELTOR_GUI_TESTS
#include "core/Settings.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {

class TSeamReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
#ifndef KELTOR_STANDALONE_TESTS
        ResetDialogSeam();
#endif
#ifdef KELTOR_GUI_TESTS
        SetExecModalHook(nullptr);
        // A main window destroyed by an earlier case leaves the shutdown flag set.
        ShuttingDown = false;
#endif
    }
};

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSeamReset);
    return RUN_ALL_TESTS();
}
