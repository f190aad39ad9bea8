/*
 * Keeps the main window's layout as constant tables and answers lookups on them. kControls gives
 * every listed control in dialog units, which DialogUnitsToPixels turns into 96-DPI pixels. At
 * 120, 144 or 196 DPI, RelayoutRect looks a control up in a table shared by all three, then in the
 * 120 or the 144 table; 196 reuses the 144 table except for one caption. BoldFontControls and
 * BoldFontPointSize use the same DPI to pick which controls take the bold font and at what size.
 * Every answer points into static arrays, so returned spans stay valid for the whole run.
 */
#include "app/ControlTable.h"

#include <array>
#include <cmath>

#include "app/ControlIds.h"
#include "dialogs/ProductSettings.h"

namespace {

using K = ControlKind;

// Entries hold dialog units, not pixels. The step-1 controls, header images, version and footer
// start visible, while the step-2 and final controls start hidden. Reject is the only entry that
// starts disabled, paired with its unusable bitmap.
const std::array kControls = {
    ControlSpec{ctl::Logo, K::Image, "Tavrin", bmp::Logo, {4, 12, 120, 23}, true, true},
    ControlSpec{ctl::Step1Image, K::Image, "Step 1 Login", bmp::Step1Current, {4, 42, 127, 21}, true, true},
    ControlSpec{ctl::Step2Image, K::Image, "Step 2 Download", bmp::Step2Pending, {139, 42, 132, 21}, true, true},
    ControlSpec{ctl::Step3Image, K::Image, "Step 3 Confirmation", bmp::Step3Pending, {278, 42, 127, 21}, true, true},
    ControlSpec{ctl::PhoneIcon, K::Image, "Telephone", bmp::PhoneIcon, {275, 12, 11, 10}, true, true},
    ControlSpec{ctl::SupportPhone, K::Label, product::SupportTelephone, 0, {295, 13, 55, 8}, true, true},
    ControlSpec{ctl::MailIcon, K::Image, "E-mail", bmp::MailIcon, {276, 26, 11, 10}, true, true},
    ControlSpec{ctl::SupportMail, K::ClickLabel, product::SupportEmail, 0, {296, 25, 80, 8}, true, true},
    ControlSpec{ctl::ApplicationIdLabel, K::Label, "Application ID", 0, {136, 142, 45, 8}, true, true},
    ControlSpec{ctl::ApplicationIdMark, K::Label, "*", 0, {189, 144, 8, 8}, true, true},
    ControlSpec{ctl::ApplicationIdBox, K::Edit, "Application ID", 0, {209, 138, 88, 15}, true, true},
    ControlSpec{ctl::ChallengeCodeLabel, K::Label, "Challenge Code  ", 0, {136, 163, 51, 8}, true, true},
    ControlSpec{ctl::ChallengeCodeMark, K::Label, "*", 0, {191, 165, 8, 8}, true, true},
    ControlSpec{ctl::ChallengeCodeBox, K::PasswordEdit, "Challenge Code", 0, {209, 161, 88, 15}, true, true},
    ControlSpec{ctl::Login, K::Image, "Confirm", bmp::Confirm, {151, 197, 58, 17}, true, true},
    ControlSpec{ctl::ExitStep1, K::Image, "Exit", bmp::Exit, {221, 196, 58, 17}, true, true},
    ControlSpec{ctl::ConfirmText, K::Label, "Kindly confirm that all the below details are correct:", 0, {11, 71, 165, 8}, false, true},
    ControlSpec{ctl::YesRadio, K::Radio, "Yes", 0, {288, 70, 23, 8}, false, true},
    ControlSpec{ctl::NoRadio, K::Radio, "No", 0, {328, 71, 20, 8}, false, true},
    ControlSpec{ctl::TokenTypeLabel, K::Label, "Type of token:", 0, {11, 87, 51, 8}, false, true},
    ControlSpec{ctl::SoftTokenRadio, K::DisplayRadio, "Soft Token", 0, {121, 87, 46, 8}, false, true},
    ControlSpec{ctl::UsbTokenRadio, K::DisplayRadio, "USB Token", 0, {174, 87, 44, 8}, false, true},
    ControlSpec{ctl::FinalMark, K::Image, "Downloaded", bmp::CheckMark, {18, 76, 40, 37}, false, true},
    ControlSpec{ctl::DnHeading, K::Label, "Confirmation of DN details:", 0, {11, 103, 109, 8}, false, true},
    ControlSpec{ctl::ApplicationIdCaption, K::Label, "A", 0, {265, 100, 58, 8}, false, true},
    ControlSpec{ctl::TermsCheck, K::Check,
                "I hereby agree to the Terms and Conditions pertaining to Tavrin Certificate Download.", 0,
                {12, 229, 13, 10}, false, true},
    ControlSpec{ctl::TermsText, K::Label,
                "I hereby agree to the Terms and Conditions pertaining to Tavrin Certificate Download.", 0,
                {30, 229, 298, 8}, false, true},
    ControlSpec{ctl::ReadMore, K::ClickLabel, "Read more...", 0, {337, 229, 44, 8}, false, true},
    ControlSpec{ctl::ProviderLabel, K::Label, "Cryptographic Service Provider(CSP):", 0, {13, 247, 139, 8}, false, true},
    ControlSpec{ctl::ProviderList, K::DropDown, "Cryptographic Service Provider(CSP):", 0, {209, 243, 112, 30}, false, true},
    ControlSpec{ctl::Refresh, K::Button, "Refresh", 0, {337, 242, 50, 14}, false, true},
    ControlSpec{ctl::TokenPasswordLabel, K::Label, "Token Password:", 0, {14, 269, 56, 8}, false, true},
    ControlSpec{ctl::TokenPasswordBox, K::PasswordEdit, "Token Password", 0, {209, 263, 177, 12}, false, true},
    ControlSpec{ctl::Download, K::Image, "Agree & Download", bmp::DownloadUsable, {34, 289, 98, 17}, false, true},
    ControlSpec{ctl::Reject, K::Image, "Reject Application", bmp::RejectUnusable, {169, 289, 98, 17}, false, false},
    ControlSpec{ctl::ExitStep2, K::Image, "Exit", bmp::Exit, {295, 289, 58, 17}, false, true},
    ControlSpec{ctl::ExitFinal, K::Image, "Exit", bmp::Exit, {177, 295, 58, 17}, false, true},
    ControlSpec{ctl::VersionLabel, K::Label, "V3.0.0", 0, {11, 321, 41, 8}, true, true},
    ControlSpec{ctl::Footer, K::Label, product::FooterNotice, 0, {295, 321, 108, 8}, true, true},
};

// Pixel rectangle for one control id at a re-layout DPI; unlike ControlSpec it holds no dialog
// units and needs no conversion.
struct PlacedRect {
    int id;
    QRect rect;
};

// Places shared by the three re-layouts.
const std::array kCommonRelayout = {
    PlacedRect{ctl::Logo, {6, 18, 180, 37}},
    PlacedRect{ctl::Step1Image, {6, 64, 190, 34}},
    PlacedRect{ctl::Step2Image, {210, 64, 190, 34}},
    PlacedRect{ctl::Step3Image, {415, 64, 192, 34}},
    PlacedRect{ctl::PhoneIcon, {415, 22, 16, 16}},
    PlacedRect{ctl::SupportPhone, {447, 22, 100, 16}},
    PlacedRect{ctl::MailIcon, {415, 42, 16, 16}},
    PlacedRect{ctl::SupportMail, {447, 42, 130, 16}},
    PlacedRect{ctl::ApplicationIdBox, {330, 254, 130, 26}},
    PlacedRect{ctl::Login, {240, 344, 87, 28}},
    PlacedRect{ctl::ChallengeCodeBox, {330, 294, 130, 26}},
    PlacedRect{ctl::ExitStep1, {340, 344, 87, 28}},
    PlacedRect{ctl::ConfirmText, {15, 110, 340, 25}},
    PlacedRect{ctl::YesRadio, {440, 110, 40, 25}},
    PlacedRect{ctl::TokenTypeLabel, {15, 135, 100, 25}},
    PlacedRect{ctl::SoftTokenRadio, {150, 135, 83, 25}},
    PlacedRect{ctl::UsbTokenRadio, {250, 135, 83, 25}},
    PlacedRect{ctl::DnHeading, {15, 160, 240, 25}},
    PlacedRect{ctl::TermsCheck, {17, 362, 20, 20}},
    PlacedRect{ctl::ProviderLabel, {17, 390, 280, 20}},
    PlacedRect{ctl::ProviderList, {300, 390, 160, 20}},
    PlacedRect{ctl::Refresh, {490, 390, 80, 25}},
    PlacedRect{ctl::TokenPasswordLabel, {17, 420, 220, 20}},
    PlacedRect{ctl::TokenPasswordBox, {300, 420, 270, 20}},
    PlacedRect{ctl::Download, {37, 450, 147, 28}},
    PlacedRect{ctl::Reject, {260, 450, 147, 28}},
    PlacedRect{ctl::ExitStep2, {480, 450, 87, 28}},
    PlacedRect{ctl::FinalMark, {29, 125, 50, 50}},
};

// Places that differ between 120 DPI and the larger re-layouts. kRelayout144 lists the same ten
// ids, so each of them has an answer at every re-layout DPI.
const std::array kRelayout120 = {
    PlacedRect{ctl::ApplicationIdLabel, {210, 254, 80, 16}},
    PlacedRect{ctl::ApplicationIdMark, {305, 259, 16, 16}},
    PlacedRect{ctl::ChallengeCodeLabel, {210, 294, 90, 16}},
    PlacedRect{ctl::ChallengeCodeMark, {305, 299, 16, 16}},
    PlacedRect{ctl::VersionLabel, {20, 515, 47, 16}},
    PlacedRect{ctl::Footer, {420, 515, 280, 16}},
    PlacedRect{ctl::NoRadio, {500, 110, 35, 25}},
    PlacedRect{ctl::ApplicationIdCaption, {400, 160, 80, 25}},
    PlacedRect{ctl::TermsText, {40, 362, 450, 20}},
    PlacedRect{ctl::ReadMore, {510, 362, 90, 20}},
};

// Serves 144 and 196 DPI alike, except for ApplicationIdCaption at 196, which RelayoutRect answers
// before reaching this table.
const std::array kRelayout144 = {
    PlacedRect{ctl::ApplicationIdLabel, {201, 254, 108, 20}},
    PlacedRect{ctl::ApplicationIdMark, {307, 259, 16, 16}},
    PlacedRect{ctl::ChallengeCodeLabel, {199, 294, 110, 20}},
    PlacedRect{ctl::ChallengeCodeMark, {307, 299, 16, 16}},
    PlacedRect{ctl::VersionLabel, {18, 502, 47, 14}},
    PlacedRect{ctl::Footer, {420, 502, 280, 14}},
    PlacedRect{ctl::NoRadio, {500, 110, 40, 25}},
    PlacedRect{ctl::ApplicationIdCaption, {386, 160, 100, 25}},
    PlacedRect{ctl::TermsText, {40, 362, 470, 30}},
    PlacedRect{ctl::ReadMore, {520, 362, 80, 20}},
};

// Bold below 144 DPI: the support links and the step-2 labels and headings.
const std::array kBoldBelow144 = {ctl::SupportMail, ctl::SupportPhone, ctl::ConfirmText,
                                  ctl::TokenTypeLabel, ctl::ApplicationIdCaption, ctl::DnHeading,
                                  ctl::TermsText, ctl::ProviderLabel, ctl::TokenPasswordLabel};

// Holds every entry of kBoldBelow144 plus the radios, the provider drop-down, Refresh, Read more,
// the two login labels, the version label and the footer.
const std::array kBoldFrom144 = {
    ctl::SupportMail, ctl::SupportPhone, ctl::ConfirmText, ctl::TokenTypeLabel,
    ctl::ApplicationIdCaption, ctl::DnHeading, ctl::TermsText, ctl::ProviderLabel,
    ctl::TokenPasswordLabel, ctl::YesRadio, ctl::NoRadio, ctl::SoftTokenRadio,
    ctl::UsbTokenRadio, ctl::ReadMore, ctl::ProviderList, ctl::Refresh,
    ctl::ApplicationIdLabel, ctl::ChallengeCodeLabel, ctl::VersionLabel, ctl::Footer};

// Linear search over any of the PlacedRect arrays. The first entry with the id wins, and an id
// found in no entry gives nullopt.
template <typename Table>
std::optional<QRect> Find(const Table& table, int id)
{
    for (const auto& p : table)
        if (p.id == id)
            return p.rect;
    return std::nullopt;
}

}  // namespace

