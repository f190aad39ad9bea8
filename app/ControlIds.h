/*
 * Gathers the numbers in three namespaces: ctl for controls, bmp for the bitmap resources those
 * controls show, and cmd for menu commands. A ctl number and a bmp number may share a name, as
 * ctl::Logo 1080 and bmp::Logo 164 do; the first names the control and the second the picture it
 * shows.
 */
#pragma once
// Resource numbers of the main window's controls, bitmaps and commands. The
// numbers name the controls everywhere (objectName "ctl<id>").

namespace ctl {
// Control numbers must stay distinct, because the layout lookups in ControlTable stop at the first
// entry with a matching id. A repeated number would give two controls one place.
inline constexpr int ApplicationIdBox = 1000;
inline constexpr int ChallengeCodeBox = 1001;
inline constexpr int TermsCheck = 1004;
inline constexpr int ApplicationIdLabel = 1006;
inline constexpr int ChallengeCodeLabel = 1007;
inline constexpr int YesRadio = 1009;
inline constexpr int Download = 1010;
inline constexpr int Reject = 1011;
inline constexpr int ExitStep2 = 1012;
inline constexpr int NoRadio = 1013;
inline constexpr int ConfirmText = 1014;
inline constexpr int SoftTokenRadio = 1015;
inline constexpr int UsbTokenRadio = 1016;
inline constexpr int TokenTypeLabel = 1017;
inline constexpr int DnHeading = 1018;
inline constexpr int ApplicationIdCaption = 1019;
inline constexpr int TermsText = 1020;
inline constexpr int ProviderLabel = 1021;
inline constexpr int SupportPhone = 1026;
inline constexpr int TokenPasswordBox = 1028;
inline constexpr int TokenPasswordLabel = 1029;
inline constexpr int Refresh = 1031;
inline constexpr int ProviderList = 1034;
inline constexpr int DnList = 1035;
inline constexpr int Login = 1037;
inline constexpr int ExitStep1 = 1038;
inline constexpr int SupportMail = 1039;
inline constexpr int Step2Image = 1040;
inline constexpr int SuccessText = 1042;
inline constexpr int FinalMark = 1043;
inline constexpr int AdviceLabel = 1045;
inline constexpr int ReadMore = 1046;
inline constexpr int Step1Image = 1069;
inline constexpr int Step3Image = 1070;
inline constexpr int ApplicationIdMark = 1071;
inline constexpr int ChallengeCodeMark = 1072;
inline constexpr int VersionLabel = 1073;
inline constexpr int ApplicationIdDisplay = 1077;
inline constexpr int ExitFinal = 1079;
inline constexpr int Logo = 1080;
inline constexpr int MailIcon = 1081;
inline constexpr int PhoneIcon = 1082;
inline constexpr int Footer = 1083;
}  // namespace ctl

namespace bmp {
// Each step image has a current, a pending and a done bitmap; the control table starts step 1 as
// current and steps 2 and 3 as pending.
inline constexpr int Step1Current = 143;
inline constexpr int Confirm = 144;
inline constexpr int Step2Pending = 147;
inline constexpr int Step3Pending = 148;
// Download and Reject each come as a usable and an unusable bitmap. The control table starts
// Download with its usable bitmap and Reject, which also starts disabled, with its unusable one.
inline constexpr int DownloadUsable = 156;
inline constexpr int RejectUsable = 157;
inline constexpr int Exit = 158;
inline constexpr int PhoneIcon = 160;
inline constexpr int MailIcon = 162;
inline constexpr int Logo = 164;
inline constexpr int CheckMark = 170;
inline constexpr int Background = 137;
inline constexpr int Step1Done = 212;
inline constexpr int Step2Current = 213;
inline constexpr int Step2Done = 215;
inline constexpr int Step3Done = 216;
inline constexpr int RejectUnusable = 217;
inline constexpr int DownloadUnusable = 218;
}  // namespace bmp

namespace cmd {
inline constexpr int About = 16;
inline constexpr int ProxySettings = 32775;
inline constexpr int TestConnection = 32776;
inline constexpr int AboutMenu = 32778;
inline constexpr int GoToWebsite = 32779;
inline constexpr int ExitMenu = 32780;
inline constexpr int CheckTokens = 32781;  // Configuration > Check Tokens
}  // namespace cmd
