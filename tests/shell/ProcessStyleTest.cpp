#include "shell/KeltorApplication.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

bool ImagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

bool HasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

}  // namespace

// The pictures the main window's toolbars and child windows ask the style for are there and draw,
// the toolbar's overflow picture ours, the title bar pictures the style's own once drawn.
TEST(ProcessStyle, ToolbarAndTitleBarPicturesDraw)
{
    ApplyProcessSettings();
    const struct {
        QStyle::StandardPixmap which;
        const char *name;
    } cases[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, "toolbar overflow, horizontal"},
        {QStyle::SP_ToolBarVerticalExtensionButton, "toolbar overflow, vertical"},
        {QStyle::SP_TitleBarMinButton, "minimise"},
        {QStyle::SP_TitleBarMaxButton, "maximise"},
        {QStyle::SP_TitleBarNormalButton, "restore"},
        {QStyle::SP_TitleBarCloseButton, "close"},
    };
    for (const auto &c : cases) {
        const QIcon icon = QApplication::style()->standardIcon(c.which);
        EXPECT_FALSE(icon.isNull()) << c.name;
        const QImage image = icon.pixmap(16, 16).toImage();
        EXPECT_FALSE(image.isNull()) << c.name;
        EXPECT_TRUE(HasInk(image)) << c.name;
    }
    // The two overflow pictures point different ways.
    EXPECT_NE(QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage(),
              QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage());
}

// Making toolbars and a child window reads no image file: Qt would load every image format
// plug-in for the first one.
TEST(ProcessStyle, ToolbarsAndChildWindowsReadNoImageFile)
{
    if (ImagePluginLoaded())
        GTEST_SKIP() << "an earlier case of this process read an image";
    ApplyProcessSettings();
    QMainWindow window;
    for (int i = 0; i < 3; ++i)
        window.addToolBar(QStringLiteral("bar %1").arg(i))->addAction(QStringLiteral("action"));
    auto *area = new QMdiArea;
    window.setCentralWidget(area);
    QMdiSubWindow *child = area->addSubWindow(new QWidget);
    child->show();
    EXPECT_FALSE(ImagePluginLoaded());
}
