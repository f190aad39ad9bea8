// The window's pictures are drawn once per size and pixel ratio and reused:
// a second window, typing and resizes to the same size draw nothing more; a
// new size draws once.
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>

#include "app/ControlIds.h"
#include "app/QuilletDlg.h"
#include "app/ScreenDpi.h"
#include "resources/ClickableImage.h"
#include "resources/RenderCount.h"
#include "session/EnrolmentSession.h"
#include "tests/app/WindowTestKit.h"
#include "tests/support/ScriptedUi.h"

namespace {

class WindowPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        SetScreenDpiOverride(96);
    }
    void TearDown() override { SetScreenDpiOverride(std::nullopt); }

    std::unique_ptr<CQuilletiDlg> OpenAndPaint()
    {
        auto window = std::make_unique<CQuilletiDlg>();
        window->show();
        window->grab();  // paints every visible control, the background included
        return window;
    }

    ScriptedUi ui_;
};

TEST_F(WindowPictures, DrawnOnceThenReusedWhileTypingAndByASecondWindow)
{
    const auto start = ImageRenderCount();
    auto first = OpenAndPaint();
    const auto drawn = ImageRenderCount() - start;
    EXPECT_GT(drawn, 0u);
    // The hidden screens' buttons are not drawn for the login screen.
    EXPECT_LE(drawn, 10u);

    auto* box = first->ControlAs<QLineEdit>(ctl::ApplicationIdBox);
    ASSERT_NE(box, nullptr);
    box->setFocus();
    const auto beforeTyping = ImageRenderCount();
    kit::Type(box, QStringLiteral("abcdefghij0123456789"));
    first->grab();
    EXPECT_EQ(ImageRenderCount(), beforeTyping) << "typing drew a picture";

    first.reset();
    const auto beforeSecond = ImageRenderCount();
    auto second = OpenAndPaint();
    EXPECT_EQ(ImageRenderCount(), beforeSecond) << "a second window drew its pictures again";
}

TEST_F(WindowPictures, AResizeDrawsOnlyForANewSize)
{
    QWidget parent;
    auto* image = new ClickableImage(&parent);
    image->setGeometry(0, 0, 37, 23);  // a size no window control has
    image->SetBitmap(143);
    parent.show();
    const auto shown = ImageRenderCount();
    ASSERT_FALSE(image->pixmap().isNull());

    image->resize(37, 23);
    image->SetBitmap(143);
    EXPECT_EQ(ImageRenderCount(), shown);

    image->resize(41, 23);
    EXPECT_EQ(ImageRenderCount(), shown + 1);
    EXPECT_EQ(image->pixmap().deviceIndependentSize().toSize(), QSize(41, 23));
    image->resize(37, 23);  // drawn before: reused
    EXPECT_EQ(ImageRenderCount(), shown + 1);
}

TEST_F(WindowPictures, AHiddenPictureIsDrawnWhenShown)
{
    QWidget parent;
    auto* image = new ClickableImage(&parent);
    image->setGeometry(0, 0, 39, 21);
    image->hide();
    parent.show();
    const auto before = ImageRenderCount();
    image->SetBitmap(144);
    EXPECT_EQ(ImageRenderCount(), before);
    EXPECT_TRUE(image->pixmap().isNull());
    image->show();
    EXPECT_EQ(ImageRenderCount(), before + 1);
    EXPECT_FALSE(image->pixmap().isNull());
}

}  // namespace