std::span<const ControlSpec> MainWindowControls()
{
    // The span views a namespace-scope array of static storage, so it never dangles.
    return kControls;
}

// Left, top, width and height are each converted on their own, so a right or bottom edge computed
// as start plus size may land a pixel away from converting that edge directly.
QRect DialogUnitsToPixels(const QRect& du)
{
    // The window's 8-point font has base units of 6 by 13 pixels at 96 DPI:
    // one horizontal unit is a quarter of 6, one vertical an eighth of 13.
    const auto x = [](int v) { return int(std::lround(v * 6.0 / 4.0)); };
    const auto y = [](int v) { return int(std::lround(v * 13.0 / 8.0)); };
    // For the logo's {4, 12, 120, 23} this gives 4*1.5 = 6, 12*1.625 = 19.5 rounded away from zero
    // to 20, 120*1.5 = 180 and 23*1.625 = 37.375 rounded to 37, so QRect(6, 20, 180, 37).
    return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

bool IsRelayoutDpi(int dpi)
{
    // Exact values only, so RelayoutRect returns nothing for 96, 168 or any other DPI.
    return dpi == 120 || dpi == 144 || dpi == 196;
}

std::optional<QRect> RelayoutRect(int dpi, int id)
{
    if (!IsRelayoutDpi(dpi))
        return std::nullopt;
    // The shared table is searched first. Its ids appear in neither per-DPI table, so this order
    // changes no answer; it only spares the common controls a second search.
    if (auto r = Find(kCommonRelayout, id))
        return r;
    if (dpi == 120)
        return Find(kRelayout120, id);
    // At 196 the caption sits at x 395 instead of the 386 the 144 table gives; every other id
    // falls through to that table.
    if (dpi == 196 && id == ctl::ApplicationIdCaption)
        return QRect(395, 160, 100, 25);
    // Reached for 144 and 196. An id in no table, such as ctl::ExitFinal, gives nullopt here, as
    // it also does at 120.
    return Find(kRelayout144, id);
}

std::span<const int> BoldFontControls(int dpi)
{
    // The bound includes 144, so 144 and 196 take the longer list while 96 and 120 fall to the
    // shorter one.
    if (dpi >= 144)
        return kBoldFrom144;
    return kBoldBelow144;
}

// Three bands by DPI: up to 96 gives 9 points, 97 to 143 gives 7 (so 120 gets 7), and 144 upward
// gives 6.5. The last band starts at the same bound BoldFontControls uses.
double BoldFontPointSize(int dpi)
{
    if (dpi <= 96)
        return 9.0;
    if (dpi < 144)
        return 7.0;
    return 6.5;
}
