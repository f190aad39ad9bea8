// The about box and the terms dialog.
#include <QLabel>
#include <gtest/gtest.h>

#include "dialogs/AboutDlg.h"
#include "dialogs/ProductSettings.h"
#include "dialogs/Readmoredlg.h"
#include "tests/support/ScriptedUi.h"

namespace {

// Sizes follow the DPI in steps, not in proportion: 96 and -1 give 351×215, 120 and 143 give
// 351×235, and 144 gives 388×270.
TEST(AboutDlg, ShowsItsOwnVersionTextAndSizesByDpi)
{
    CAboutDlg about(96);
    EXPECT_EQ(about.windowTitle(), "About Quillet");
    EXPECT_EQ(about.findChild<QLabel*>("ctl1076")->text(), "Version          :         3.1.0");
    EXPECT_EQ(about.size(), QSize(351, 215));
    EXPECT_EQ(CAboutDlg(-1).size(), QSize(351, 215));
    EXPECT_EQ(CAboutDlg(120).size(), QSize(351, 235));
    EXPECT_EQ(CAboutDlg(143).size(), QSize(351, 235));
    EXPECT_EQ(CAboutDlg(144).size(), QSize(388, 270));
}

// Only the two exact document addresses built from the public site URL are opened, in order. A
// copy with "?x" appended and a local file link open nothing, and the dialog stays visible
// throughout.
TEST(Readmoredlg, OpensOnlyTheTwoDocumentsAndStaysOpen)
{
    ScriptedUi ui;
    Readmoredlg terms;
    terms.show();
    const QString cps = QString(product::PublicSiteUrl) + "/repository/cps/Tavrin_CPS.pdf";
    const QString agreement = QString(product::PublicSiteUrl) + "/repository/Tavrin_Subscriber_Agreement.pdf";

    auto* text = terms.findChild<QLabel*>("ctl1048");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains("href=\"" + cps + "\""));
    EXPECT_TRUE(text->text().contains("> Subscriber Agreement </a>"));
    // The label's signal opens the first document, which shows that linkActivated reaches
    // LinkClicked. The later calls invoke LinkClicked directly.
    emit text->linkActivated(cps);
    terms.LinkClicked(agreement);
    terms.LinkClicked(cps + "?x");                 // edited address
    terms.LinkClicked("file:///etc/passwd");
    EXPECT_EQ(ui.OpenedUrls(), (std::vector<std::string>{cps.toStdString(), agreement.toStdString()}));
    EXPECT_TRUE(terms.isVisible());
}

}  // namespace
